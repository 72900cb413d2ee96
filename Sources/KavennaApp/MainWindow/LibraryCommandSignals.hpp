#pragma once

#include <string>

#include <sigc++/signal.h>

namespace kvn {

// The library commands that the library window's views ask for and that the view model carries
// out. The views announce them here; the application connects each to the view model's
// operation of the same name (and the bulk reminder request to the sheet that edits the
// selection's reminder). Nothing happens for a command nobody is connected to. Main thread only.
struct LibraryCommandSignals {
  // The selection toolbar's mode button: selection mode on, or off with the selection emptied.
  sigc::signal<void()> toggleSelectionMode;
  // A click on a card in selection mode: the item joins the selection or leaves it.
  sigc::signal<void(const std::string&)> toggleItemSelection;
  // "すべて選択": the first 300 displayed items become the selection.
  sigc::signal<void()> selectAllDisplayed;
  // "リマインダーを設定…": the sheet that sets one reminder on every selected item.
  sigc::signal<void()> showBulkSchedule;
  // "リマインダーを解除": the reminders of the selected items are removed.
  sigc::signal<void()> bulkRemoveSchedule;
  // "削除" in the delete confirmation: the items awaiting deletion go to the Trash.
  sigc::signal<void()> confirmPendingDelete;
  // "フォルダを選ぶ…" of the first-use empty state: an earlier library folder is chosen.
  sigc::signal<void()> chooseLegacyLibraryFolder;
  // "差分" of a site card: the difference window of the site with that domain.
  sigc::signal<void(const std::string&)> showSiteDifferences;
};

}  // namespace kvn
