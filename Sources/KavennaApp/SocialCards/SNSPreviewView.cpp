/*
 * Builds the window's content at once from the item, with the cards' texts in place and their
 * image boxes still empty, and fills in the images and the lint when the worker's result comes
 * back. The constructor starts the worker last. The result is posted to the main context, where
 * one texture goes to every section and the reading line gives way to findings or a single status
 * line. The flag behind alive_ decides whether a late result may still touch the view; stop_
 * merely shortens the work.
 */
#include "KavennaApp/SocialCards/SNSPreviewView.hpp"

#include <thread>
#include <utility>

#include <gtkmm/separator.h>
#include <gtkmm/spinner.h>

#include "KVNCore/SocialCards/SNSPresenter.hpp"
#include "KVNCore/SocialCards/SNSPreviewModel.hpp"
#include "KVNCore/Text/DisplayText.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KVNPlatform/Tasks/Task.hpp"
#include "KavennaApp/SocialCards/SNSPreviewStyle.hpp"
#include "KavennaApp/Thumbnails/ToolkitTexture.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"
#include "KavennaApp/Widgets/SymbolAndTitle.hpp"
#include "KavennaApp/Widgets/WrappingLabel.hpp"

namespace kvn {

namespace {

using KVNLocalization::text;

// The callout font's size, for the symbols beside callout text.
constexpr int calloutSymbolSize = 14;
// A letter "i" in a circle: the theme's information symbol is a light bulb, which reads as a tip.
constexpr const char* infoSymbol = "help-about-symbolic";

// The symbols and colours of the lint's severities and lines.
struct Symbol {
  const char* iconName;
  const char* colourClass;
};

Symbol severitySymbol(SNSLintSeverity severity) {
  switch (severity.caseValue()) {
    case SNSLintSeverity::Case::error:
      return {"dialog-error-symbolic", SNSPreviewStyle::redClass};
    case SNSLintSeverity::Case::warning:
      return {"dialog-warning-symbolic", SNSPreviewStyle::orangeClass};
    case SNSLintSeverity::Case::info:
      return {infoSymbol, SNSPreviewStyle::blueClass};
  }
  // Reached only by a value outside the three cases, which then looks like an info finding.
  return {infoSymbol, SNSPreviewStyle::blueClass};
}


// The text is set as plain text, not markup, so a "<" or "&" quoted from a page appears as it is.
Gtk::Label& wrappingLabel(const std::string& shown, std::initializer_list<const char*> classes) {
  auto& label = *Gtk::make_managed<Gtk::Label>();
  label.set_text(shown);
  for (const char* style : classes) label.add_css_class(style);
  return wrapWithinWidth(label);
}

// A null `colourClass` leaves the symbol in its inherited colour. The symbol is aligned to the top
// so that it stays beside the first line when the content wraps over several.
Gtk::Box& symbolRow(const char* iconName, const char* colourClass, Gtk::Widget& content) {
  auto& row = *Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  Gtk::Image& symbol = makeSymbol(iconName);
  symbol.set_pixel_size(calloutSymbolSize);
  symbol.set_valign(Gtk::Align::START);
  symbol.set_margin_top(2);
  if (colourClass) symbol.add_css_class(colourClass);
  row.append(symbol);
  row.append(content);
  return row;
}

}  // namespace

SNSPreviewView::SNSPreviewView(ItemMetadata item, std::optional<std::filesystem::path> ogImageFile,
                               std::function<void()> onClose)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0),
      item_(std::move(item)),
      onClose_(std::move(onClose)),
      content_(Gtk::Orientation::VERTICAL, 24),
      header_(Gtk::Orientation::HORIZONTAL, 8),
      notice_(Gtk::Orientation::HORIZONTAL, 8),
      lint_(Gtk::Orientation::VERTICAL, 8),
      lintBody_(Gtk::Orientation::VERTICAL, 8) {
  SNSPreviewStyle::install();
  content_.set_margin(16);
  content_.set_halign(Gtk::Align::FILL);
  buildHeader();
  buildNotice();
  // content_ owns the managed sections; sections_ merely points at them so that the image can be
  // handed out later.
  for (const SNSPresenter presenter : SNSPresenter::allCases) {
    auto& section = *Gtk::make_managed<SNSCardSection>(
        presenter, SNSPreviewModel::effectiveCard(presenter, item_), item_.ogp);
    sections_.push_back(&section);
    content_.append(section);
  }
  content_.append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));
  auto& heading = *Gtk::make_managed<Gtk::Label>();
  heading.set_text(text("リンター"));
  heading.add_css_class(SNSPreviewStyle::headlineClass);
  heading.set_xalign(0);
  lint_.append(heading);
  lint_.append(lintBody_);
  content_.append(lint_);

  // With no horizontal scrolling, the content's minimum width becomes the scroller's, so a narrow
  // window cannot cut off the fixed-width cards.
  scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  scroller_.set_child(content_);
  scroller_.set_vexpand(true);
  append(scroller_);
  startAnalysis(std::move(ogImageFile));
}

// The destructor and the posted reply both run on the main thread, so the flag needs no lock and
// cannot change between the reply's check and its use of the view. Stopping is not enough by
// itself: the detached worker may still finish and post a result, which the flag then discards.
// The reply shares ownership of the flag, so it can read it after the view has gone.
SNSPreviewView::~SNSPreviewView() {
  *alive_ = false;
  stop_.request_stop();
}

void SNSPreviewView::buildHeader() {
  auto& texts = *Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
  texts.set_hexpand(true);
  title_.set_text(DisplayText::shown(item_.title, SNSCardSection::maximumTextBytes));
  title_.add_css_class(SNSPreviewStyle::headlineClass);
  url_.set_text(DisplayText::shown(item_.url, SNSCardSection::maximumTextBytes));
  url_.add_css_class(SNSPreviewStyle::captionClass);
  url_.add_css_class(AppTheme::secondaryTextClass);
  url_.set_selectable(true);
  for (Gtk::Label* line : {&title_, &url_}) {
    line->set_xalign(0);
    line->set_single_line_mode(true);
    line->set_ellipsize(Pango::EllipsizeMode::END);
    // Asking for one character's width and expanding lets the window, not a long title or URL, set
    // the line's width; the ellipsis takes up the rest.
    line->set_max_width_chars(1);
    line->set_hexpand(true);
    texts.append(*line);
  }
  header_.append(texts);
  close_.set_label(text("閉じる"));
  close_.set_valign(Gtk::Align::START);
  close_.signal_clicked().connect([this] {
    // Calling an empty std::function throws, so without a callback the button does nothing.
    if (onClose_) onClose_();
  });
  header_.append(close_);
  content_.append(header_);
}

void SNSPreviewView::buildNotice() {
  noticeLabel_.set_text(
      text("このアイテムはメタ（OGP）が未取得です。再取り込みでメタを取得してください。以下のカードはページタイトルだけで表示しています。"));
  noticeLabel_.add_css_class(SNSPreviewStyle::calloutClass);
  wrapWithinWidth(noticeLabel_);
  Gtk::Image& symbol = makeDecorativeSymbol(infoSymbol, calloutSymbolSize);
  symbol.add_css_class(SNSPreviewStyle::blueClass);
  symbol.set_valign(Gtk::Align::START);
  symbol.set_margin_top(2);
  notice_.append(symbol);
  notice_.append(noticeLabel_);
  notice_.add_css_class(SNSPreviewStyle::noticeClass);
  // Decided once, as item_ does not change after construction. The analysis uses the same test, so
  // the notice is visible exactly when the findings stay unset.
  notice_.set_visible(!SNSPreviewModel::metaEverAcquired(item_));
  content_.append(notice_);
}

void SNSPreviewView::startAnalysis(std::optional<std::filesystem::path> ogImageFile) {
  analysing_ = true;
  clearLint();
  auto& reading = *Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  auto& spinner = *Gtk::make_managed<Gtk::Spinner>();
  spinner.start();
  reading.append(spinner);
  lintStatus_ = &wrappingLabel(text("読み込み中…"),
                               {SNSPreviewStyle::calloutClass, AppTheme::tertiaryTextClass});
  reading.append(*lintStatus_);
  lintBody_.append(reading);

  // The worker has its own copy of the item: the view may go before it is done.
  std::thread([item = item_, ogImageFile = std::move(ogImageFile), alive = alive_, this,
               stop = stop_.get_token()] {
    // The worker passes `this` on without using it; only the reply does, after checking the flag.
    // The shared pointer lets the posted callback be copied without copying the decoded pixels.
    auto analysis =
        std::make_shared<SNSPreviewAnalysis>(SNSPreviewAnalysis::run(item, ogImageFile, stop));
    postToMainContext([this, alive, analysis] {
      if (*alive) showAnalysis(std::move(*analysis));
    });
  }).detach();
}

void SNSPreviewView::showAnalysis(SNSPreviewAnalysis analysis) {
  analysing_ = false;
  Glib::RefPtr<Gdk::Texture> image;
  if (analysis.image) image = ToolkitTexture::make(std::move(*analysis.image));
  // The sizes follow the texture, not the bitmap: if no texture results, both are cleared, and the
  // view never reports the size of a picture it does not show.
  pixelWidth_ = image ? analysis.pixelWidth : std::nullopt;
  pixelHeight_ = image ? analysis.pixelHeight : std::nullopt;
  // Runs for a null image too, which turns the empty boxes into placeholders.
  for (SNSCardSection* section : sections_) section->setImage(image);

  clearLint();
  findings_ = std::move(analysis.findings);
  // Three outcomes are kept apart: unset findings mean the metadata could not be checked, an empty
  // list means the check found nothing, and otherwise each finding gets its own row. In the last
  // case lintStatus_ stays null, as clearLint left it.
  if (!findings_) {
    showLintStatus(infoSymbol, AppTheme::secondaryTextClass,
                   text("メタ未取得のため検査できません。再取り込みでメタを取得してください。"));
    // showLintStatus colours just the symbol, so the text gets its colour class here.
    lintStatus_->add_css_class(AppTheme::secondaryTextClass);
    return;
  }
  if (findings_->empty()) {
    showLintStatus("emblem-ok-symbolic", AppTheme::successTextClass,
                   text("問題は見つかりませんでした"));
    lintStatus_->add_css_class(AppTheme::successTextClass);
    return;
  }
  for (const SNSLintWarning& finding : *findings_) {
    // A message quotes the page's own values, which may be of any length.
    Gtk::Label& message = wrappingLabel(DisplayText::shown(finding.message, SNSCardSection::maximumTextBytes),
                                        {SNSPreviewStyle::calloutClass});
    message.set_selectable(true);
    const Symbol symbol = severitySymbol(finding.severity);
    lintBody_.append(symbolRow(symbol.iconName, symbol.colourClass, message));
    findingLabels_.push_back(&message);
  }
}

// Removing a row releases the managed labels in it, so the pointers to them must be reset in the
// same step. The first child is fetched afresh each time because removal changes the list.
// findings_ is left alone; showAnalysis replaces it.
void SNSPreviewView::clearLint() {
  while (Gtk::Widget* child = lintBody_.get_first_child()) lintBody_.remove(*child);
  lintStatus_ = nullptr;
  findingLabels_.clear();
}

// Appends without clearing, so clearLint must run first or the line would end up below the old
// rows.
void SNSPreviewView::showLintStatus(const char* iconName, const char* colourClass,
                                    const std::string& shown) {
  lintStatus_ = &wrappingLabel(shown, {SNSPreviewStyle::calloutClass});
  lintBody_.append(symbolRow(iconName, colourClass, *lintStatus_));
}

}  // namespace kvn
