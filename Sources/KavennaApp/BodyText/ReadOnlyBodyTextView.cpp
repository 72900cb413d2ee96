#include "KavennaApp/BodyText/ReadOnlyBodyTextView.hpp"

#include <chrono>
#include <utility>

#include <glibmm/main.h>

#include "KavennaApp/Widgets/AppStyleSheet.hpp"

namespace kvn {

namespace {

// The margin between the text and the view's edges, on every side.
constexpr int textInset = 14;

constexpr const char* styleClass = "kvn-body-text";
// The text lies on the window's own background, as a page of reading rather than a field.
constexpr const char* styleSheet = R"css(
textview.kvn-body-text,
textview.kvn-body-text > text {
  background-color: transparent;
}
)css";

// The end of the part that starts at `start`: about `fillPartBytes` on, moved back to the start
// of a character so that no part splits one.
std::size_t partEnd(const std::string& text, std::size_t start) {
  std::size_t end = std::min(text.size(), start + ReadOnlyBodyTextView::fillPartBytes);
  while (end < text.size() && end > start &&
         (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
    --end;
  }
  return end;
}

}  // namespace

void ReadOnlyBodyTextView::installStyle() {
  static bool installed = false;
  if (!installed) installed = AppStyleSheet::install(styleSheet);
}

ReadOnlyBodyTextView::ReadOnlyBodyTextView() {
  installStyle();
  textView_.add_css_class(styleClass);
  textView_.set_editable(false);
  textView_.set_cursor_visible(false);
  textView_.set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
  textView_.set_left_margin(textInset);
  textView_.set_right_margin(textInset);
  textView_.set_top_margin(textInset);
  textView_.set_bottom_margin(textInset);
  set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  set_has_frame(false);
  set_hexpand(true);
  set_vexpand(true);
  set_child(textView_);
  // The toolkit's copy command and the context menu's "Copy" both emit this key-binding signal.
  g_signal_connect(textView_.gobj(), "copy-clipboard",
                   G_CALLBACK(+[](GtkTextView*, gpointer view) {
                     static_cast<ReadOnlyBodyTextView*>(view)->copySelection();
                   }),
                   this);
}

ReadOnlyBodyTextView::~ReadOnlyBodyTextView() { filling_.disconnect(); }

void ReadOnlyBodyTextView::setText(std::shared_ptr<const ShownBodyText> shown) {
  if (!shown) shown = std::make_shared<const ShownBodyText>();
  if (shown_ && (shown_ == shown || shown_->text == shown->text)) return;
  filling_.disconnect();
  shown_ = std::move(shown);
  filled_ = 0;
  textView_.get_buffer()->set_text("");
  if (fillTurn()) {
    filling_ = Glib::signal_idle().connect([this] { return fillTurn(); });
  }
}

bool ReadOnlyBodyTextView::fillTurn() {
  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(fillMillisecondsPerTurn);
  const Glib::RefPtr<Gtk::TextBuffer> buffer = textView_.get_buffer();
  const std::string& text = shown_->text;
  while (filled_ < text.size()) {
    const std::size_t end = partEnd(text, filled_);
    const char* part = text.data() + filled_;
    buffer->insert(buffer->end(), part, part + (end - filled_));
    filled_ = end;
    if (std::chrono::steady_clock::now() >= until) break;
  }
  return filled_ < text.size();
}

void ReadOnlyBodyTextView::copySelection() {
  if (!shown_ || shown_->addedBreaks.empty()) return;
  Gtk::TextIter start;
  Gtk::TextIter end;
  if (!textView_.get_buffer()->get_selection_bounds(start, end)) return;
  const std::string selected = textView_.get_buffer()->get_text(start, end, false);
  get_clipboard()->set_text(shown_->withoutAddedBreaks(selected, start.get_offset()));
  // The view's own copy would put the added breaks on the clipboard as well.
  g_signal_stop_emission_by_name(textView_.gobj(), "copy-clipboard");
}

std::string ReadOnlyBodyTextView::bufferText() const {
  return textView_.get_buffer()->get_text(false);
}

}  // namespace kvn
