/*
 * Turns image requests from the main thread into cached textures, with the decoding done on worker
 * threads. A request is answered from the cache, joins the load already in flight for its key, or
 * queues a new job. A worker takes the job, decodes and converts its pixels without holding the
 * lock, then posts them back to the main thread, where the texture is made, cached and handed to
 * the waiters. The mutex guards the queue, the in-flight table and the waiter lists, while the
 * cache needs no lock because the main thread alone touches it.
 */
#include "KavennaApp/Thumbnails/CaptureThumbnailService.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "KVNCaptureKit/Images/CaptureImageLoader.hpp"
#include "KVNPlatform/Tasks/BackgroundPriority.hpp"
#include "KVNPlatform/Tasks/Task.hpp"
#include "KavennaApp/Thumbnails/ToolkitTexture.hpp"

namespace kvn {

namespace {

bool isInterested(const CaptureThumbnailService::Interest& interest) {
  return !interest || !interest->isCancelled();
}

}  // namespace

// One load, shared by the queue, the in-flight table, the worker and the posted result. The first
// request sets the key, cost and operation; later ones add just a waiter.
struct CaptureThumbnailService::Job {
  std::string key;
  std::int64_t cost = 0;
  Operation operation;
  struct Waiter {
    Completion completion;
    Interest interest;
  };
  // In the order the requests came; guarded by Shared::mutex.
  std::vector<Waiter> waiters;
};

// What the workers and the results on their way to the main thread share with the service.
struct CaptureThumbnailService::Shared {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::shared_ptr<Job>> queue;
  // The load of each key from its first request until its result reached the main thread.
  std::unordered_map<std::string, std::shared_ptr<Job>> inFlight;
  // Jobs taken from the queue whose decoding and conversion have not ended; guarded by the mutex,
  // as is the stop flag.
  std::int64_t running = 0;
  bool stopping = false;
  // The service, while it lives; read and cleared on the main thread only.
  CaptureThumbnailService* owner = nullptr;

  // True when some request of the job still wants its result. Called under `mutex`.
  static bool anyoneWaits(const Job& job) {
    return std::any_of(job.waiters.begin(), job.waiters.end(),
                       [](const Job::Waiter& waiter) { return isInterested(waiter.interest); });
  }
};

CaptureThumbnailService::CaptureThumbnailService() : CaptureThumbnailService(Limits{}) {}

CaptureThumbnailService::CaptureThumbnailService(Limits limits)
    : cache_(limits.cacheCountLimit, limits.cacheCostLimit), shared_(std::make_shared<Shared>()) {
  shared_->owner = this;
  const int workerCount = std::max(1, limits.maxConcurrentOperationCount);
  for (int i = 0; i < workerCount; ++i) {
    // The thread captures the shared state and not the service, so nothing a worker touches
    // depends on the service's own members.
    workers_.emplace_back(
        [shared = shared_](std::stop_token stopToken) {
          BackgroundPriority::lowerCurrentThread();
          runWorker(shared, stopToken);
        });
  }
}

CaptureThumbnailService::~CaptureThumbnailService() {
  // Results already posted but not yet delivered find no owner and do nothing.
  shared_->owner = nullptr;
  {
    std::lock_guard lock(shared_->mutex);
    // Set under the mutex, so a worker that has just tested its wait condition cannot miss the
    // wake-up below and sleep on through the join.
    shared_->stopping = true;
    shared_->queue.clear();
    shared_->inFlight.clear();
  }
  for (auto& worker : workers_) worker.request_stop();
  shared_->wake.notify_all();
  for (auto& worker : workers_) worker.join();
}

void CaptureThumbnailService::runWorker(const std::shared_ptr<Shared>& shared,
                                        std::stop_token stopToken) {
  while (true) {
    std::shared_ptr<Job> job;
    {
      std::unique_lock lock(shared->mutex);
      shared->wake.wait(lock, [&] { return shared->stopping || !shared->queue.empty(); });
      // Tested before the queue is touched, since the wait also ends on stopping, when the queue
      // may be empty.
      if (shared->stopping) return;
      job = std::move(shared->queue.front());
      shared->queue.pop_front();
      // Nobody wants this image any more (its cards were recycled before its turn): it is
      // dropped undecoded, and a later request starts a fresh load.
      if (!Shared::anyoneWaits(*job)) {
        // Erased under the same lock that found no interest, so no new request can join a job that
        // will never run.
        shared->inFlight.erase(job->key);
        continue;
      }
      ++shared->running;
    }
    std::optional<Bitmap> pixels;
    try {
      pixels = job->operation(stopToken);
      // The conversion touches every pixel, so it is done here and not on the main thread.
      if (pixels && !pixels->isEmpty()) ToolkitTexture::convertToToolkitFormat(*pixels);
    } catch (...) {
      pixels.reset();  // An operation that throws yields no image.
    }
    {
      std::lock_guard lock(shared->mutex);
      --shared->running;
    }
    if (stopToken.stop_requested()) return;
    // Held by shared pointer so that copying the posted callable does not copy the pixels.
    auto result = std::make_shared<std::optional<Bitmap>>(std::move(pixels));
    postToMainContext([shared, job, result] {
      if (shared->owner) shared->owner->finish(job, std::move(*result));
    });
  }
}

void CaptureThumbnailService::finish(const std::shared_ptr<Job>& job,
                                     std::optional<Bitmap> pixels) {
  Glib::RefPtr<Gdk::Texture> texture;
  if (pixels && !pixels->isEmpty()) {
    texture = ToolkitTexture::make(std::move(*pixels));
    // Cached before any completion runs, so a completion that asks for the same key again is
    // normally answered at once.
    cache_.insert(job->key, texture, job->cost);
  }
  std::vector<Job::Waiter> waiters;
  {
    std::lock_guard lock(shared_->mutex);
    // The entry goes only if it still belongs to this job; another load under the same key would
    // stay.
    if (const auto found = shared_->inFlight.find(job->key);
        found != shared_->inFlight.end() && found->second == job) {
      shared_->inFlight.erase(found);
    }
    // The waiters are taken out under the lock but called after it is released: a completion may
    // call loadThumbnail, which locks the same non-recursive mutex.
    waiters.swap(job->waiters);
  }
  // A completion may destroy the service; the rest are then dropped with it.
  const std::shared_ptr<Shared> shared = shared_;
  for (auto& waiter : waiters) {
    if (!shared->owner) return;
    // Asked again for each waiter, because an earlier completion may have cancelled a later one's
    // interest.
    if (!isInterested(waiter.interest)) continue;
    try {
      waiter.completion(LoadedImage{texture});
    } catch (...) {
      // One completion that throws does not keep the remaining waiters from their result.
      detail::logEscapedException("thumbnail completion");
    }
  }
}

void CaptureThumbnailService::loadThumbnail(const std::string& key, std::int64_t estimatedCost,
                                            Operation operation, Completion onLoaded,
                                            Interest interest) {
  if (!isInterested(interest)) return;
  if (auto cached = cache_.find(key)) {
    // Runs before the mutex is taken, so the completion may request further images. The move
    // empties the local copy, not the cache's entry.
    onLoaded(LoadedImage{std::move(*cached)});
    return;
  }
  std::lock_guard lock(shared_->mutex);
  Job::Waiter waiter{std::move(onLoaded), std::move(interest)};
  if (const auto found = shared_->inFlight.find(key); found != shared_->inFlight.end()) {
    // The joining request's own operation and cost are dropped; equal keys must therefore mean
    // equal images.
    found->second->waiters.push_back(std::move(waiter));
    return;
  }
  auto job = std::make_shared<Job>();
  job->key = key;
  job->cost = estimatedCost;
  job->operation = std::move(operation);
  job->waiters.push_back(std::move(waiter));
  // The table and the queue change under one lock, so a worker never sees a queued job that later
  // requests cannot find.
  shared_->inFlight.emplace(key, job);
  shared_->queue.push_back(std::move(job));
  shared_->wake.notify_one();
}

void CaptureThumbnailService::loadCardThumbnail(const std::filesystem::path& path,
                                                std::int64_t maxPixelWidth,
                                                std::int64_t maxPixelHeight,
                                                std::int64_t absoluteMaxLongEdge,
                                                std::string_view cacheVersion, Completion onLoaded,
                                                Interest interest) {
  // The operation runs after this call returns, so it captures copies of the path and sizes. The
  // version view is read only while the key is built here.
  loadThumbnail(
      cacheKey("card", path, {maxPixelWidth, maxPixelHeight, absoluteMaxLongEdge}, cacheVersion),
      cardCost(maxPixelWidth, maxPixelHeight),
      [=](std::stop_token stopToken) {
        return CaptureImageLoader::loadCardThumbnail(path, maxPixelWidth, maxPixelHeight,
                                                     absoluteMaxLongEdge, stopToken);
      },
      std::move(onLoaded), std::move(interest));
}

void CaptureThumbnailService::loadMetadataThumbnail(const std::filesystem::path& path,
                                                    std::int64_t maxPixelSize,
                                                    std::int64_t maximumSourceBytes,
                                                    std::string_view cacheVersion,
                                                    Completion onLoaded, Interest interest) {
  loadThumbnail(
      cacheKey("metadata", path, {maxPixelSize, maximumSourceBytes}, cacheVersion),
      maxPixelSize * maxPixelSize * 4,
      [=](std::stop_token stopToken) -> std::optional<Bitmap> {
        auto loaded = CaptureImageLoader::loadMetadataThumbnail(path, maxPixelSize,
                                                                maximumSourceBytes, stopToken);
        if (!loaded) return std::nullopt;
        return std::move(loaded->image);
      },
      std::move(onLoaded), std::move(interest));
}

std::string CaptureThumbnailService::cacheKey(std::string_view kind,
                                              const std::filesystem::path& path,
                                              std::initializer_list<std::int64_t> parameters,
                                              std::string_view version) {
  // For example, "card", /a/b.png, {640, 360, 3000} and "724608000.0" give
  // "card|/a/b.png|640x360x3000|724608000.0".
  return fmt::format("{}|{}|{}|{}", kind, path.string(), fmt::join(parameters, "x"), version);
}

std::string CaptureThumbnailService::cacheVersion(
    std::chrono::system_clock::time_point capturedAt) {
  // The moment the versions count from: 2001-01-01 00:00:00 UTC.
  constexpr std::chrono::sys_seconds epoch{std::chrono::seconds{978'307'200}};
  const double seconds = std::chrono::duration<double>(capturedAt - epoch).count();
  std::array<char, 64> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), seconds,
                                    std::chars_format::fixed);
  std::string text(buffer.data(), result.ptr);
  // Without a precision, to_chars writes the shortest exact digits, so whole seconds come without
  // a point: 724608000 becomes "724608000.0", while 724608000.5 stays as it is.
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

std::int64_t CaptureThumbnailService::cardCost(std::int64_t maxPixelWidth,
                                               std::int64_t maxPixelHeight) {
  // 640 × 360 gives 921,600; a width of 0 counts as 1, so 0 × 360 gives 1,440 and the cost never
  // falls to zero through an empty side.
  return std::max<std::int64_t>(1, maxPixelWidth) * std::max<std::int64_t>(1, maxPixelHeight) * 4;
}

std::int64_t CaptureThumbnailService::queuedLoadCount() const {
  std::lock_guard lock(shared_->mutex);
  // Jobs nobody wants stay queued until a worker reaches them, so this can be less than the
  // queue's length.
  return std::count_if(shared_->queue.begin(), shared_->queue.end(),
                       [](const auto& job) { return Shared::anyoneWaits(*job); });
}

std::int64_t CaptureThumbnailService::runningLoadCount() const {
  std::lock_guard lock(shared_->mutex);
  // Zero does not mean that all results have arrived: the count falls before the result is posted
  // to the main thread.
  return shared_->running;
}

}  // namespace kvn
