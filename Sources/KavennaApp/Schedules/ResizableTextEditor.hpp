#pragma once

#include <optional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/gesturedrag.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>

namespace kvn {

// A plain text editor with a strip below it that the user drags up or down to make the editor
// lower or taller, within a least and a greatest height; both in a rounded outline. Main thread
// only.
class ResizableTextEditor : public Gtk::Box {
 public:
  // The strip's height.
  static constexpr int handleHeight = 14;

  ResizableTextEditor(int minHeight, int maxHeight, int height);

  std::string text() const;
  void setText(const std::string& text);

  // The editor's height (without the strip), always within the bounds.
  int height() const { return height_; }
  void setHeight(int height);
  // A new greatest height brings the height within it at once.
  void setMaxHeight(int maxHeight);
  int maxHeight() const { return maxHeight_; }

  // The drag of the strip: began, moved by `offsetY` from where it began, ended.
  void dragChanged(double offsetY);
  void dragEnded();

  Gtk::TextView& textView() { return view_; }
  Gtk::Box& handle() { return handle_; }

  // Emitted after the text changed.
  sigc::signal<void()>& signalTextChanged() { return textChanged_; }

 private:
  int clamped(int height) const;
  void applyHeight();

  int minHeight_;
  int maxHeight_;
  int height_;
  // The height at which the current drag began; none between drags.
  std::optional<int> dragStartHeight_;
  Gtk::ScrolledWindow scroller_;
  Gtk::TextView view_;
  Gtk::Box handle_;
  Gtk::Box grip_;
  Glib::RefPtr<Gtk::GestureDrag> drag_;
  sigc::signal<void()> textChanged_;
};

}  // namespace kvn
