/*
 * Keeps a row of selection controls in step with the view model. The constructor builds every part
 * once; changes to the selection, the items or the filters schedule refresh(), which sets
 * visibility, labels and sensitivity from the current state. Clicks do not touch the widgets: they
 * emit a command or call the view model, and the toolbar follows when the resulting change is
 * announced.
 */
#include "KavennaApp/MainWindow/SelectionToolbarView.hpp"

#include <gtk/gtk.h>

#include <algorithm>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/MainWindow/ItemGridLimits.hpp"
#include "KavennaApp/MainWindow/MainWindowStyle.hpp"
#include "KavennaApp/MainWindow/MainWindowSymbols.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"
#include "KavennaApp/Widgets/QueriedTooltip.hpp"

namespace kvn {

namespace {

constexpr int spacing = 8;
constexpr int horizontalPadding = 12;
constexpr int verticalPadding = 6;
constexpr int dividerHeight = 18;
constexpr int deleteDividerHeight = 22;
constexpr int deleteMinimumSpace = 12;
// Between the rows of a stacked toolbar.
constexpr int rowGap = 6;

std::string text(std::string_view key) { return KVNLocalization::text(key); }

// A width of -1 leaves the divider its natural width; only the height is fixed.
void styleDivider(Gtk::Separator& divider, int height) {
  divider.set_size_request(-1, height);
  divider.set_valign(Gtk::Align::CENTER);
}

}  // namespace

SelectionToolbarView::SelectionToolbarView(LibraryViewModel& viewModel,
                                           LibraryCommandSignals& commands)
    : Gtk::Box(Gtk::Orientation::VERTICAL),
      viewModel_(viewModel),
      commands_(commands),
      countDivider_(Gtk::Orientation::VERTICAL),
      reminderDivider_(Gtk::Orientation::VERTICAL),
      deleteDivider_(Gtk::Orientation::VERTICAL),
      layout_(spacing, spacing, rowGap),
      refresh_([this] { refresh(); }) {
  MainWindowStyle::install();
  set_margin_start(horizontalPadding);
  set_margin_end(horizontalPadding);
  set_margin_top(verticalPadding);
  set_margin_bottom(verticalPadding);

  auto* modeContent = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
  modeContent->append(modeSymbol_);
  modeContent->append(modeLabel_);
  modeButton_.set_child(*modeContent);
  modeButton_.signal_clicked().connect([this] { commands_.toggleSelectionMode.emit(); });
  // The number groups the parts for the stacked layout: 0 for the mode, count and select-all
  // button, 1 for the hint, 2 for the reminders, 3 for the deletion. Dividers and spaces are added
  // as wide-only and have no group.
  layout_.append(modeButton_, 0);

  styleDivider(countDivider_, dividerHeight);
  layout_.appendWideOnly(countDivider_);
  count_.add_css_class(MainWindowStyle::calloutClass);
  count_.add_css_class(MainWindowStyle::tabularDigitsClass);
  count_.add_css_class(AppTheme::secondaryTextClass);
  layout_.append(count_, 0);
  selectAll_.signal_clicked().connect([this] { onSelectAll(); });
  layout_.append(selectAll_, 0);
  styleDivider(reminderDivider_, dividerHeight);
  layout_.appendWideOnly(reminderDivider_);
  setReminder_.set_label(text("リマインダーを設定…"));
  setQueriedTooltip(
      setReminder_,
      text("選択中アイテムへ撮影リマインダーをまとめて設定します（既存の設定は上書き）"));
  setReminder_.signal_clicked().connect([this] { commands_.showBulkSchedule.emit(); });
  layout_.append(setReminder_, 2);
  removeReminder_.set_label(text("リマインダーを解除"));
  setQueriedTooltip(removeReminder_, text("選択中アイテムの撮影リマインダーをまとめて解除します"));
  removeReminder_.signal_clicked().connect([this] { commands_.bulkRemoveSchedule.emit(); });
  layout_.append(removeReminder_, 2);
  hint_.set_text(text("アイテムをクリックして選択"));
  hint_.add_css_class(MainWindowStyle::calloutClass);
  hint_.add_css_class(AppTheme::tertiaryTextClass);
  layout_.append(hint_, 1);
  // Expands to push the deletion away from the other actions, and keeps a minimum gap when there
  // is no width to spare.
  deleteSpace_.set_hexpand(true);
  deleteSpace_.set_size_request(deleteMinimumSpace, -1);
  layout_.appendWideOnly(deleteSpace_);
  styleDivider(deleteDivider_, deleteDividerHeight);
  layout_.appendWideOnly(deleteDivider_);
  deleteCaption_.set_text(text("削除"));
  deleteCaption_.add_css_class(MainWindowStyle::captionClass);
  deleteCaption_.add_css_class(AppTheme::secondaryTextClass);
  layout_.append(deleteCaption_, 3);
  auto* deleteContent = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
  deleteContent->append(MainWindowSymbols::decorative(MainWindowSymbols::trash));
  deleteContent->append(*Gtk::make_managed<Gtk::Label>(text("削除…")));
  delete_.set_child(*deleteContent);
  delete_.add_css_class("destructive-action");
  setQueriedTooltip(delete_,
                    text("選択中アイテムをまとめて削除します。実行前に確認ダイアログが出ます。"));
  // The visible label says only "delete", so assistive technology gets a name that also says what
  // is deleted. The -1 ends the variable argument list.
  gtk_accessible_update_property(GTK_ACCESSIBLE(delete_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 text("選択したアイテムを削除").c_str(), -1);
  // Deleting only asks; the main window's confirmation does the rest.
  delete_.signal_clicked().connect([this] { viewModel_.requestDeleteSelection(); });
  layout_.append(delete_, 3);
  // Not among the parts refresh() hides, so it still takes the spare width when only the mode
  // button is shown.
  trailingSpace_.set_hexpand(true);
  layout_.appendWideOnly(trailingSpace_);
  // The one child of a vertical box is measured at the bar's own width, so a stacked layout gets
  // the height of all its rows.
  layout_.set_hexpand(true);
  append(layout_);
  for (Gtk::Button* button : {&modeButton_, &selectAll_, &setReminder_, &removeReminder_, &delete_}) {
    button->add_css_class(MainWindowStyle::smallButtonClass);
  }

  using Property = LibraryViewModel::Property;
  // The search, folder, site and tag properties are listed because they can change which items are
  // displayed, and with them whether the select-all button selects or clears.
  propertyChanged_ = refresh_.scheduleOnChangesOf(
      viewModel_, {Property::items, Property::isSelecting, Property::selectedItemIDs,
                   Property::searchText, Property::selectedFolder, Property::isViewingSites,
                   Property::selectedDomain, Property::selectedTags, Property::untaggedOnly,
                   Property::tagFilterMatchAll});
  refresh();
}

// The handler must not reach a destroyed toolbar through a view model that lives on.
SelectionToolbarView::~SelectionToolbarView() { propertyChanged_.disconnect(); }

bool SelectionToolbarView::allDisplayedSelected(const std::vector<LibraryItem>& displayed,
                                                const std::set<std::string>& selected) {
  // Only the items the grid shows count: with 500 displayed and a limit of 300, selecting the
  // first 300 is enough. With 2 displayed, the smaller size keeps the range inside the vector.
  const std::size_t shown = std::min(displayed.size(), ItemGridLimits::maximumShownItems);
  // std::all_of is true for an empty range, so without this an empty grid would offer to clear the
  // selection.
  if (shown == 0) return false;
  return std::all_of(displayed.begin(), displayed.begin() + static_cast<std::ptrdiff_t>(shown),
                     [&selected](const LibraryItem& item) { return selected.count(item->id) > 0; });
}

void SelectionToolbarView::refresh() {
  const bool selecting = viewModel_.isSelecting();
  modeSymbol_.set_from_icon_name(selecting ? MainWindowSymbols::selectionDone
                                           : MainWindowSymbols::selecting);
  modeLabel_.set_text(text(selecting ? "完了" : "複数選択モード"));
  setQueriedTooltip(modeButton_,
                    text(selecting ? "複数選択モードを終了します（選択は解除されます）"
                                   : "カードをクリックして複数選択し、まとめて操作します"));
  // The hint is left out of this list because it has its own rule below.
  for (Gtk::Widget* part :
       std::initializer_list<Gtk::Widget*>{&countDivider_, &count_, &selectAll_, &reminderDivider_,
                                           &setReminder_, &removeReminder_, &deleteSpace_,
                                           &deleteDivider_, &deleteCaption_, &delete_}) {
    part->set_visible(selecting);
  }
  const std::set<std::string>& selected = viewModel_.selectedItemIDs();
  // The hint keeps its place once cards are selected, only unseen: the bar must not change its
  // rows under the pointer at the first selected card, or the next click lands on another one.
  hint_.set_visible(selecting);
  hint_.set_opacity(selected.empty() ? 1.0 : 0.0);
  // Zero opacity hides the hint only from the eye; this state hides it from assistive technology
  // too.
  gtk_accessible_update_state(GTK_ACCESSIBLE(hint_.gobj()), GTK_ACCESSIBLE_STATE_HIDDEN,
                              selected.empty() ? FALSE : TRUE, -1);
  // The parts below are hidden now and may keep old texts; turning the mode on changes
  // isSelecting, which brings a new refresh.
  if (!selecting) return;

  // Counts the whole selection, including selected items that the current filter does not display.
  count_.set_text(KVNLocalization::text("%lld 件選択中", {static_cast<std::int64_t>(selected.size())}));
  const bool allSelected = allDisplayedSelected(*viewModel_.displayedItems(), selected);
  selectAll_.set_label(text(allSelected ? "すべて解除" : "すべて選択"));
  setQueriedTooltip(
      selectAll_,
      text(allSelected ? "選択をすべて解除します"
                       : "表示中のアイテムをすべて選択します（絞り込み後・表示上限内）"));
  // These act on the selection and need at least one item. The select-all button stays usable,
  // since it is the way to get one.
  for (Gtk::Button* button : {&setReminder_, &removeReminder_, &delete_}) {
    button->set_sensitive(!selected.empty());
  }
}

void SelectionToolbarView::onSelectAll() {
  // Decided on the state of the click, which a change since the last refresh may have moved.
  if (allDisplayedSelected(*viewModel_.displayedItems(), viewModel_.selectedItemIDs())) {
    // Empties the whole selection, not just the displayed part of it.
    viewModel_.setSelectedItemIDs({});
  } else {
    commands_.selectAllDisplayed.emit();
  }
}

}  // namespace kvn
