/*
 * Fills the shared reminder frame for the chosen items: the base class runs the pickers and the
 * apply button, and the code here supplies the bulk command and a title that follows the
 * selection.
 */
#include "KavennaApp/Schedules/SelectionScheduleSheet.hpp"

#include <utility>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"

namespace kvn {

SelectionScheduleSheet::SelectionScheduleSheet(Gtk::Window* parent, LibraryViewModel& viewModel,
                                               std::function<void()> onDismiss)
    : ScheduleSheet(
          parent,
          KVNLocalization::text(
              "選択中のアイテムへ、選んだ周期で撮影リマインダーをまとめて設定します。既にリマインダーがあるアイテムは新しい設定で上書きします。"),
          KVNLocalization::text("一括設定"),
          [&viewModel](const std::string& rule, std::function<void()> ended) {
            // Captures the view model and not the sheet, so the command can outlive the window;
            // the counts are dropped and just the end is passed on.
            viewModel.bulkSetSchedule(
                rule, [ended = std::move(ended)](LibraryViewModel::ReminderCounts) { ended(); });
          },
          std::move(onDismiss)),
      viewModel_(viewModel) {
  selectionChanged_ =
      viewModel_.signalPropertyChanged().connect([this](LibraryViewModel::Property property) {
        if (property == LibraryViewModel::Property::selectedItemIDs) showTitle();
      });
  showTitle();
}

// The view model outlives the sheet and its signal holds a handler with a bare `this`.
SelectionScheduleSheet::~SelectionScheduleSheet() { selectionChanged_.disconnect(); }

void SelectionScheduleSheet::showTitle() {
  setTitleText(KVNLocalization::text(
      "リマインダーを一括設定 — %lld 件",
      {static_cast<std::int64_t>(viewModel_.selectedItemIDs().size())}));
}

}  // namespace kvn
