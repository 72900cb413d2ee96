/*
 * Builds the header and body of the body-text display and fills them in two ways. With text, the
 * constructor starts `prepare`, whose worker result returns through `showPrepared` to set the
 * count and the text view; without text, a note and a count of 0 appear at once. Copying does not
 * wait for the worker.
 */
#include "KavennaApp/BodyText/BodyTextView.hpp"

#include <functional>
#include <utility>

#include <glibmm/main.h>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KVNPlatform/Tasks/Task.hpp"
#include "KavennaApp/BodyText/ReadOnlyBodyTextView.hpp"
#include "KavennaApp/BodyText/ShownBodyText.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"
#include "KavennaApp/Widgets/SymbolAndTitle.hpp"

namespace kvn {

namespace {

// The header's margin on every side and the space between its parts.
constexpr int headerInset = 12;
constexpr int headerSpacing = 10;
// The margin of the note shown when there is no text.
constexpr int placeholderInset = 16;
// Long enough to be read after the click, short enough to be ready for the next copy.
constexpr unsigned copiedDisplayMilliseconds = 2000;

}  // namespace

BodyTextView::BodyTextView(std::string title, std::shared_ptr<const std::string> bodyText)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0),
      title_(std::move(title)),
      bodyText_(std::move(bodyText)),
      header_(Gtk::Orientation::HORIZONTAL, headerSpacing),
      self_(std::make_shared<BodyTextView*>(this)) {
  const auto text = [](const char* key) { return KVNLocalization::text(key); };
  heading_.set_text(text("本文"));
  heading_.add_css_class("heading");
  heading_.set_hexpand(true);
  heading_.set_halign(Gtk::Align::START);
  count_.add_css_class(AppTheme::helpTextClass);
  copyContent_.add(
      makeSymbolAndTitle("edit-copy-symbolic", *Gtk::make_managed<Gtk::Label>(text("コピー"))),
      "copy");
  copyContent_.add(makeSymbolAndTitle("emblem-ok-symbolic",
                                      *Gtk::make_managed<Gtk::Label>(text("コピーしました"))),
                   "copied");
  copyContent_.set_hhomogeneous(true);
  copyContent_.set_visible_child("copy");
  copy_.set_child(copyContent_);
  copy_.set_tooltip_text(text("表示中のテキストをすべてクリップボードへコピーします"));
  copy_.set_sensitive(hasText());
  copy_.signal_clicked().connect([this] { copyAll(); });
  header_.set_margin(headerInset);
  header_.append(heading_);
  header_.append(count_);
  header_.append(copy_);
  append(header_);
  append(divider_);

  if (hasText()) {
    // Created before `prepare` runs, because `showPrepared` uses `textView_` without a null check.
    textView_ = Gtk::make_managed<ReadOnlyBodyTextView>();
    append(*textView_);
    prepare();
  } else {
    placeholder_ = Gtk::make_managed<Gtk::Label>(text("テキストは抽出されていません。"));
    placeholder_->add_css_class(AppTheme::secondaryTextClass);
    placeholder_->set_halign(Gtk::Align::START);
    placeholder_->set_valign(Gtk::Align::START);
    placeholder_->set_vexpand(true);
    placeholder_->set_wrap(true);
    placeholder_->set_margin(placeholderInset);
    append(*placeholder_);
    showCount(0);
  }
}

BodyTextView::~BodyTextView() {
  *self_ = nullptr;
  // The timer's callback holds a raw `this`, so it must not fire after destruction.
  copiedTimeout_.disconnect();
  if (preparing_) preparing_->cancel();
}

void BodyTextView::prepare() {
  using Shown = std::shared_ptr<const ShownBodyText>;
  // The work captures the shared text rather than `this`, since it runs off the main thread and
  // may outlast the view.
  std::function<Shown(const CancellationState&)> work = [text = bodyText_](const CancellationState&) {
    return std::make_shared<const ShownBodyText>(ShownBodyText::make(text));
  };
  // The callback owns a share of the pointer cell, which therefore stays readable after the view
  // is gone. If the outcome has no value, the count stays unset and the text view blank.
  preparing_ = runOnWorker<Shown>(std::move(work)).start([self = self_](Outcome<Shown> outcome) {
    BodyTextView* view = *self;
    if (!view || !outcome.value) return;
    view->showPrepared(std::move(*outcome.value));
  });
}

void BodyTextView::showPrepared(std::shared_ptr<const ShownBodyText> shown) {
  // Kept as a member so that later copies reuse the prepared text.
  shown_ = std::move(shown);
  showCount(shown_->characterCount);
  textView_->setText(shown_);
}

void BodyTextView::showCount(std::int64_t count) {
  characterCount_ = count;
  count_.set_text(KVNLocalization::text("%lld 文字", {count}));
}

void BodyTextView::copyAll() {
  // The button is insensitive without text, but this method is public and can be called directly.
  if (!hasText()) return;
  // Before the worker is done, the text is made valid here, on the main thread. Afterwards
  // `validText` is taken rather than `text`, which can contain breaks added for display.
  const std::shared_ptr<const std::string> text =
      shown_ ? shown_->validText : ShownBodyText::validUTF8(bodyText_);
  get_clipboard()->set_text(*text);
  // The button says for a moment that the text went to the clipboard, which shows nothing of
  // itself.
  copyContent_.set_visible_child("copied");
  // A repeated copy restarts the full period: with clicks at 0 and 1,500 ms, the label returns at
  // about 3,500 ms, not 2,000.
  copiedTimeout_.disconnect();
  copiedTimeout_ = Glib::signal_timeout().connect(
      [this] {
        copyContent_.set_visible_child("copy");
        // Returning false makes the timeout run once.
        return false;
      },
      copiedDisplayMilliseconds);
}

}  // namespace kvn
