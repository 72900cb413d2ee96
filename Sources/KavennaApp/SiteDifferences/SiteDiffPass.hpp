#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "KavennaApp/Library/LibraryItemList.hpp"
#include "KavennaApp/SiteDifferences/SiteDiffComputation.hpp"

namespace kvn {

// One run of the site comparison on a worker thread of its own, from the library's items to the
// ranked list. The worker gets plain values only: the loaded records (shared and never changed),
// the site's domain, the library folder's path and the measure; it never touches the toolkit,
// the view model or its store. It chooses the site's pages (SiteDiffSelection), reports how many
// it will compare, compares them a few at a time (SiteDiffComputation::defaultWorkerCount), and
// reports the outcome. Both reports come back on the main thread, and only while the pass is
// still held and not stopped: a pass that goes (its window closed) stops the workers at their
// next check, inside a decode as well, and their late reports are dropped. Main thread only.
class SiteDiffPass {
 public:
  struct Input {
    LibraryItemList items;
    std::string domain;
    // The library folder, in which the worker resolves the image paths as the store does.
    std::filesystem::path libraryURL;
    SiteDiffComputation::Measure measure;
  };
  struct Reports {
    // The pages were chosen: how many are compared, and how many of the site's were left out.
    std::function<void(std::size_t pairCount, std::int64_t skippedCount)> selected;
    std::function<void(SiteDiffOutcome)> finished;
  };

  // Starts the worker at once.
  SiteDiffPass(Input input, Reports reports);
  // Stops the worker.
  ~SiteDiffPass();
  SiteDiffPass(const SiteDiffPass&) = delete;
  SiteDiffPass& operator=(const SiteDiffPass&) = delete;

  // Asks the worker to stop; no report arrives any more.
  void stop();
  // The outcome has not arrived and the pass was not stopped.
  bool isRunning() const { return running_; }

 private:
  // What the worker's reports reach on the main thread while the pass lives.
  struct Receiver {
    SiteDiffPass* pass;
  };
  void deliverSelection(std::size_t pairCount, std::int64_t skippedCount);
  void deliverOutcome(SiteDiffOutcome outcome);

  Reports reports_;
  std::stop_source stop_;
  bool running_ = true;
  std::shared_ptr<Receiver> receiver_;
};

}  // namespace kvn
