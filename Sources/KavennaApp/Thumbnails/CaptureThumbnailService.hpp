#pragma once

#include <gdkmm/texture.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "KVNCaptureKit/Images/Bitmap.hpp"
#include "KVNPlatform/Tasks/Cancellation.hpp"
#include "KavennaApp/Thumbnails/BoundedLRUCache.hpp"

namespace kvn {

// The application's source of the small images that the library shows many times over: the
// card thumbnails of items and sites (the top of a capture) and the favicons. A view asks for
// an image and receives it through a completion; the service answers from its memory cache at
// once when it can, and otherwise decodes on its own worker threads, at most
// `maxConcurrentOperationCount` images at a time. Requests for an image whose decoding is
// already waiting or running join it instead of starting another, and all of them receive the
// one result, in the order they asked.
//
// The workers only decode: they produce RGBA pixels and hand them to the main thread, which
// makes the texture, stores it in the cache (bounded by an entry count and a total cost, least
// recently used first out) and calls the completions. An absent image (a file the loader refused
// or could not decode) is delivered as such and not cached, so the next request tries again.
// Nothing is removed from the cache explicitly: a new capture gets a new key through the version
// text its callers put into it.
//
// The application owns one service. Every call, and every completion, is on the main thread.
// Destroying the service stops its workers (a running decode is asked to stop through its stop
// token), waits for them and drops the loads still queued; no completion runs after that.
class CaptureThumbnailService {
 public:
  struct LoadedImage {
    // Absent when the loader yielded nothing.
    Glib::RefPtr<Gdk::Texture> image;
  };

  // Receives the result of one request, on the main thread.
  using Completion = std::function<void(LoadedImage)>;
  // Decodes one image on a worker thread: straight-alpha RGBA pixels, or none. Must be
  // thread-safe; it should return early once `stopToken` is triggered.
  using Operation = std::function<std::optional<Bitmap>(std::stop_token stopToken)>;
  // A caller's interest in a result. Once it is cancelled, the completion is not called, and a
  // load still waiting for a worker that no caller is interested in any more is dropped before
  // it is decoded (a grid that recycles a card before its image was started does not make the
  // workers decode it). A load already running goes on and caches its image for a later
  // request. No interest (a null pointer) means interest until the result arrives.
  using Interest = std::shared_ptr<CancellationState>;

  struct Limits {
    // About 109 card images of 640 × 360 fit the cost limit before the count limit matters; 384
    // small favicons fit besides.
    std::int64_t cacheCountLimit = 384;
    std::int64_t cacheCostLimit = 100'663'296;  // 96 MiB
    // Four decodes at a time bound the memory of simultaneous decoding and leave cores to
    // the interface and the capture engine.
    int maxConcurrentOperationCount = 4;
  };

  // A service with an empty cache and its workers started; each limit is raised to at least 1.
  CaptureThumbnailService();
  explicit CaptureThumbnailService(Limits limits);
  ~CaptureThumbnailService();
  CaptureThumbnailService(const CaptureThumbnailService&) = delete;
  CaptureThumbnailService& operator=(const CaptureThumbnailService&) = delete;

  // The top of the capture at `path` (CaptureImageLoader::loadCardThumbnail with the same
  // sizes), under the key "card|path|w x h x edge|version" with the cost of a decoded bitmap of
  // the asked size: max(1, maxPixelWidth) × max(1, maxPixelHeight) × 4. Cards ask 640, 360 and
  // 3,000 with their capture date as the version.
  void loadCardThumbnail(const std::filesystem::path& path, std::int64_t maxPixelWidth,
                         std::int64_t maxPixelHeight, std::int64_t absoluteMaxLongEdge,
                         std::string_view cacheVersion, Completion onLoaded,
                         Interest interest = nullptr);

  // A page image at `path` (CaptureImageLoader::loadMetadataThumbnail; the source sizes are not
  // kept), under the key "metadata|path|size x bytes|version" with the cost
  // maxPixelSize × maxPixelSize × 4. Favicons ask 64 pixels of at most 10,485,760 bytes.
  void loadMetadataThumbnail(const std::filesystem::path& path, std::int64_t maxPixelSize,
                             std::int64_t maximumSourceBytes, std::string_view cacheVersion,
                             Completion onLoaded, Interest interest = nullptr);

  // The general cached load: a cached image is delivered before this returns; otherwise the
  // request joins the load of `key` that is waiting or running, or queues a new one running
  // `operation`. The result is cached with `estimatedCost` when there is an image.
  void loadThumbnail(const std::string& key, std::int64_t estimatedCost, Operation operation,
                     Completion onLoaded, Interest interest = nullptr);

  // kind + "|" + path + "|" + the parameters in decimal joined by "x" + "|" + version.
  static std::string cacheKey(std::string_view kind, const std::filesystem::path& path,
                              std::initializer_list<std::int64_t> parameters,
                              std::string_view version);

  // The version text of images of a capture made at `capturedAt`: the seconds since
  // 2001-01-01 00:00:00 UTC in fixed notation, with at least one decimal ("724608000.0"). A new
  // capture under the same file name gets a new key, so its image is loaded afresh.
  static std::string cacheVersion(std::chrono::system_clock::time_point capturedAt);

  // The cost of a card image of the asked size: max(1, width) × max(1, height) × 4.
  static std::int64_t cardCost(std::int64_t maxPixelWidth, std::int64_t maxPixelHeight);

  // Loads waiting for a worker that a caller is still interested in, loads running now, and
  // the cache's entries and total cost. For tests and benchmarks.
  std::int64_t queuedLoadCount() const;
  std::int64_t runningLoadCount() const;
  std::int64_t cachedImageCount() const { return cache_.count(); }
  std::int64_t cachedCost() const { return cache_.totalCost(); }

 private:
  struct Job;
  struct Shared;

  static void runWorker(const std::shared_ptr<Shared>& shared, std::stop_token stopToken);
  void finish(const std::shared_ptr<Job>& job, std::optional<Bitmap> pixels);

  BoundedLRUCache<Glib::RefPtr<Gdk::Texture>> cache_;
  std::shared_ptr<Shared> shared_;
  std::vector<std::jthread> workers_;
};

}  // namespace kvn
