#pragma once

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>

#include "KVNPlatform/Tasks/Cancellation.hpp"

namespace kvn {

// Runs `work` on a later turn of the GLib main context of the main thread (the default
// context). Safe from any thread; never runs `work` inline, so a caller holding a lock or in the
// middle of a state change is never re-entered. An exception that escapes `work` is logged and
// dropped: it would otherwise unwind through GLib's C frames and end the process.
void postToMainContext(std::function<void()> work);

// Whether the caller runs on the main thread: the process's first thread, which runs the GLib
// main context and owns every toolkit object.
bool isMainThread();

namespace detail {
// Logs an exception that reached a main-loop boundary with nobody left to receive it; `where`
// names the boundary. Must be called inside a catch block.
void logEscapedException(std::string_view where) noexcept;
}  // namespace detail

// The outcome of an asynchronous operation: a value or an error.
template <typename T>
struct Outcome {
  std::optional<T> value;
  std::exception_ptr error;

  static Outcome success(T v) { return Outcome{std::move(v), nullptr}; }
  static Outcome failure(std::exception_ptr e) { return Outcome{std::nullopt, std::move(e)}; }

  T take() {
    if (error) std::rethrow_exception(error);
    return std::move(*value);
  }
};

template <>
struct Outcome<void> {
  bool completed = false;
  std::exception_ptr error;

  static Outcome success() { return Outcome{true, nullptr}; }
  static Outcome failure(std::exception_ptr e) { return Outcome{false, std::move(e)}; }

  void take() {
    if (error) std::rethrow_exception(error);
  }
};

template <typename T>
class Task;

namespace detail {

struct TaskPromiseBase {
  std::coroutine_handle<> continuation;
  std::shared_ptr<CancellationState> cancellation = CancellationState::make();
  std::exception_ptr error;
  // Set when the task was started detached: called with the finished promise, after which the
  // frame destroys itself.
  std::function<void()> detachedCompletion;

  std::suspend_always initial_suspend() noexcept { return {}; }

  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    template <typename Promise>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> handle) noexcept {
      auto& promise = handle.promise();
      if (promise.continuation) return promise.continuation;
      if (promise.detachedCompletion) {
        auto completion = std::move(promise.detachedCompletion);
        // The completion runs inside this noexcept step, where an escaping exception would
        // terminate the process; the task's own failure already reached it as its outcome.
        try {
          completion();
        } catch (...) {
          logEscapedException("detached task completion");
        }
        handle.destroy();
      }
      return std::noop_coroutine();
    }
    void await_resume() noexcept {}
  };
  FinalAwaiter final_suspend() noexcept { return {}; }
  void unhandled_exception() noexcept { error = std::current_exception(); }
};

template <typename T>
struct TaskPromise : TaskPromiseBase {
  std::optional<T> value;
  Task<T> get_return_object();
  template <typename U>
  void return_value(U&& v) {
    value.emplace(std::forward<U>(v));
  }
  // The value is moved as the optional that holds it: GCC 12 cannot follow that a task which
  // ended without an error returned a value, and warns of an uninitialised read where the value
  // itself is taken out of the optional and moved through the variant types it may hold.
  Outcome<T> outcome() {
    if (error) return Outcome<T>::failure(error);
    return Outcome<T>{std::move(value), nullptr};
  }
};

template <>
struct TaskPromise<void> : TaskPromiseBase {
  Task<void> get_return_object();
  void return_void() {}
  Outcome<void> outcome() {
    if (error) return Outcome<void>::failure(error);
    return Outcome<void>::success();
  }
};

// Awaiting a task from another task: starts it as a child sharing the parent's cancellation.
template <typename T>
struct TaskAwaiter {
  std::coroutine_handle<TaskPromise<T>> child;
  bool await_ready() const noexcept { return !child || child.done(); }
  template <typename ParentPromise>
  std::coroutine_handle<> await_suspend(std::coroutine_handle<ParentPromise> parent) noexcept {
    child.promise().continuation = parent;
    child.promise().cancellation = parent.promise().cancellation;
    return child;
  }
  T await_resume() { return child.promise().outcome().take(); }
};

}  // namespace detail

// A lazily started coroutine that runs on the main thread's GLib main context.
//
// - `co_await task` inside another Task starts it as a child: it shares the awaiting task's
//   cancellation, and the awaiting task resumes when it finishes (its error is rethrown).
// - `task.start(done)` starts it detached from plain code; `done` receives the outcome on the
//   main thread, and the returned state cancels it.
//
// Completions from the web engine, timers and worker threads resume tasks through
// postToMainContext, so a task's code always runs on the main thread.
template <typename T>
class [[nodiscard]] Task {
 public:
  using promise_type = detail::TaskPromise<T>;
  using Handle = std::coroutine_handle<promise_type>;

  Task() = default;
  explicit Task(Handle handle) : handle_(handle) {}
  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      if (handle_) handle_.destroy();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() {
    if (handle_) handle_.destroy();
  }

  auto operator co_await() && noexcept { return detail::TaskAwaiter<T>{handle_}; }

  // Starts the task detached. `done` runs on the main thread with the outcome. The returned
  // state cancels the task (and the children it awaits).
  std::shared_ptr<CancellationState> start(std::function<void(Outcome<T>)> done,
                                           std::shared_ptr<CancellationState> cancellation = {}) && {
    Handle handle = std::exchange(handle_, {});
    auto& promise = handle.promise();
    if (cancellation) promise.cancellation = std::move(cancellation);
    auto state = promise.cancellation;
    promise.detachedCompletion = [handle, done = std::move(done)]() mutable {
      if (done) done(handle.promise().outcome());
    };
    handle.resume();
    return state;
  }

 private:
  Handle handle_;
};

namespace detail {
template <typename T>
Task<T> TaskPromise<T>::get_return_object() {
  return Task<T>(std::coroutine_handle<TaskPromise<T>>::from_promise(*this));
}
inline Task<void> TaskPromise<void>::get_return_object() {
  return Task<void>(std::coroutine_handle<TaskPromise<void>>::from_promise(*this));
}
}  // namespace detail

namespace detail {

struct CurrentCancellationAwaiter {
  std::shared_ptr<CancellationState> state;
  bool await_ready() const noexcept { return false; }
  template <typename Promise>
  bool await_suspend(std::coroutine_handle<Promise> handle) noexcept {
    state = handle.promise().cancellation;
    return false;
  }
  std::shared_ptr<CancellationState> await_resume() { return std::move(state); }
};

struct CheckCancellationAwaiter {
  bool cancelled = false;
  bool await_ready() const noexcept { return false; }
  template <typename Promise>
  bool await_suspend(std::coroutine_handle<Promise> handle) noexcept {
    cancelled = handle.promise().cancellation->isCancelled();
    return false;
  }
  void await_resume() const {
    if (cancelled) throw CancellationError();
  }
};

}  // namespace detail

// `co_await currentCancellation()` gives the running task's cancellation state.
inline detail::CurrentCancellationAwaiter currentCancellation() { return {}; }

// `co_await checkCancellation()` throws CancellationError when the running task is cancelled.
inline detail::CheckCancellationAwaiter checkCancellation() { return {}; }

// Joins a completion and a cancellation (or any number of competing outcomes) into exactly one
// resumption of the waiting task with the first outcome that arrives; later ones are dropped.
// An outcome that arrives before the waiting side registered is kept and handed over when it
// does. The waiting side is resumed on the main context, never while the lock is held.
template <typename T>
class AsyncCallGate {
 public:
  using Continuation = std::function<void(Outcome<T>)>;

  // Registers the waiting side. Called once per gate.
  void install(Continuation continuation) {
    std::optional<Outcome<T>> pending;
    {
      std::lock_guard lock(mutex_);
      if (pendingOutcome_) {
        pending = std::move(pendingOutcome_);
        pendingOutcome_.reset();
        completed_ = true;
      } else if (!completed_) {
        continuation_ = std::move(continuation);
      }
    }
    if (pending) continuation(std::move(*pending));
  }

  // Delivers an outcome; any number of times, from any thread. Only the first counts.
  void resume(Outcome<T> outcome) {
    Continuation continuation;
    {
      std::lock_guard lock(mutex_);
      if (completed_) return;
      if (!continuation_) {
        if (!pendingOutcome_) pendingOutcome_ = std::move(outcome);
        return;
      }
      continuation = std::move(continuation_);
      continuation_ = nullptr;
      completed_ = true;
    }
    continuation(std::move(outcome));
  }

  bool isCompleted() const {
    std::lock_guard lock(mutex_);
    return completed_;
  }

 private:
  mutable std::mutex mutex_;
  Continuation continuation_;
  std::optional<Outcome<T>> pendingOutcome_;
  bool completed_ = false;
};

namespace detail {

template <typename T>
struct CallbackAwaiter {
  std::function<void(std::shared_ptr<AsyncCallGate<T>>)> start;
  bool startWhenCancelled = false;
  bool cancellationEndsWait = true;
  std::shared_ptr<AsyncCallGate<T>> gate = std::make_shared<AsyncCallGate<T>>();
  std::optional<Outcome<T>> outcome{};
  CancellationRegistration registration{};

  bool await_ready() const noexcept { return false; }
  template <typename Promise>
  void await_suspend(std::coroutine_handle<Promise> handle) {
    auto cancellation = handle.promise().cancellation;
    gate->install([this, handle](Outcome<T> result) {
      postToMainContext([this, handle, result = std::move(result)]() mutable {
        outcome = std::move(result);
        handle.resume();
      });
    });
    if (cancellationEndsWait) {
      std::weak_ptr<AsyncCallGate<T>> weakGate = gate;
      registration = CancellationRegistration(cancellation, [weakGate] {
        if (auto g = weakGate.lock()) {
          g->resume(Outcome<T>::failure(std::make_exception_ptr(CancellationError())));
        }
      });
    }
    if (!cancellation->isCancelled() || startWhenCancelled) {
      // An operation that fails to start fails the await, like one that fails later.
      try {
        start(gate);
      } catch (...) {
        gate->resume(Outcome<T>::failure(std::current_exception()));
      }
    } else if (!cancellationEndsWait) {
      gate->resume(Outcome<T>::failure(std::make_exception_ptr(CancellationError())));
    }
  }
  T await_resume() {
    registration.reset();
    return outcome->take();
  }
};

}  // namespace detail

// Awaits a callback-based operation. `start(gate)` begins the operation, whose completion
// calls gate->resume(...) from any thread. A cancellation of the awaiting task resumes it with
// CancellationError at once and drops the operation's later outcome. When the task is already
// cancelled, the operation is not started unless `startWhenCancelled` is true (clean-up calls
// that must still reach their target); the await then ends with CancellationError.
// With `cancellationEndsWait` false a cancellation does not end the wait: the operation's own
// outcome is awaited whatever happens (work that must not be abandoned half-way).
template <typename T>
detail::CallbackAwaiter<T> awaitCallback(std::function<void(std::shared_ptr<AsyncCallGate<T>>)> start,
                                         bool startWhenCancelled = false,
                                         bool cancellationEndsWait = true) {
  return detail::CallbackAwaiter<T>{std::move(start), startWhenCancelled, cancellationEndsWait};
}

// Suspends the running task for `duration` on the main context. Throws CancellationError when
// the task is cancelled before or during the wait.
Task<void> sleepFor(std::chrono::nanoseconds duration);

// Runs `work` on a worker thread and resumes the task with its result on the main thread. The
// worker receives the task's cancellation state to check; the await always waits for the
// worker's result, so nothing the worker touches outlives the await.
template <typename T>
Task<T> runOnWorker(std::function<T(const CancellationState&)> work) {
  auto cancellation = co_await currentCancellation();
  // The operation is a named local rather than a temporary inside the co_await expression:
  // GCC 12 destroys such temporaries twice, which frees what `work` captured twice.
  std::function<void(std::shared_ptr<AsyncCallGate<T>>)> start =
      [work = std::move(work), cancellation](std::shared_ptr<AsyncCallGate<T>> gate) mutable {
        std::thread([work = std::move(work), cancellation, gate] {
          try {
            if constexpr (std::is_void_v<T>) {
              work(*cancellation);
              gate->resume(Outcome<T>::success());
            } else {
              gate->resume(Outcome<T>::success(work(*cancellation)));
            }
          } catch (...) {
            gate->resume(Outcome<T>::failure(std::current_exception()));
          }
        }).detach();
      };
  auto waiting = awaitCallback<T>(std::move(start), /*startWhenCancelled=*/true,
                                 /*cancellationEndsWait=*/false);
  co_return co_await waiting;
}

}  // namespace kvn
