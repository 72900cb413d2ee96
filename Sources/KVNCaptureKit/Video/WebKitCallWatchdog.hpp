#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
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
// caller waiting. The timer is withdrawn when the call answers first: a recording keeps many
// calls going, and every live timer is looked at on each turn of the main loop. A cancellation
// of the awaiting task ends the wait at once with CancellationError. Main thread only.
namespace WebKitCallWatchdog {

template <typename T>
using Completion = std::function<void(std::optional<T>)>;

// A call already under way, whose answer (or time-out) is kept until it is awaited. The limit
// runs from the start of the call, not from the await.
template <typename T>
class Pending {
 public:
  using Gate = AsyncCallGate<std::optional<T>>;

  Pending() = default;

  // Whether a call was started.
  explicit operator bool() const { return state_ != nullptr; }
  bool answered() const { return state_ && state_->answered; }

  // Awaits the answer; at most once per call. The task holds the call's state, so the Pending
  // may go before it is awaited.
  Task<std::optional<T>> answer() const { return awaitAnswer(state_); }

  static Pending start(std::chrono::milliseconds limit, std::function<void(Completion<T>)> call) {
    Pending pending;
    pending.state_ = std::make_shared<State>();
    const std::shared_ptr<State>& state = pending.state_;
    state->timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(std::max<std::int64_t>(0, limit.count())),
        [](gpointer data) -> gboolean {
          State& timedOut = **static_cast<std::shared_ptr<State>*>(data);
          timedOut.timer = 0;
          timedOut.complete(std::nullopt);
          return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<State>(state),
        [](gpointer data) { delete static_cast<std::shared_ptr<State>*>(data); });
    // A call that fails to start fails the await, like one that fails later.
    try {
      call([state](std::optional<T> result) { state->complete(std::move(result)); });
    } catch (...) {
      if (!state->answered) {
        state->answered = true;
        if (state->timer != 0) g_source_remove(std::exchange(state->timer, 0));
        state->gate.resume(Outcome<std::optional<T>>::failure(std::current_exception()));
      }
    }
    return pending;
  }

 private:
  // Main thread only, like the calls' completions.
  struct State {
    Gate gate;
    bool answered = false;
    guint timer = 0;
    void complete(std::optional<T> result) {
      if (answered) return;
      answered = true;
      if (timer != 0) g_source_remove(std::exchange(timer, 0));
      gate.resume(Outcome<std::optional<T>>::success(std::move(result)));
    }
  };

  static Task<std::optional<T>> awaitAnswer(std::shared_ptr<State> state) {
    std::function<void(std::shared_ptr<Gate>)> begin = [state](std::shared_ptr<Gate> waiting) {
      state->gate.install([waiting](Outcome<std::optional<T>> outcome) { waiting->resume(std::move(outcome)); });
    };
    auto waiting = awaitCallback<std::optional<T>>(std::move(begin));
    co_return co_await waiting;
  }

  std::shared_ptr<State> state_;
};

// Starts a call and awaits its answer.
template <typename T>
Task<std::optional<T>> run(std::chrono::milliseconds limit,
                           std::function<void(Completion<T>)> start) {
  // A task already cancelled starts no call.
  auto check = checkCancellation();
  co_await check;
  const Pending<T> pending = Pending<T>::start(limit, std::move(start));
  auto waiting = pending.answer();
  co_return co_await std::move(waiting);
}

}  // namespace WebKitCallWatchdog

}  // namespace kvn
