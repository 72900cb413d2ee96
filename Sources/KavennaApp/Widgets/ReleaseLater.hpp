#pragma once

#include <memory>
#include <utility>

#include <glibmm/main.h>

namespace kvn {

// Lets go of a dialog or window on the next turn of the main loop rather than at once: the
// handlers of the signal that ended it (its response, its close request) are still running on
// it. `owned` is empty afterwards.
template <typename Owned>
void releaseLater(std::unique_ptr<Owned>& owned) {
  if (!owned) return;
  Glib::signal_idle().connect_once([released = std::shared_ptr<Owned>(std::move(owned))] {});
}

}  // namespace kvn
