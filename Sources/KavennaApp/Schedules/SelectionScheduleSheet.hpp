#pragma once

#include <functional>

#include <sigc++/connection.h>

#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/Schedules/ScheduleSheet.hpp"

namespace kvn {

// The sheet that sets one reminder on every item chosen in the selection mode, overwriting the
// reminders they have. Its title counts the chosen items and follows the choice while it is
// open. The view model reports the outcome in its notice and error slots. Main thread only.
class SelectionScheduleSheet : public ScheduleSheet {
 public:
  // The view model must outlive the sheet.
  SelectionScheduleSheet(Gtk::Window* parent, LibraryViewModel& viewModel,
                         std::function<void()> onDismiss);
  ~SelectionScheduleSheet() override;

 private:
  void showTitle();

  LibraryViewModel& viewModel_;
  sigc::connection selectionChanged_;
};

}  // namespace kvn
