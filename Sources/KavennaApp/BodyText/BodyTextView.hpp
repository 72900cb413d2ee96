#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/stack.h>
#include <gtkmm/label.h>
#include <gtkmm/separator.h>

#include "KVNPlatform/Tasks/Cancellation.hpp"

namespace kvn {

class ReadOnlyBodyTextView;
struct ShownBodyText;

// The body-text window's content: the heading "本文" with the count of characters and the copy
// button, a divider, then the text read-only, or a note that no text was extracted. The title
// and the text are fixed for the life of the view; the window builds a new view for other ones.
//
// The count of a long text and its preparation for the view (ShownBodyText) run on a worker;
// the text goes into its view when they are done. Main thread only.
class BodyTextView : public Gtk::Box {
 public:
  // `bodyText` absent or empty: no text was extracted.
  BodyTextView(std::string title, std::shared_ptr<const std::string> bodyText);
  ~BodyTextView() override;
  BodyTextView(const BodyTextView&) = delete;
  BodyTextView& operator=(const BodyTextView&) = delete;

  const std::string& title() const { return title_; }
  bool hasText() const { return bodyText_ && !bodyText_->empty(); }

  // Clears the clipboard and puts the whole body text on it, whatever part of it is selected.
  void copyAll();

  // The number of characters shown in the header; none while it is being counted.
  std::optional<std::int64_t> characterCount() const { return characterCount_; }

  // For tests and screenshots.
  Gtk::Label& countLabel() { return count_; }
  Gtk::Button& copyButton() { return copy_; }
  // Whether the button says that the text was copied, as it does for a moment after a copy.
  bool showsCopied() const { return copyContent_.get_visible_child_name() == "copied"; }
  // The text's view, null when there is no text.
  ReadOnlyBodyTextView* textView() const { return textView_; }
  // The note shown when there is no text, null when there is one.
  Gtk::Label* placeholder() const { return placeholder_; }

 private:
  void prepare();
  void showPrepared(std::shared_ptr<const ShownBodyText> shown);
  void showCount(std::int64_t count);

  std::string title_;
  std::shared_ptr<const std::string> bodyText_;
  // The text as its view and the clipboard take it. Null until the worker is done.
  std::shared_ptr<const ShownBodyText> shown_;
  std::optional<std::int64_t> characterCount_;

  Gtk::Box header_;
  Gtk::Label heading_;
  Gtk::Label count_;
  Gtk::Button copy_;
  // "Copy", or for a moment after a copy "Copied" with a check mark; as wide as the wider.
  Gtk::Stack copyContent_;
  sigc::connection copiedTimeout_;
  Gtk::Separator divider_;
  ReadOnlyBodyTextView* textView_ = nullptr;
  Gtk::Label* placeholder_ = nullptr;

  std::shared_ptr<CancellationState> preparing_;
  // Cleared when the view goes, so a worker's late answer finds no view.
  std::shared_ptr<BodyTextView*> self_;
};

}  // namespace kvn
