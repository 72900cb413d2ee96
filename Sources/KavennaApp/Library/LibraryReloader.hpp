#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include "KavennaApp/Library/LibraryDerivedViewCache.hpp"
#include "KavennaApp/Library/LibrarySnapshot.hpp"

namespace kvn {

// Runs full loads of the library on a worker thread, one at a time, and hands each result to
// the main thread. A reload asked for while one runs is coalesced: however many requests come,
// one more load follows the running one, and the running one's result, older than what was asked
// for, is dropped. Made, used and destroyed on the main thread.
class LibraryReloader {
 public:
  // What one full load gave.
  struct Result {
    std::shared_ptr<const LibrarySnapshot> snapshot;
    // What the window derives from the snapshot, worked out with it.
    LibraryDerivedViewCache::Prepared derivedViews;
    // Entries that failed to load, those of a newer format not counted.
    std::int64_t unreadableCount = 0;
    std::int64_t newerSchemaCount = 0;
    std::optional<std::int64_t> newestUnsupportedSchemaVersion;
    bool limitReached = false;
  };
  // The load, run on the worker thread; it should end early when the token asks it to.
  using Load = std::function<Result(std::stop_token)>;
  // Receives each result that is not dropped, on the main thread.
  using Deliver = std::function<void(Result)>;
  // Receives each dropped result, on the main thread, to let go of it where it sees fit.
  using Discard = std::function<void(Result)>;

  LibraryReloader(Load load, Deliver deliver, Discard discard);
  // Asks a running load to stop, waits for it and drops its result.
  ~LibraryReloader();
  LibraryReloader(const LibraryReloader&) = delete;
  LibraryReloader& operator=(const LibraryReloader&) = delete;

  // Starts a load, or, while one runs, makes sure one more follows it.
  void request();
  // The library changed under a running load: its result is dropped and one more load follows.
  // Nothing when no load runs.
  void invalidateRunning();
  // From a load's start until its result is delivered or dropped and no further load is due.
  bool isRunning() const;
  // How many loads have started, dropped ones included.
  std::uint64_t loadsStarted() const;

 private:
  struct State;
  static void start(const std::shared_ptr<State>& state);
  static void finish(const std::shared_ptr<State>& state, Result result);

  std::shared_ptr<State> state_;
};

}  // namespace kvn
