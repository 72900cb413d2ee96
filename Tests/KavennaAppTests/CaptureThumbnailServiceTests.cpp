#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AppTestSupport.hpp"
#include "KavennaApp/Thumbnails/BoundedLRUCache.hpp"
#include "KavennaApp/Thumbnails/CaptureThumbnailService.hpp"
#include "Support/FixtureImage.hpp"
#include "Support/MainLoop.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace kvn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using LoadedImage = CaptureThumbnailService::LoadedImage;

// A small opaque bitmap of one colour, as an operation's result.
std::optional<Bitmap> pixels(std::uint8_t red) {
  auto bitmap = *Bitmap::make(4, 3, 48);
  for (std::size_t i = 0; i < bitmap.byteCount(); i += 4) bitmap.data()[i] = red;
  return bitmap;
}

// An operation that waits until the test opens its gate, and counts its runs.
class GatedOperation {
 public:
  CaptureThumbnailService::Operation operation(std::optional<Bitmap> result) {
    return [this, result](std::stop_token stopToken) -> std::optional<Bitmap> {
      ++runs;
      started = true;
      while (!open && !stopToken.stop_requested()) std::this_thread::sleep_for(1ms);
      return result;
    };
  }
  std::atomic<int> runs = 0;
  std::atomic<bool> started = false;
  std::atomic<bool> open = false;
};

class CaptureThumbnailServiceTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { test::initGtk(); }
  void TearDown() override { test::drainMainContext(); }
};

TEST_F(CaptureThumbnailServiceTest, KeysAndCostsFollowTheirRules) {
  EXPECT_EQ(CaptureThumbnailService::cacheKey("card", "/lib/a/thumb-card.png", {640, 360, 3000},
                                              "42"),
            "card|/lib/a/thumb-card.png|640x360x3000|42");
  EXPECT_EQ(CaptureThumbnailService::cacheKey("metadata", "/lib/a/favicon.ico", {64, 10485760},
                                              "7.5"),
            "metadata|/lib/a/favicon.ico|64x10485760|7.5");
  EXPECT_EQ(CaptureThumbnailService::cacheKey("x", "/p", {}, "v"), "x|/p||v");
  struct Case {
    std::int64_t width, height, cost;
  };
  const Case cases[] = {{640, 360, 921'600}, {640, 0, 2'560}, {0, -5, 4}};
  for (const auto& c : cases) {
    EXPECT_EQ(CaptureThumbnailService::cardCost(c.width, c.height), c.cost);
  }
}

TEST_F(CaptureThumbnailServiceTest, RequestsOfOneKeyShareOneDecodeAndResumeInTheirOrder) {
  CaptureThumbnailService service;
  GatedOperation gate;
  std::vector<std::string> order;
  std::vector<Glib::RefPtr<Gdk::Texture>> images;
  const std::thread::id mainThread = std::this_thread::get_id();
  for (const char* name : {"first", "second", "third"}) {
    service.loadThumbnail("k", 48, gate.operation(pixels(10)), [&, name](LoadedImage loaded) {
      EXPECT_EQ(std::this_thread::get_id(), mainThread);
      order.push_back(name);
      images.push_back(loaded.image);
    });
  }
  ASSERT_TRUE(test::waitUntil([&] { return gate.started.load(); }));
  gate.open = true;
  ASSERT_TRUE(test::waitUntil([&] { return order.size() == 3; }));
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_EQ(gate.runs, 1);
  ASSERT_TRUE(images[0]);
  EXPECT_EQ(images[0]->get_width(), 4);
  EXPECT_EQ(images[1], images[0]);
  EXPECT_EQ(images[2], images[0]);
  EXPECT_EQ(service.cachedImageCount(), 1);
  EXPECT_EQ(service.cachedCost(), 48);

  // A later request is answered from the cache before the call returns.
  Glib::RefPtr<Gdk::Texture> cached;
  service.loadThumbnail("k", 48, gate.operation(pixels(20)),
                        [&](LoadedImage loaded) { cached = loaded.image; });
  EXPECT_EQ(cached, images[0]);
  EXPECT_EQ(gate.runs, 1);
}

TEST_F(CaptureThumbnailServiceTest, AnAbsentImageReachesEveryWaiterAndIsTriedAgain) {
  CaptureThumbnailService service;
  GatedOperation gate;
  int delivered = 0;
  for (int i = 0; i < 2; ++i) {
    service.loadThumbnail("missing", 48, gate.operation(std::nullopt), [&](LoadedImage loaded) {
      EXPECT_FALSE(loaded.image);
      ++delivered;
    });
  }
  gate.open = true;
  ASSERT_TRUE(test::waitUntil([&] { return delivered == 2; }));
  EXPECT_EQ(gate.runs, 1);
  EXPECT_EQ(service.cachedImageCount(), 0);
  service.loadThumbnail("missing", 48, gate.operation(std::nullopt),
                        [&](LoadedImage) { ++delivered; });
  ASSERT_TRUE(test::waitUntil([&] { return delivered == 3; }));
  EXPECT_EQ(gate.runs, 2);
}

TEST_F(CaptureThumbnailServiceTest, TexturesShowTheBitmapsColoursWithTheirAlpha) {
  // Straight RGBA in: one half-transparent pixel, one opaque, one fully transparent.
  auto bitmap = *Bitmap::make(3, 1, 12);
  const std::uint8_t straight[] = {200, 100, 50, 128, 10, 20, 30, 255, 90, 90, 90, 0};
  std::copy(std::begin(straight), std::end(straight), bitmap.data());
  CaptureThumbnailService service;
  Glib::RefPtr<Gdk::Texture> image;
  service.loadThumbnail(
      "colours", 12, [&bitmap](std::stop_token) { return std::optional<Bitmap>(bitmap); },
      [&](LoadedImage loaded) { image = loaded.image; });
  ASSERT_TRUE(test::waitUntil([&] { return static_cast<bool>(image); }));

  // What the toolkit reads back is its own premultiplied BGRA.
  std::vector<std::uint8_t> read(12);
  image->download(read.data(), 12);
  EXPECT_EQ(read, (std::vector<std::uint8_t>{25, 50, 100, 128, 30, 20, 10, 255, 0, 0, 0, 0}));
}

TEST_F(CaptureThumbnailServiceTest, CardsOfRealFilesAreKeyedByTheirVersion) {
  test::TemporaryDirectory folder;
  const fs::path capture = folder / "capture.png";
  {
    const auto png = test::FixtureImage::pagePNG({.width = 1280, .height = 2400});
    std::ofstream(capture, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }
  CaptureThumbnailService service;
  std::vector<Glib::RefPtr<Gdk::Texture>> images;
  const auto load = [&](const fs::path& path, const char* version) {
    const auto before = images.size();
    service.loadCardThumbnail(path, 640, 360, 3000, version,
                              [&](LoadedImage loaded) { images.push_back(loaded.image); });
    ASSERT_TRUE(test::waitUntil([&] { return images.size() == before + 1; }));
  };
  load(capture, "1");
  load(capture, "2");
  load(capture, "1");
  load(folder / "missing.png", "1");
  ASSERT_TRUE(images[0]);
  EXPECT_EQ(images[0]->get_width(), 640);
  EXPECT_EQ(images[0]->get_height(), 360);
  EXPECT_NE(images[1], images[0]);  // a new version is decoded afresh
  EXPECT_EQ(images[2], images[0]);  // the old entry stays until evicted
  EXPECT_FALSE(images[3]);
  EXPECT_EQ(service.cachedImageCount(), 2);
  EXPECT_EQ(service.cachedCost(), 2 * 921'600);
}

TEST_F(CaptureThumbnailServiceTest, AQueuedLoadThatNobodyWantsAnyMoreIsNotDecoded) {
  CaptureThumbnailService service({.maxConcurrentOperationCount = 1});
  GatedOperation busy, recycled, shared;
  std::vector<std::string> delivered;
  service.loadThumbnail("busy", 48, busy.operation(pixels(1)),
                        [&](LoadedImage) { delivered.push_back("busy"); });
  ASSERT_TRUE(test::waitUntil([&] { return busy.started.load(); }));
  // Queued behind it: one load whose only card is recycled, and one whose first card is
  // recycled while a second card still waits for it.
  auto recycledCard = CancellationState::make();
  service.loadThumbnail("recycled", 48, recycled.operation(pixels(2)),
                        [&](LoadedImage) { delivered.push_back("recycled"); }, recycledCard);
  auto firstCard = CancellationState::make();
  service.loadThumbnail("shared", 48, shared.operation(pixels(3)),
                        [&](LoadedImage) { delivered.push_back("shared first"); }, firstCard);
  service.loadThumbnail("shared", 48, shared.operation(pixels(3)),
                        [&](LoadedImage) { delivered.push_back("shared second"); },
                        CancellationState::make());
  EXPECT_EQ(service.queuedLoadCount(), 2);
  recycledCard->cancel();
  firstCard->cancel();
  EXPECT_EQ(service.queuedLoadCount(), 1);
  recycled.open = shared.open = busy.open = true;
  ASSERT_TRUE(test::waitUntil([&] { return delivered.size() == 2; }));
  test::runFor(50ms);
  EXPECT_EQ(delivered, (std::vector<std::string>{"busy", "shared second"}));
  EXPECT_EQ(recycled.runs, 0);
  EXPECT_EQ(shared.runs, 1);
  // A cancelled interest asks for nothing at all.
  service.loadThumbnail("busy", 48, busy.operation(pixels(1)),
                        [&](LoadedImage) { delivered.push_back("late"); }, recycledCard);
  EXPECT_EQ(delivered.size(), 2u);
}

TEST_F(CaptureThumbnailServiceTest, DestructionStopsTheWorkersAndCallsNothingMore) {
  int delivered = 0;
  GatedOperation running, queued, finished;
  {
    auto service = std::make_unique<CaptureThumbnailService>(
        CaptureThumbnailService::Limits{.maxConcurrentOperationCount = 2});
    // One load finishes and posts its result to the main loop, which has not run it yet.
    finished.open = true;
    service->loadThumbnail("finished", 48, finished.operation(pixels(1)),
                           [&](LoadedImage) { ++delivered; });
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (service->runningLoadCount() > 0 || finished.runs == 0) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline);
      std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(20ms);  // the worker hands the result to the main loop
    // One runs until it is stopped, others wait for a worker.
    service->loadThumbnail("running", 48, running.operation(pixels(2)),
                           [&](LoadedImage) { ++delivered; });
    while (!running.started) std::this_thread::sleep_for(1ms);
    for (const char* key : {"queued 1", "queued 2", "queued 3"}) {
      service->loadThumbnail(key, 48, queued.operation(pixels(3)), [&](LoadedImage) { ++delivered; });
    }
    // The running load is stopped rather than waited for: it would never end by itself.
    service.reset();
  }
  test::runFor(100ms);
  EXPECT_EQ(delivered, 0);
  EXPECT_EQ(running.runs, 1);
  EXPECT_LE(queued.runs, 1);  // the second worker may have taken one before the end
}

TEST_F(CaptureThumbnailServiceTest, ACompletionMayDestroyTheService) {
  auto service = std::make_unique<CaptureThumbnailService>();
  GatedOperation gate;
  gate.open = true;
  int delivered = 0;
  for (int i = 0; i < 3; ++i) {
    service->loadThumbnail("k", 48, gate.operation(pixels(1)), [&](LoadedImage) {
      ++delivered;
      service.reset();
    });
  }
  ASSERT_TRUE(test::waitUntil([&] { return !service; }));
  test::runFor(50ms);
  EXPECT_EQ(delivered, 1);
}

TEST(BoundedLRUCache, DropsTheLeastRecentlyUsedEntriesBeyondCountOrCost) {
  struct Case {
    const char* name;
    std::int64_t countLimit, costLimit;
    std::vector<std::pair<std::string, std::int64_t>> inserts;  // key, cost
    std::vector<std::string> touched;  // looked up before the third insert
    std::vector<std::string> kept;
    std::int64_t totalCost;
  };
  const Case cases[] = {
      {"count", 2, 100, {{"a", 1}, {"b", 1}, {"c", 1}}, {}, {"b", "c"}, 2},
      {"count, with a look-up", 2, 100, {{"a", 1}, {"b", 1}, {"c", 1}}, {"a"}, {"a", "c"}, 2},
      {"cost", 10, 10, {{"a", 4}, {"b", 4}, {"c", 4}}, {}, {"b", "c"}, 8},
      {"an entry above the cost stays alone", 10, 10, {{"a", 4}, {"b", 4}, {"c", 40}}, {}, {"c"}, 40},
      {"a key stored again replaces its entry", 2, 100, {{"a", 1}, {"b", 1}, {"a", 5}}, {},
       {"a", "b"}, 6},
      {"limits below 1 are 1", 0, 0, {{"a", 1}, {"b", 1}}, {}, {"b"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BoundedLRUCache<int> cache(c.countLimit, c.costLimit);
    for (std::size_t i = 0; i < c.inserts.size(); ++i) {
      if (i == 2) {
        for (const auto& key : c.touched) EXPECT_TRUE(cache.find(key));
      }
      cache.insert(c.inserts[i].first, static_cast<int>(i), c.inserts[i].second);
    }
    EXPECT_EQ(cache.count(), static_cast<std::int64_t>(c.kept.size()));
    EXPECT_EQ(cache.totalCost(), c.totalCost);
    std::vector<std::string> kept;
    for (const char* key : {"a", "b", "c"}) {
      if (cache.find(key)) kept.push_back(key);
    }
    EXPECT_EQ(kept, c.kept);
  }
}

}  // namespace
}  // namespace kvn
