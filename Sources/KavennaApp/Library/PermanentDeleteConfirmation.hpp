#pragma once

#include <cstddef>
#include <string>

namespace kvn {

// The texts of the second delete question, asked when the Trash refused items the user chose to
// delete: removing them instead cannot be undone, so the user decides again. The main window
// shows it while the view model's `pendingPermanentDeleteItemIDs` is set; the confirming button
// calls `confirmPendingPermanentDelete()`, the cancelling one sets the pending list to none.
struct PermanentDeleteConfirmation {
  std::string title;
  std::string message;
  // The destructive button and the cancelling one.
  std::string confirmLabel;
  std::string cancelLabel;

  // The question for `count` items, in the display language.
  static PermanentDeleteConfirmation forItemCount(std::size_t count);
};

}  // namespace kvn
