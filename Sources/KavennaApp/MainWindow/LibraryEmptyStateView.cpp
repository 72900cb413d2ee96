/*
 * Builds a page of centred text and buttons once, in the constructor, and afterwards changes only
 * two things in it: the settings summary and whether the adoption section is visible. Both go
 * through `show`, which reads the stored settings afresh each time. The buttons hold no logic of
 * their own; each click runs the matching callback from the actions given at construction.
 * User-visible text goes through the localization lookup, with the Japanese wording as its key.
 */
#include "KavennaApp/MainWindow/LibraryEmptyStateView.hpp"

#include <array>
#include <charconv>
#include <utility>

#include <gtk/gtk.h>

#include "KVNCore/Records/CaptureScale.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/MainWindow/MainWindowStyle.hpp"
#include "KavennaApp/MainWindow/MainWindowSymbols.hpp"
#include "KavennaApp/MainWindow/StatePageLayout.hpp"
#include "KavennaApp/MainWindow/WidthClamp.hpp"
#include "KavennaApp/Services/AppSettings.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"

namespace kvn {

namespace {

using StatePageLayout::actionsSpacing;
using StatePageLayout::setSymbolAndTitle;
using StatePageLayout::styleCentredText;

constexpr int actionsTopPadding = 4;
constexpr int cardSpacing = 8;
constexpr int cardTopPadding = 12;
// The card and the divider stay narrow enough to read in one glance: at most 440 and 360
// points.
constexpr int cardMaximumWidth = 440;
constexpr int legacyDividerWidth = 360;
constexpr int legacyTopPadding = 6;
constexpr int legacySpacing = 6;

std::string text(std::string_view key) { return KVNLocalization::text(key); }

std::string widthsText(AppSettings::CaptureWidthMode mode) {
  switch (mode.caseValue()) {
    case AppSettings::CaptureWidthMode::Case::pc: return text("PC のみ");
    case AppSettings::CaptureWidthMode::Case::pcSp: return text("PC・スマホ（既定）");
    case AppSettings::CaptureWidthMode::Case::all: return text("PC・タブレット・スマホ");
  }
  // Reached only if the mode matches none of the cases above; it then reads as the default widths,
  // so the summary has no gap.
  return text("PC・スマホ（既定）");
}

}  // namespace

// Puts the line together from four parts, each read from `defaults` at the time of the call.
// Nothing is cached, so a later call shows settings changed in between.
std::string LibraryEmptyStateView::currentSettingsSummary(const UserDefaults& defaults) {
  const std::string format =
      text(AppSettings::captureQuantizationEnabled(defaults) ? "軽量PNG（減色・既定）" : "無劣化PNG");
  const std::int64_t heightLimit = AppSettings::maxCaptureHeightPoints(defaults);
  std::string height;
  if (heightLimit == 0) {
    // A stored 0 is no limit of 0 pixels but the automatic limit; it reads as the settings
    // window's choice of the same name.
    height = text("自動上限（メモリ保護あり）");
  } else {
    // A pixel size holds no words: written the same in every language.
    std::array<char, 24> digits{};
    // The longest 64-bit value takes 20 characters with its sign, so 24 are enough and the
    // conversion cannot run out of room. No terminating zero is written; `result.ptr` marks the
    // end. For 12000 it stands five characters in, and the text becomes "12000px".
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), heightLimit);
    height = std::string(digits.data(), result.ptr) + "px";
  }
  // The values fill the placeholders by position, so their order must stay widths, format,
  // quality, height.
  return KVNLocalization::text(
      "撮影する幅: %@ ／ 保存形式: %@ ／ 画質: %@ ／ 高さ上限: %@",
      {widthsText(AppSettings::captureWidthMode(defaults)), format,
       CaptureScale::displayText(AppSettings::captureScale(defaults)), height});
}

// The order of the appends and build calls is the order on the page, top to bottom: title,
// introduction, buttons, settings card, adoption section.
LibraryEmptyStateView::LibraryEmptyStateView(const UserDefaults& defaults, Actions actions)
    : Gtk::Box(Gtk::Orientation::VERTICAL, StatePageLayout::spacing),
      defaults_(defaults),
      actions_(std::move(actions)),
      legacySection_(Gtk::Orientation::VERTICAL, legacySpacing) {
  StatePageLayout::frame(*this, MainWindowSymbols::library);
  title_.set_text(text("Web ページを撮って、世代ごとに保存するライブラリです"));
  title_.add_css_class(MainWindowStyle::headlineClass);
  styleCentredText(title_);
  append(title_);
  // The compiler joins the two adjacent literals into one string before the lookup. They may be
  // split elsewhere, but a character added or lost at the break would change the key.
  auto* intro = Gtk::make_managed<Gtk::Label>(
      text("URL を開いて確認しながら取り込むと、フルページのキャプチャと\nメタ情報が保存され、再取"
           "り込みで世代として積み重なります。"));
  intro->add_css_class(MainWindowStyle::calloutClass);
  intro->add_css_class(AppTheme::secondaryTextClass);
  styleCentredText(*intro);
  append(*intro);
  buildActions();
  buildSettingsCard();
  buildLegacySection();
  // Gives the summary its first text and starts with the adoption section hidden, until a caller
  // asks for it.
  show(false);
}

void LibraryEmptyStateView::buildActions() {
  auto* actions = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, actionsSpacing);
  actions->set_halign(Gtk::Align::CENTER);
  actions->set_margin_top(actionsTopPadding);
  setSymbolAndTitle(ingest_, MainWindowSymbols::confirmCapture, text("確認して取り込み"));
  ingest_.add_css_class("suggested-action");
  ingest_.set_tooltip_text(
      text("アプリ内ブラウザでページを開いて確認し、「このページを取り込む」で撮影します"));
  ingest_.signal_clicked().connect([this] {
    // Calling an empty `std::function` throws, so an action the caller left unset makes the click
    // do nothing. The other buttons check theirs in the same way.
    if (actions_.ingest) actions_.ingest();
  });
  actions->append(ingest_);
  setSymbolAndTitle(bulkRegister_, MainWindowSymbols::registerPages, text("ページを一括登録"));
  // A link's look: no frame, the link colour.
  bulkRegister_.set_has_frame(false);
  bulkRegister_.add_css_class("link");
  bulkRegister_.set_tooltip_text(
      text("ドメインの sitemap.xml から配下ページを選んでまとめて取り込みます"));
  bulkRegister_.signal_clicked().connect([this] {
    if (actions_.bulkRegister) actions_.bulkRegister();
  });
  actions->append(bulkRegister_);
  append(*actions);
}

void LibraryEmptyStateView::buildSettingsCard() {
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, cardSpacing);
  card->add_css_class(MainWindowStyle::settingsCardClass);
  auto* clamp = Gtk::make_managed<WidthClamp>(cardMaximumWidth);
  // The card sits inside the clamp, so the clamp is what carries the top margin and is appended to
  // the page at the end.
  clamp->setChild(*card);
  clamp->set_margin_top(cardTopPadding);
  auto* heading = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
  heading->set_halign(Gtk::Align::CENTER);
  heading->add_css_class(MainWindowStyle::accentTextClass);
  heading->append(MainWindowSymbols::decorative(MainWindowSymbols::captureSettings));
  auto* headingText = Gtk::make_managed<Gtk::Label>(text("いまの撮影設定"));
  headingText->add_css_class(MainWindowStyle::headlineClass);
  heading->append(*headingText);
  card->append(*heading);
  summary_.add_css_class(MainWindowStyle::calloutClass);
  summary_.add_css_class(MainWindowStyle::mediumWeightClass);
  styleCentredText(summary_);
  card->append(summary_);
  auto* note = Gtk::make_managed<Gtk::Label>(
      text("設定はあとから変えられますが、撮った世代にさかのぼって適用することはできません。最初の取り"
           "込みの前に一度ご確認ください。"));
  note->add_css_class(MainWindowStyle::captionClass);
  note->add_css_class(AppTheme::secondaryTextClass);
  styleCentredText(*note);
  card->append(*note);
  setSymbolAndTitle(settings_, MainWindowSymbols::settings, text("設定を確認…"));
  settings_.add_css_class("suggested-action");
  settings_.set_halign(Gtk::Align::CENTER);
  settings_.signal_clicked().connect([this] {
    if (actions_.openSettings) actions_.openSettings();
  });
  card->append(settings_);
  append(*clamp);
}

void LibraryEmptyStateView::buildLegacySection() {
  auto* divider = Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL);
  // A size request is a least size, and centring keeps the separator from being stretched beyond
  // it, so the line comes out 360 wide. The -1 leaves the height to the theme.
  divider->set_size_request(legacyDividerWidth, -1);
  divider->set_halign(Gtk::Align::CENTER);
  divider->set_margin_top(legacyTopPadding);
  // The divider goes into the section rather than onto the page, so hiding the section takes the
  // line away together with the text and the button.
  legacySection_.append(*divider);
  auto* explanation =
      Gtk::make_managed<Gtk::Label>(text("以前のバージョンで作ったライブラリがあれば取り込めます。"));
  explanation->add_css_class(MainWindowStyle::calloutClass);
  explanation->add_css_class(AppTheme::secondaryTextClass);
  styleCentredText(*explanation);
  legacySection_.append(*explanation);
  setSymbolAndTitle(chooseLegacyFolder_, MainWindowSymbols::chooseFolder, text("フォルダを選ぶ…"));
  chooseLegacyFolder_.set_halign(Gtk::Align::CENTER);
  chooseLegacyFolder_.set_tooltip_text(
      text("以前のライブラリ（MyLibrary.library を含むフォルダ）を選ぶと、そのまま使います（次回起動"
           "から反映）"));
  chooseLegacyFolder_.signal_clicked().connect([this] {
    if (actions_.chooseLegacyFolder) actions_.chooseLegacyFolder();
  });
  legacySection_.append(chooseLegacyFolder_);
  append(legacySection_);
}

// The view does not watch the defaults: after a settings change the old summary stays until this
// is called again. The name also hides `Gtk::Widget::show()`, which takes no argument, for calls
// made through this class.
void LibraryEmptyStateView::show(bool showLegacyImport) {
  summary_.set_text(currentSettingsSummary(defaults_));
  legacySection_.set_visible(showLegacyImport);
}

}  // namespace kvn
