#include "KavennaApp/MainWindow/CoalescedRefresh.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <glibmm/main.h>

namespace kvn {

namespace {

// Above the toolkit's layout and drawing (GDK_PRIORITY_REDRAW is G_PRIORITY_HIGH_IDLE + 20), so
// the frame that follows a change already shows it.
constexpr int refreshPriority = Glib::PRIORITY_HIGH_IDLE;

}  // namespace

CoalescedRefresh::CoalescedRefresh(std::function<void()> refresh) : refresh_(std::move(refresh)) {}

CoalescedRefresh::~CoalescedRefresh() {
  if (scheduled_) source_.disconnect();
}

void CoalescedRefresh::schedule() {
  if (scheduled_) return;
  scheduled_ = true;
  source_ = Glib::signal_idle().connect(
      [this] {
        // Cleared first: a refresh that changes state again asks for the next turn.
        scheduled_ = false;
        refresh_();
        return false;
      },
      refreshPriority);
}

sigc::connection CoalescedRefresh::scheduleOnChangesOf(
    LibraryViewModel& viewModel, std::initializer_list<LibraryViewModel::Property> properties) {
  return viewModel.signalPropertyChanged().connect(
      [this, watched = std::vector<LibraryViewModel::Property>(properties)](
          LibraryViewModel::Property property) {
        if (std::find(watched.begin(), watched.end(), property) != watched.end()) schedule();
      });
}

}  // namespace kvn
