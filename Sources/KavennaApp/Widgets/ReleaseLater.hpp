#pragma once

#include <memory>
#include <utility>

#include <glibmm/main.h>

namespace kvn {

// Runs `work` on the next turn of the main loop, once the handlers of the signal now running
// are done: what closes or lets go of a window or dialog from inside one of its own signals.
// The turn comes after the input events already waiting, and before resizing and redrawing:
// - The default idle priority lies below redrawing, so beside a window whose frames are always
//   due (a page that animates) an idle turn would not come for as long as that window draws.
// - At the priority of events the work can run between the toolkit reading a window's events
//   and handling them; a window destroyed there has the toolkit call into the freed window.
inline void afterThisSignal(const sigc::slot<void()>& work) {
  Glib::signal_idle().connect_once(work, Glib::PRIORITY_HIGH_IDLE);
}

// Lets go of a dialog or window after the signal that ended it (its response, its close
// request), whose handlers are still running on it. `owned` is empty afterwards.
template <typename Owned>
void releaseLater(std::unique_ptr<Owned>& owned) {
  if (!owned) return;
  afterThisSignal([released = std::shared_ptr<Owned>(std::move(owned))] {});
}

// The same for a shared owner, such as a native file chooser's reference.
template <typename Owned>
void releaseLater(std::shared_ptr<Owned>& owned) {
  if (!owned) return;
  afterThisSignal([released = std::move(owned)] {});
}

}  // namespace kvn
