#include <gtest/gtest.h>

#include <algorithm>

#include "KVNCaptureKit/Engine/CaptureBandComparator.hpp"
#include "KVNCaptureKit/Engine/CaptureInternalError.hpp"
#include "KVNCaptureKit/Engine/CaptureOverlapProbe.hpp"
#include "KVNCaptureKit/Engine/CapturePageScripts.hpp"
#include "KVNCaptureKit/Engine/CaptureViewportElementSample.hpp"
#include "KVNCaptureKit/Engine/CaptureViewportFollowerDetector.hpp"
#include "Support/FakeCaptureWebView.hpp"
#include "Support/MainLoop.hpp"

namespace kvn {
namespace {

using test::FakeCaptureWebView;
using test::FakePageOptions;

CaptureBandSample solidSample(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  CaptureBandSample sample{32, 8, {}};
  for (int i = 0; i < 256; ++i) sample.rgb.insert(sample.rgb.end(), {r, g, b});
  return sample;
}

TEST(CaptureBandComparator, PixelDifferenceIsTheMeanChannelDifferenceRoundedDown) {
  struct Case {
    std::uint8_t dr, dg, db;
    bool similar;
  };
  // (30 + 30 + 10) / 3 = 23; (30 + 30 + 15) / 3 = 25; (24 + 24 + 26) / 3 = 24 (74 / 3, remainder
  // dropped).
  const Case cases[] = {{30, 30, 10, true}, {30, 30, 15, false}, {24, 24, 26, true}};
  for (const auto& c : cases) {
    const auto a = solidSample(100, 100, 100);
    const auto b = solidSample(100 + c.dr, 100 + c.dg, 100 + c.db);
    EXPECT_EQ(CaptureBandComparator::isVisuallySame(a, b, 24), c.similar)
        << int(c.dr) << "," << int(c.dg) << "," << int(c.db);
  }
}

TEST(CaptureBandComparator, TenPercentOfSimilarPixelsMakeTheBandsTheSame) {
  struct Case {
    int differingPixels;
    bool same;
  };
  // 256 pixels: 95 % differing leaves 13 similar (5 %), 85 % leaves 39 (15 %), and 26 similar
  // pixels are just above 10 %, 25 just below.
  const Case cases[] = {{243, false}, {217, true}, {230, true}, {231, false}};
  for (const auto& c : cases) {
    const auto a = solidSample(0, 0, 0);
    auto b = a;
    for (int i = 0; i < c.differingPixels; ++i) std::fill_n(b.rgb.begin() + i * 3, 3, 255);
    EXPECT_EQ(CaptureBandComparator::isVisuallySame(a, b, 24), c.same) << c.differingPixels;
  }
  const auto a = solidSample(1, 2, 3);
  EXPECT_FALSE(CaptureBandComparator::isVisuallySame(a, a, -1));
  EXPECT_FALSE(CaptureBandComparator::isVisuallySame(a, a, std::nan("")));
  auto narrow = a;
  narrow.width = 16;
  narrow.height = 16;
  EXPECT_FALSE(CaptureBandComparator::isVisuallySame(a, narrow, 24));
}

TEST(CaptureBandComparator, SampleAveragesTheWholeImage) {
  Bitmap image = *Bitmap::make(320, 40, INT64_MAX);
  // The left half red, the right half blue; a transparent corner reads as black.
  for (std::int64_t y = 0; y < 40; ++y) {
    for (std::int64_t x = 0; x < 320; ++x) {
      std::uint8_t* p = image.row(y) + x * 4;
      p[0] = x < 160 ? 255 : 0;
      p[1] = 0;
      p[2] = x < 160 ? 0 : 255;
      p[3] = (x < 10 && y < 5) ? 0 : 255;
    }
  }
  const auto sample = CaptureBandComparator::sample(image);
  ASSERT_TRUE(sample);
  EXPECT_EQ(sample->width, 32);
  EXPECT_EQ(sample->height, 8);
  ASSERT_EQ(sample->rgb.size(), 768u);
  auto pixel = [&](int x, int y) {
    const auto* p = sample->rgb.data() + (y * 32 + x) * 3;
    return std::vector<std::uint8_t>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(pixel(0, 0), (std::vector<std::uint8_t>{0, 0, 0}));  // the transparent corner
  EXPECT_EQ(pixel(5, 1), (std::vector<std::uint8_t>{255, 0, 0}));
  EXPECT_EQ(pixel(31, 7), (std::vector<std::uint8_t>{0, 0, 255}));
  EXPECT_FALSE(CaptureBandComparator::sample(Bitmap()));
}

TEST(CaptureViewportElementSample, ParsesProbeResultsAndSkipsIncompleteEntries) {
  const JSON good = {{"id", "kvn-1"}, {"x", 1},          {"y", 2.5},
                     {"width", 30},   {"height", 40},    {"viewportWidth", 1280},
                     {"viewportHeight", 900}};
  JSON missing = good;
  missing.erase("viewportHeight");
  JSON wrongType = good;
  wrongType["x"] = "1";
  JSON numericID = good;
  numericID["id"] = 7;
  const auto samples = CaptureViewportElementSample::viewportElementSamples(
      JSON::array({good, missing, wrongType, numericID, good}));
  ASSERT_EQ(samples.size(), 2u);
  EXPECT_EQ(samples[0].id, "kvn-1");
  EXPECT_EQ(samples[0].rect, (CaptureRect{1, 2.5, 30, 40}));
  EXPECT_EQ(samples[0].viewportHeight, 900);
  for (const ScriptValue& other :
       {ScriptValue{}, ScriptValue{JSON(nullptr)}, ScriptValue{good}, ScriptValue{JSON::array({1})}}) {
    EXPECT_TRUE(CaptureViewportElementSample::viewportElementSamples(other).empty());
  }
}

TEST(CaptureViewportFollowerDetector, FollowersStayWithinThreePoints) {
  auto sample = [](std::string id, double x, double y, double w, double h, double vh = 900) {
    return CaptureViewportElementSample{std::move(id), {x, y, w, h}, 1280, vh};
  };
  const std::vector<CaptureViewportElementSample> first = {
      sample("kvn-1", 100, 100, 48, 48),   // moves 3: follower
      sample("kvn-2", 100, 100, 48, 48),   // moves 3.5: not
      sample("kvn-3", 10, 10, 48, 23.9),   // too low
      sample("kvn-4", 0, 0, 1280, 400),    // over 40 % of the viewport
      sample("kvn-5", 10, 10, 48, 48, 0),  // no viewport
      sample("kvn-6", 10, 10, 48, 48),     // only in first
      sample("kvn-7", 5, 800, 1000, 60),   // a footer, exactly still
  };
  const std::vector<CaptureViewportElementSample> second = {
      sample("kvn-7", 5, 800, 1000, 60), sample("kvn-1", 103, 97, 51, 45),
      sample("kvn-2", 100, 103.5, 48, 48), sample("kvn-3", 10, 10, 48, 23.9),
      sample("kvn-4", 0, 0, 1280, 400),  sample("kvn-5", 10, 10, 48, 48, 0),
  };
  EXPECT_EQ(CaptureViewportFollowerDetector::followerIDs(first, second),
            (std::vector<std::string>{"kvn-1", "kvn-7"}));
  EXPECT_TRUE(CaptureViewportFollowerDetector::followerIDs({}, second).empty());
  EXPECT_TRUE(CaptureViewportFollowerDetector::followerIDs(first, {}).empty());
}

TEST(CapturePageScripts, FollowerMarkingKeepsOnlyProbeIDs) {
  const std::string script =
      CapturePageScripts::markViewportFollowers({"kvn-12", "kvn-3a", "x-1", "kvn-", "kvn-4"});
  EXPECT_TRUE(script.ends_with("([\"kvn-12\",\"kvn-4\"])")) << script;
  EXPECT_TRUE(CapturePageScripts::hideSupplementalFixed(-5, 200).ends_with("(0,200)"));
  EXPECT_EQ(CapturePageScripts::scrollTo(3185), "window.scrollTo(0, 3185);");
  EXPECT_EQ(CapturePageScripts::maxUTF8Bytes("ogImage"), 16384);
  EXPECT_EQ(CapturePageScripts::maxUTF8Bytes("bodyText"), 1000000);
  EXPECT_EQ(CapturePageScripts::maxUTF8Bytes("y"), std::nullopt);
}

std::optional<Outcome<CaptureOverlapProbeResult>> probe(FakeCaptureWebView& webView,
                                                         std::int64_t total, std::int64_t tile) {
  CaptureTiming timing;
  timing.probeScrollSettleSeconds = 0;
  timing.scrollResetSettleSeconds = 0;
  return test::runUntilDone(
      CaptureOverlapProbe::probeCaptureOverlap(webView, total, tile, 1280, 1280, timing));
}

TEST(CaptureOverlapProbe, FindsRepeatingBandsAndFollowersOfTheFakePage) {
  FakePageOptions options;
  options.height = 10000;
  FakeCaptureWebView webView(options);
  std::vector<std::int64_t> scrolls;
  webView.scriptHook = [&](const std::string& kind) -> std::optional<Outcome<ScriptValue>> {
    if (kind == "scrollTo") scrolls.push_back(-1);
    return std::nullopt;
  };
  std::vector<double> bandWidths;
  webView.snapshotHook = [&](int, const CaptureRect& rect) -> std::optional<Outcome<Bitmap>> {
    bandWidths.push_back(rect.width);
    return std::nullopt;
  };
  auto outcome = probe(webView, 10000, 900);
  ASSERT_TRUE(outcome);
  const auto result = outcome->take();
  EXPECT_EQ(result.overlapDecision, (CaptureOverlapDecision{true, true}));
  // Every overlay stays in place: the header, footer, follower and fixed button (ids 1 to 4).
  EXPECT_EQ(result.followerIDs, (std::vector<std::string>{"kvn-1", "kvn-2", "kvn-3", "kvn-4"}));
  EXPECT_TRUE(webView.findOverlay("follower")->marked);
  EXPECT_EQ(webView.scrollY(), 0);
  EXPECT_EQ(webView.snapshotCount, 4);
  EXPECT_EQ(bandWidths, std::vector<double>(4, 1280));
  EXPECT_EQ(webView.scriptLog,
            (std::vector<std::string>{"scrollTo", "viewportProbe.first", "scrollTo",
                                      "viewportProbe.again", "hiddenRestore", "scrollTo",
                                      "markViewportFollowers"}));
}

TEST(CaptureOverlapProbe, ProbesAtThirtyFiveAndSeventyPercent) {
  FakePageOptions options;
  options.height = 10000;
  FakeCaptureWebView webView(options);
  std::vector<std::int64_t> positions;
  webView.snapshotHook = [&](int index, const CaptureRect&) -> std::optional<Outcome<Bitmap>> {
    if (index % 2 == 0) positions.push_back(webView.scrollY());
    return std::nullopt;
  };
  ASSERT_TRUE(probe(webView, 10000, 900));
  EXPECT_EQ(positions, (std::vector<std::int64_t>{3185, 6370}));
}

TEST(CaptureOverlapProbe, ChangingBandsAreNotRepeating) {
  FakePageOptions options;
  options.height = 10000;
  options.denseContent = true;
  options.header = options.footer = options.follower = options.fixedButton = false;
  FakeCaptureWebView webView(options);
  auto outcome = probe(webView, 10000, 900);
  ASSERT_TRUE(outcome);
  const auto result = outcome->take();
  EXPECT_EQ(result.overlapDecision, (CaptureOverlapDecision{false, false}));
  EXPECT_TRUE(result.followerIDs.empty());
}

TEST(CaptureOverlapProbe, ShortPagesAreNotProbed) {
  for (const auto& [total, tile] : {std::pair{1800, 900}, std::pair{0, 900}, std::pair{5000, 0}}) {
    FakeCaptureWebView webView({.height = 2000});
    auto outcome = probe(webView, total, tile);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->take(), (CaptureOverlapProbeResult{{true, true}, {}}));
    EXPECT_TRUE(webView.scriptLog.empty());
  }
}

TEST(CaptureOverlapProbe, FailedBandSnapshotRestoresThePageAndFails) {
  FakeCaptureWebView webView({.height = 10000});
  webView.snapshotHook = [](int index, const CaptureRect&) -> std::optional<Outcome<Bitmap>> {
    if (index == 2) return FakeCaptureWebView::failure<Bitmap>("band");
    return std::nullopt;
  };
  auto outcome = probe(webView, 10000, 900);
  ASSERT_TRUE(outcome);
  EXPECT_THROW(outcome->take(), WebViewCallError);
  ASSERT_GE(webView.scriptLog.size(), 2u);
  EXPECT_EQ(webView.scriptLog[webView.scriptLog.size() - 2], "fullRestore");
  EXPECT_EQ(webView.scriptLog.back(), "scrollTo");
  EXPECT_EQ(webView.scrollY(), 0);
  EXPECT_EQ(webView.probeEntryCount(), 0u);
}

// A web view whose band snapshots arrive as pixels still to be fetched, as WebKit's do; it
// records where the page was scrolled when each position's pixels were fetched.
class DeferredBandsWebView : public FakeCaptureWebView {
 public:
  using FakeCaptureWebView::FakeCaptureWebView;
  // The scroll position at each fetch, in the order of the fetches.
  std::vector<std::int64_t> fetchedAt;
  // The snapshot call whose pixels convert to nothing.
  int unconvertibleCall = -1;

  void takeSnapshots(std::vector<CaptureRect> rects, double snapshotWidth,
                     std::function<void(Outcome<std::vector<CaptureSnapshotPixels>>)> completion) override {
    const int call = calls_++;
    // The bitmaps as the fake takes them, handed over as pixels still to be fetched.
    FakeCaptureWebView::takeSnapshots(
        std::move(rects), snapshotWidth,
        [this, call, completion = std::move(completion)](
            Outcome<std::vector<CaptureSnapshotPixels>> outcome) {
          if (outcome.error) {
            completion(std::move(outcome));
            return;
          }
          auto fetched = std::make_shared<bool>(false);
          std::vector<CaptureSnapshotPixels> deferred;
          for (CaptureSnapshotPixels& taken : *outcome.value) {
            auto bitmap = std::make_shared<std::optional<Bitmap>>(taken.takeBitmap());
            deferred.push_back(CaptureSnapshotPixels::deferred(
                [this, bitmap, call]() -> std::optional<Bitmap> {
                  if (call == unconvertibleCall) return std::nullopt;
                  return *bitmap;
                },
                [this, fetched] {
                  if (!*fetched) fetchedAt.push_back(scrollY());
                  *fetched = true;
                  return true;
                }));
          }
          completion(Outcome<std::vector<CaptureSnapshotPixels>>::success(std::move(deferred)));
        });
  }

 private:
  int calls_ = 0;
};

// Each position's band pixels are fetched and sampled while the scroll that follows them
// settles (the next position's, then the scroll back to the top), and decide as bitmaps would;
// bands that cannot be sampled fail the probe after the page is restored.
TEST(CaptureOverlapProbe, BandsAreSampledWhileTheNextScrollSettles) {
  FakePageOptions options;
  options.height = 10000;
  {
    DeferredBandsWebView webView(options);
    auto outcome = probe(webView, 10000, 900);
    ASSERT_TRUE(outcome);
    const auto result = outcome->take();
    EXPECT_EQ(result.overlapDecision, (CaptureOverlapDecision{true, true}));
    EXPECT_EQ(webView.fetchedAt, (std::vector<std::int64_t>{6370, 0}));
  }
  for (const int unconvertible : {0, 1}) {
    SCOPED_TRACE(unconvertible);
    DeferredBandsWebView webView(options);
    webView.unconvertibleCall = unconvertible;
    auto outcome = probe(webView, 10000, 900);
    ASSERT_TRUE(outcome);
    EXPECT_THROW(outcome->take(), CaptureInternalError);
    ASSERT_GE(webView.scriptLog.size(), 2u);
    EXPECT_EQ(webView.scriptLog[webView.scriptLog.size() - 2], "fullRestore");
    EXPECT_EQ(webView.scriptLog.back(), "scrollTo");
    EXPECT_EQ(webView.count("markViewportFollowers"), 0u);
    EXPECT_EQ(webView.scrollY(), 0);
    EXPECT_EQ(webView.probeEntryCount(), 0u);
  }
}

TEST(CaptureOverlapProbe, FailedSecondViewportProbeFindsNoFollowersButDecidesBands) {
  FakeCaptureWebView webView({.height = 10000});
  webView.scriptHook = [](const std::string& kind) -> std::optional<Outcome<ScriptValue>> {
    if (kind == "viewportProbe.again") return FakeCaptureWebView::failure<ScriptValue>("gone");
    return std::nullopt;
  };
  auto outcome = probe(webView, 10000, 900);
  ASSERT_TRUE(outcome);
  const auto result = outcome->take();
  EXPECT_TRUE(result.followerIDs.empty());
  EXPECT_EQ(result.overlapDecision, (CaptureOverlapDecision{true, true}));
}

}  // namespace
}  // namespace kvn
