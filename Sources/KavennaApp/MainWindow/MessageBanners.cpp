/*
 * Builds one hidden row per message kind up front and afterwards changes only text and visibility.
 * A change announced by the view model goes through onPropertyChanged(), which reopens a closed
 * load row and schedules a refresh. The refresh reads the view model again and decides every row
 * from its values and the closed flags kept here. Closing a row changes one of those flags or
 * empties the view model's slot, so the refresh that follows agrees with the close.
 */
#include "KavennaApp/MainWindow/MessageBanners.hpp"

#include <glib-object.h>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/MainWindow/MainWindowParts.hpp"
#include "KavennaApp/MainWindow/MainWindowStyle.hpp"
#include "KavennaApp/MainWindow/MainWindowSymbols.hpp"

namespace kvn {

namespace {

constexpr int spacing = 8;
constexpr int horizontalPadding = 12;
constexpr int verticalPadding = 8;

}  // namespace

MessageBanners::MessageBanners(LibraryViewModel& viewModel)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0),
      viewModel_(viewModel),
      refresh_([this] { refresh(); }) {
  // addRow() appends, so the order of these calls is the order on screen. It has to match
  // allKinds, or shownBanners() would no longer report the rows from top to bottom.
  addRow(Kind::loadLimit, MainWindowSymbols::warning, false);
  addRow(Kind::skippedItems, MainWindowSymbols::warning, false);
  addRow(Kind::newerSchema, MainWindowSymbols::newerFormat, false);
  addRow(Kind::warning, MainWindowSymbols::warning, false);
  addRow(Kind::error, MainWindowSymbols::error, true);
  propertyChanged_ = viewModel_.signalPropertyChanged().connect(
      [this](LibraryViewModel::Property property) { onPropertyChanged(property); });
  // The rows start hidden, and what the view model already holds is not announced again, so the
  // first state has to be read here.
  refresh();
}

// The handler captures this, while the view model is only referenced and may still emit after the
// banners are gone.
MessageBanners::~MessageBanners() { propertyChanged_.disconnect(); }

// The widgets belong to their parents; the row keeps plain pointers to them. It is stored under
// the kind's enum value, so lookups do not depend on the order in which rows were added.
void MessageBanners::addRow(Kind kind, const char* iconName, bool isError) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, spacing);
  box->add_css_class(isError ? MainWindowStyle::errorBannerClass
                             : MainWindowStyle::warningBannerClass);
  Gtk::Image& symbol = MainWindowSymbols::decorative(iconName);
  symbol.add_css_class(MainWindowStyle::bannerSymbolClass);
  symbol.set_valign(Gtk::Align::START);
  symbol.set_margin_start(horizontalPadding);
  symbol.set_margin_top(verticalPadding);
  box->append(symbol);

  auto* text = Gtk::make_managed<Gtk::Label>();
  MainWindowParts::styleCalloutText(*text, verticalPadding);
  text->set_valign(Gtk::Align::START);
  text->set_selectable(true);
  box->append(*text);

  auto* close = Gtk::make_managed<Gtk::Button>(KVNLocalization::text("閉じる"));
  MainWindowParts::styleCloseButton(*close, Gtk::Align::START, horizontalPadding);
  close->signal_clicked().connect([this, kind] { closeRow(kind); });
  box->append(*close);

  box->set_visible(false);
  append(*box);
  row(kind) = Row{.box = box, .text = text, .close = close};
}

// The announcement itself reopens a load row, not a changed number: if the row for 3 skipped items
// was closed and the count is announced as 3 again, the row returns.
void MessageBanners::onPropertyChanged(LibraryViewModel::Property property) {
  using Property = LibraryViewModel::Property;
  switch (property) {
    case Property::libraryLoadLimitReached:
      loadLimitClosed_ = false;
      break;
    case Property::skippedItemCount:
      skippedItemsClosed_ = false;
      break;
    // Both values go into the same sentence, so news of either one reopens the row.
    case Property::newerSchemaItemCount:
    case Property::newestUnsupportedSchemaVersion:
      newerSchemaClosed_ = false;
      break;
    case Property::warningMessage:
    case Property::errorMessage:
      break;
    // No other property affects a row, so no refresh is scheduled for it.
    default:
      return;
  }
  refresh_.schedule();
}

void MessageBanners::refresh() {
  // No text means a hidden row. The label then keeps its old text, which shownBanners() does not
  // report because it passes over hidden rows.
  const auto show = [this](Kind kind, const std::optional<std::string>& text) {
    Row& shown = row(kind);
    if (text) shown.text->set_text(*text);
    shown.box->set_visible(text.has_value());
  };

  show(Kind::loadLimit,
       viewModel_.libraryLoadLimitReached() && !loadLimitClosed_
           ? std::optional(KVNLocalization::text(
                 "ライブラリが安全な読み込み上限に達したため、一部のアイテムだけを表示しています。ライブラ"
                 "リを分けるか、不要なアイテムを整理してください。"))
           : std::nullopt);

  const std::int64_t skipped = viewModel_.skippedItemCount();
  show(Kind::skippedItems,
       skipped > 0 && !skippedItemsClosed_
           ? std::optional(KVNLocalization::text(
                 "%lld 件のアイテムが読み込めませんでした（metadata.json が壊れている可能性があります。"
                 "該当フォルダは削除されず残っています）",
                 {skipped}))
           : std::nullopt);

  const std::int64_t newer = viewModel_.newerSchemaItemCount();
  const std::optional<std::int64_t> version = viewModel_.newestUnsupportedSchemaVersion();
  // Needs the count and the version: 2 items without a known version leave the row hidden, and the
  // version is dereferenced only after this test.
  show(Kind::newerSchema,
       newer > 0 && version && !newerSchemaClosed_
           ? std::optional(KVNLocalization::text(
                 "%lld 件のアイテムは、このアプリが対応していない新しいデータ形式（schemaVersion "
                 "%lld）です。データは変更せず残しています。Kavenna を更新してください。",
                 {newer, *version}))
           : std::nullopt);

  // The two slots hold texts the view model has already put into the display language.
  show(Kind::warning, viewModel_.warningMessage());
  show(Kind::error, viewModel_.errorMessage());
}

void MessageBanners::closeRow(Kind kind) {
  switch (kind) {
    case Kind::loadLimit:
      loadLimitClosed_ = true;
      break;
    case Kind::skippedItems:
      skippedItemsClosed_ = true;
      break;
    case Kind::newerSchema:
      newerSchemaClosed_ = true;
      break;
    case Kind::warning:
      // Hiding the row alone would not last: the next refresh would find the text still in the
      // slot and show it again.
      viewModel_.setWarningMessage(std::nullopt);
      break;
    case Kind::error:
      viewModel_.setErrorMessage(std::nullopt);
      break;
  }
  // Hides the row at once instead of leaving that to the scheduled refresh.
  row(kind).box->set_visible(false);
  refresh_.schedule();
}

std::vector<MessageBanners::ShownBanner> MessageBanners::shownBanners() const {
  std::vector<ShownBanner> shown;
  for (Kind kind : allKinds) {
    const Row& each = row(kind);
    // This is the row's own visible flag, so the answer does not depend on the window being on
    // screen.
    if (!each.box->get_visible()) continue;
    shown.push_back(ShownBanner{.kind = kind,
                                .text = each.text->get_text(),
                                .isError = each.box->has_css_class(
                                    MainWindowStyle::errorBannerClass)});
  }
  return shown;
}

void MessageBanners::close(Kind kind) {
  // The click itself: activating a button would report it only after its press animation.
  g_signal_emit_by_name(row(kind).close->gobj(), "clicked");
}

Gtk::Button& MessageBanners::closeButton(Kind kind) { return *row(kind).close; }

}  // namespace kvn
