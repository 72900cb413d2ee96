/*
 * Explains an empty item grid by turning the scope that produced it into a symbol, a message and
 * perhaps a hint. The choice of texts is static and touches no widget, so it can be used without a
 * view. The constructor builds the widgets once; each call to show then refills them and swaps the
 * stored action, which the button's one click handler looks up at the moment of the click. Until
 * the first call to show, the labels are empty.
 */
#include "KavennaApp/MainWindow/FilteredEmptyStateView.hpp"

#include <gtk/gtk.h>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/MainWindow/LibrarySidebar.hpp"
#include "KavennaApp/MainWindow/MainWindowStyle.hpp"
#include "KavennaApp/MainWindow/MainWindowSymbols.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"

namespace kvn {

namespace {

constexpr int spacing = 8;
constexpr int topPadding = 120;
constexpr int sidePadding = 24;
constexpr int symbolSize = 40;
constexpr int actionPadding = 4;
// The labels wrap at about this many characters, so a long message grows downward instead of
// widening the column.
constexpr int textWidthCharacters = 48;

std::string text(std::string_view key) { return KVNLocalization::text(key); }

// The symbol, message and hint of a smart folder shown empty.
FilteredEmptyStateView::Texts folderTexts(SmartFolder folder) {
  using Case = SmartFolder::Case;
  // Each case returns by itself and there is no default label, so a compiler that warns about
  // unhandled enumerators can point out a folder added later without texts here.
  switch (folder.caseValue()) {
    case Case::recent:
      // The number in the message comes from the folder's own constant, so the text follows when
      // that window changes. The cast gives the 64-bit integer that %lld stands for.
      return {LibrarySidebar::symbolName(folder),
              KVNLocalization::text("最近 %lld ヶ月のアイテムはありません。",
                                    {static_cast<std::int64_t>(SmartFolder::recentWindowMonths)}),
              text("「すべて」を選ぶと全期間のアイテムを表示します。")};
    case Case::all:
      return {LibrarySidebar::symbolName(folder), text("表示できるアイテムがありません。"),
              std::nullopt};
    case Case::frequent:
      return {LibrarySidebar::symbolName(folder), text("2回以上撮影したページはまだありません。"),
              std::nullopt};
    case Case::captureWaiting:
      return {LibrarySidebar::symbolName(folder), text("撮影待ちのアイテムはありません。"),
              text("ページ一括登録で追加したページや、撮影リマインダーの時刻を過ぎたページがここに並び"
                   "ます。")};
    case Case::reminderSet:
      return {LibrarySidebar::symbolName(folder), text("リマインダーを設定したアイテムはありません。"),
              text("詳細画面または複数選択から撮影リマインダーを設定できます。")};
    case Case::stale:
      return {LibrarySidebar::symbolName(folder), text("1 年以上更新のないアイテムはありません。"),
              std::nullopt};
    case Case::failed:
      // Nothing failed: the symbol says all is well rather than warning.
      return {MainWindowSymbols::noFailures, text("失敗したアイテムはありません。"),
              text("取り込みに失敗したアイテムがここに並びます（現在はすべて成功しています）。")};
  }
  // Reached only when the value matches none of the cases above; it gives the same texts as the
  // folder of all items.
  return {LibrarySidebar::symbolName(folder), text("表示できるアイテムがありません。"),
          std::nullopt};
}

}  // namespace

// A text of "  \t" is no search, while " a" is one. Nothing is trimmed or changed here; the text
// is only tested.
bool FilteredEmptyStateView::isSearching(const std::string& searchText) {
  const std::size_t first = searchText.find_first_not_of(" \t");
  return first != std::string::npos;
}

// The order of the tests decides what is named when several filters are set: with a search text,
// two tags and a site, only the search is mentioned. The folder's message appears only when no
// other filter is set.
FilteredEmptyStateView::Texts FilteredEmptyStateView::texts(const Scope& scope) {
  if (isSearching(scope.searchText)) {
    return {MainWindowSymbols::search, text("検索条件に一致するアイテムはありません。"),
            text("キーワードを短くして試してください。")};
  }
  if (!scope.selectedTags.empty()) {
    // The set keeps the names in ascending order of their bytes: plain string order.
    std::string tags;
    for (const std::string& tag : scope.selectedTags) {
      // The separator goes in only once something has been written, so the tags "art" and "news"
      // give "art / news" with none at either end.
      if (!tags.empty()) tags += " / ";
      tags += tag;
    }
    return {MainWindowSymbols::tag,
            KVNLocalization::text("選択したタグ（%@）をすべて持つアイテムはありません。", {tags}),
            text("タグはクリックで単独絞り込み、Ctrl+クリックで複数選択です。サイドバーの「解除」で外せ"
                 "ます。")};
  }
  if (scope.selectedDomain) {
    return {MainWindowSymbols::sites,
            KVNLocalization::text("サイト「%@」のアイテムはありません。", {*scope.selectedDomain}),
            folderTexts(scope.folder).hint};
  }
  return folderTexts(scope.folder);
}

FilteredEmptyStateView::FilteredEmptyStateView() : Gtk::Box(Gtk::Orientation::VERTICAL, spacing) {
  MainWindowStyle::install();
  set_hexpand(true);
  set_margin_top(topPadding);
  set_margin_start(sidePadding);
  set_margin_end(sidePadding);
  set_valign(Gtk::Align::START);

  symbol_.set_pixel_size(symbolSize);
  symbol_.add_css_class(AppTheme::tertiaryTextClass);
  // The symbol is hidden from assistive technologies because the message beside it carries the
  // meaning in words. The -1 ends the variable list of states and must stay last.
  gtk_accessible_update_state(GTK_ACCESSIBLE(symbol_.gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE,
                              -1);
  append(symbol_);
  for (Gtk::Label* label : {&message_, &hint_}) {
    label->set_wrap(true);
    label->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    label->set_justify(Gtk::Justification::CENTER);
    label->set_max_width_chars(textWidthCharacters);
    append(*label);
  }
  message_.add_css_class(AppTheme::secondaryTextClass);
  hint_.add_css_class(MainWindowStyle::captionClass);
  hint_.add_css_class(AppTheme::tertiaryTextClass);

  auto* actionContent = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
  actionContent->append(actionSymbol_);
  actionContent->append(actionLabel_);
  actionButton_.set_child(*actionContent);
  actionButton_.add_css_class("suggested-action");
  actionButton_.set_halign(Gtk::Align::CENTER);
  actionButton_.set_margin_top(actionPadding);
  // The handler is connected once and reads the stored action on each click, so show can replace
  // the action without connecting again and one click never runs an older one.
  actionButton_.signal_clicked().connect([this] {
    if (action_) action_();
  });
  append(actionButton_);
}

void FilteredEmptyStateView::show(const Scope& scope, std::optional<Action> action) {
  const Texts shown = texts(scope);
  symbol_.set_from_icon_name(shown.iconName);
  message_.set_text(shown.message);
  // An absent hint is hidden as well as emptied, so that it takes no room or spacing in the box
  // and no text of an earlier scope remains.
  hint_.set_visible(shown.hint.has_value());
  hint_.set_text(shown.hint.value_or(""));
  // A button needs both a title and something to do.
  const bool offersAction = action && !action->title.empty() && action->run;
  actionButton_.set_visible(offersAction);
  if (offersAction) {
    actionLabel_.set_text(action->title);
    // An action without an icon of its own gets the retry symbol.
    actionSymbol_.set_from_icon_name(action->iconName ? action->iconName
                                                      : MainWindowSymbols::retry);
    action_ = std::move(action->run);
  } else {
    // Dropping the former action also frees whatever its closure holds, which would otherwise live
    // on behind the hidden button.
    action_ = nullptr;
  }
}

}  // namespace kvn
