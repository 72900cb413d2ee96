#include "KVNPlatform/Tasks/Task.hpp"

#include <algorithm>
#include <variant>

#include <glib.h>

#include "KVNPlatform/Base/Logger.hpp"

namespace kvn {

namespace detail {

void logEscapedException(std::string_view where) noexcept {
  try {
    try {
      throw;
    } catch (const std::exception& error) {
      Logger("tasks").fault(
          fmt::format("An exception was not handled in {}: {}", where, error.what()));
    } catch (...) {
      Logger("tasks").fault(fmt::format("An unknown exception was not handled in {}", where));
    }
  } catch (...) {
    // Logging itself failed (no memory); there is nothing left to report to.
  }
}

}  // namespace detail

namespace {

// The one place where posted work and timer callbacks enter C++ from GLib: nothing may unwind
// past it into GLib's C frames.
gboolean runPosted(gpointer data) {
  auto* work = static_cast<std::function<void()>*>(data);
  try {
    (*work)();
  } catch (...) {
    detail::logEscapedException("main-loop callback");
  }
  return G_SOURCE_REMOVE;
}

void deletePosted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// Set while the process starts, before main, on its first thread.
const std::thread::id mainThread = std::this_thread::get_id();

}  // namespace

bool isMainThread() { return std::this_thread::get_id() == mainThread; }

void postToMainContext(std::function<void()> work) {
  GSource* source = g_idle_source_new();
  // Default priority: resumptions of waiting tasks are ordinary work of the main loop, not
  // deferred behind redraws and input.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, runPosted, new std::function<void()>(std::move(work)),
                        deletePosted);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

Task<void> sleepFor(std::chrono::nanoseconds duration) {
  // The timer is a GLib source on the main context; it is removed when the sleep ends early.
  struct Timer {
    GSource* source = nullptr;
    ~Timer() {
      if (source) {
        g_source_destroy(source);
        g_source_unref(source);
      }
    }
  };
  auto timer = std::make_shared<Timer>();
  const auto milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
  // The operation is a named object, not a lambda inside the co_await expression: GCC 12
  // destroys a closure temporary of such an expression twice, which would release `timer` once
  // too often.
  std::function<void(std::shared_ptr<AsyncCallGate<std::monostate>>)> start =
      [timer, milliseconds](std::shared_ptr<AsyncCallGate<std::monostate>> gate) {
        timer->source = g_timeout_source_new(
            static_cast<guint>(std::clamp<long long>(milliseconds, 0, G_MAXUINT)));
        auto* callback = new std::function<void()>(
            [gate] { gate->resume(Outcome<std::monostate>::success({})); });
        g_source_set_callback(timer->source, runPosted, callback, deletePosted);
        g_source_attach(timer->source, g_main_context_default());
      };
  auto waiting = awaitCallback<std::monostate>(std::move(start));
  co_await waiting;
}

}  // namespace kvn
