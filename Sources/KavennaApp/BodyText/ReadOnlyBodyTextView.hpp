#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>
#include <sigc++/connection.h>

#include "KavennaApp/BodyText/ShownBodyText.hpp"

namespace kvn {

// A long plain text, read-only and selectable, wrapped at the view's width and scrolled
// vertically. The text is never read as markup. Copying a selection copies the body text's own
// characters: the line breaks added to show an overlong line are left out.
//
// A text of megabytes would hold the main loop for a long time if the buffer took it in one
// piece, so it goes in part by part on idle turns of the main loop, each turn taking only a few
// milliseconds; the first screenful shows at once. Main thread only.
class ReadOnlyBodyTextView : public Gtk::ScrolledWindow {
 public:
  // How long one idle turn may add text before it lets the main loop go on.
  static constexpr int fillMillisecondsPerTurn = 4;
  // The text goes in by parts of about this many bytes (cut between characters).
  static constexpr std::size_t fillPartBytes = 16 * 1024;

  // Installs the view's style sheet on the display once; later calls do nothing. A view installs
  // it when it is made, if need be, but a style sheet added while windows are open makes the
  // toolkit restyle every widget of them, so the application installs it before its first window.
  static void installStyle();

  ReadOnlyBodyTextView();
  ~ReadOnlyBodyTextView() override;
  ReadOnlyBodyTextView(const ReadOnlyBodyTextView&) = delete;
  ReadOnlyBodyTextView& operator=(const ReadOnlyBodyTextView&) = delete;

  // Shows `shown` in place of the text shown; nothing changes when it is the same text.
  void setText(std::shared_ptr<const ShownBodyText> shown);

  // Whether all of the text is in the buffer.
  bool isFilled() const { return !filling_.connected(); }
  // The text the buffer holds now.
  std::string bufferText() const;
  Gtk::TextView& textView() { return textView_; }

 private:
  // Adds parts until the turn's time is used or the text is all in; whether to continue.
  bool fillTurn();
  // Puts the selection on the clipboard without the added line breaks.
  void copySelection();

  Gtk::TextView textView_;
  std::shared_ptr<const ShownBodyText> shown_;
  std::size_t filled_ = 0;
  sigc::connection filling_;
};

}  // namespace kvn
