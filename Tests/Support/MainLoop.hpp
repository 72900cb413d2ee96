#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <glib.h>

#include "KVNPlatform/Tasks/Task.hpp"

namespace kvn::test {

// The default bounds below are generous for a loaded two-core machine: they end only a test that
// hangs.
//
// Runs the default main context until `task` finishes or `timeout` passes; the outcome, or none
// on time-out (the task is then cancelled and the context run until it winds down).
template <typename T>
std::optional<Outcome<T>> runUntilDone(Task<T>&& task,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  std::optional<Outcome<T>> result;
  auto cancellation = std::move(task).start([&result](Outcome<T> outcome) {
    result = std::move(outcome);
  });
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!result && std::chrono::steady_clock::now() < deadline) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(500);
  }
  if (result) return result;
  cancellation->cancel();
  const auto grace = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!result && std::chrono::steady_clock::now() < grace) g_main_context_iteration(nullptr, FALSE);
  return std::nullopt;
}

// Runs the default main context for `duration`, dispatching whatever is due.
inline void runFor(std::chrono::milliseconds duration) {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(500);
  }
}

// Runs the default main context until `condition` holds or `timeout` passes; whether it held.
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return true;
}

// Runs what is queued on the default main context now, without waiting for more.
inline void drainMainContext() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

}  // namespace kvn::test
