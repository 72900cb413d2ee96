#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <glib.h>

#include "KVNPlatform/Tasks/Task.hpp"

namespace kvn {

// Bounds a callback-style web-engine call of the scroll video road (a page script, a snapshot):
// the first of the call's result and the end of `limit` wins, the time-out giving none. A page
// that hangs its main thread therefore costs at most `limit` per call and never leaves the
// caller waiting. The timer is not withdrawn when the call answers first; it finds the gate
// completed and does nothing. A cancellation of the awaiting task ends the wait at once with
// CancellationError. Main thread only.
namespace WebKitCallWatchdog {

template <typename T>
using Completion = std::function<void(std::optional<T>)>;

template <typename T>
Task<std::optional<T>> run(std::chrono::milliseconds limit,
                           std::function<void(Completion<T>)> start) {
  using Gate = AsyncCallGate<std::optional<T>>;
  // Named locals rather than temporaries in the co_await expression: GCC 12 destroys such
  // temporaries twice.
  std::function<void(std::shared_ptr<Gate>)> begin = [limit, &start](std::shared_ptr<Gate> gate) {
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(std::max<std::int64_t>(0, limit.count())),
        [](gpointer data) -> gboolean {
          (*static_cast<std::shared_ptr<Gate>*>(data))
              ->resume(Outcome<std::optional<T>>::success(std::nullopt));
          return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<Gate>(gate),
        [](gpointer data) { delete static_cast<std::shared_ptr<Gate>*>(data); });
    start([gate](std::optional<T> result) {
      gate->resume(Outcome<std::optional<T>>::success(std::move(result)));
    });
  };
  auto waiting = awaitCallback<std::optional<T>>(std::move(begin));
  co_return co_await waiting;
}

}  // namespace WebKitCallWatchdog

}  // namespace kvn
