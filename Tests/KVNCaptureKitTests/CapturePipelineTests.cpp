#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "KVNCaptureKit/Images/CaptureImageDecoder.hpp"
#include "KVNCaptureKit/Engine/CaptureInputError.hpp"
#include "KVNCaptureKit/Engine/CaptureInternalError.hpp"
#include "KVNCaptureKit/Engine/CapturePipeline.hpp"
#include "KVNCore/URL/CaptureNavigationScope.hpp"
#include "Support/FakeCaptureWebView.hpp"
#include "Support/MainLoop.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace kvn {
namespace {

using namespace std::chrono_literals;
using test::FakeCaptureWebView;
using test::FakePageOptions;
using Bytes = std::vector<std::uint8_t>;

// No waiting between steps: the fake page repaints at once.
CapturePipeline::Waits instantWaits() {
  CapturePipeline::Waits waits;
  CaptureTiming& t = waits.timing;
  t.settleSeconds = t.revealStepDelaySeconds = t.imageLoadTimeoutSeconds = 0;
  t.scrollResetSettleSeconds = t.opacityFixSettleSeconds = t.resizeSettleSeconds = 0;
  t.styleSettleSeconds = t.tileScrollSettleSeconds = t.overlapTileScrollSettleSeconds = 0;
  t.probeScrollSettleSeconds = t.tileImageWaitSeconds = t.tileSnapshotDelaySeconds = 0;
  waits.liveImageWaitSeconds = 0.5;
  waits.liveImagePollSeconds = 0.01;
  return waits;
}

// The downloads the pipelines of these tests make: the URL's text as the bytes, recorded.
std::vector<std::optional<std::string>>& downloadedURLs() {
  static std::vector<std::optional<std::string>> urls;
  return urls;
}
Task<std::optional<Bytes>> recordingDownload(std::optional<std::string> url) {
  downloadedURLs().push_back(url);
  if (!url) co_return std::nullopt;
  co_return Bytes(url->begin(), url->end());
}
Task<std::optional<Bytes>> slowDownload(std::optional<std::string> url) {
  co_await sleepFor(300ms);
  co_return co_await recordingDownload(std::move(url));
}

std::string text(const std::optional<Bytes>& bytes) {
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("(none)");
}

// The hidden web view of the URL road, over a fake page. The load ends as `loadOutcome` says
// after `loadDelay`, or never.
class FakeHiddenWebViewHost : public CaptureHiddenWebViewHost {
 public:
  explicit FakeHiddenWebViewHost(FakePageOptions options) : options_(options) {}

  enum class Load { finish, timeout, httpError, renderError, never };
  Load loadOutcome = Load::finish;
  std::chrono::milliseconds loadDelay{0};
  bool guardFails = false;
  // Adjusts each page as it is made.
  std::function<void(FakeCaptureWebView&)> onPageMade;

  std::shared_ptr<FakeCaptureWebView> page;
  std::vector<std::pair<double, double>> sizes;  // made and resized to
  int teardowns = 0;
  std::vector<std::string> loadedURLs;
  std::vector<CaptureNavigationScope> scopes;
  std::function<void()> contentProcessEnded;
  // The appearance and output scale of the last web view made.
  std::optional<CapturePageAppearance> appearance;
  std::optional<double> outputScale;

  std::shared_ptr<CaptureWebView> makeWebView(double width, double height,
                                              CapturePageAppearance pageAppearance, double scale,
                                              std::function<void()> onEnded) override {
    page = std::make_shared<FakeCaptureWebView>(options_);
    page->urlText = "https://fake.example/loaded";
    if (onPageMade) onPageMade(*page);
    sizes.emplace_back(width, height);
    appearance = pageAppearance;
    outputScale = scale;
    contentProcessEnded = std::move(onEnded);
    return page;
  }
  Task<void> installNetworkGuard(CaptureNavigationScope scope) override {
    scopes.push_back(scope);
    if (guardFails) throw std::runtime_error("rule list did not compile");
    co_return;
  }
  Task<void> loadAndWait(std::string url, CaptureNavigationScope, double) override {
    loadedURLs.push_back(url);
    co_await awaitCallback<void>([this](std::shared_ptr<AsyncCallGate<void>> gate) {
      navigation_ = gate;
      if (loadOutcome == Load::never) return;
      const auto outcome = loadOutcome;
      g_timeout_add_full(
          G_PRIORITY_DEFAULT, static_cast<guint>(loadDelay.count()),
          [](gpointer data) -> gboolean {
            auto* pending = static_cast<std::pair<std::shared_ptr<AsyncCallGate<void>>, Load>*>(data);
            auto [gate, outcome] = *pending;
            using Case = CaptureInternalError::Case;
            switch (outcome) {
              case Load::finish: gate->resume(Outcome<void>::success()); break;
              case Load::timeout:
                gate->resume(Outcome<void>::failure(std::make_exception_ptr(CaptureInternalError(Case::timeout))));
                break;
              case Load::httpError:
                gate->resume(Outcome<void>::failure(std::make_exception_ptr(CaptureInternalError(Case::httpError))));
                break;
              default:
                gate->resume(Outcome<void>::failure(std::make_exception_ptr(CaptureInternalError(Case::renderError))));
            }
            return G_SOURCE_REMOVE;
          },
          new std::pair<std::shared_ptr<AsyncCallGate<void>>, Load>(gate, outcome),
          [](gpointer data) {
            delete static_cast<std::pair<std::shared_ptr<AsyncCallGate<void>>, Load>*>(data);
          });
    });
    navigation_.reset();
  }
  void resumeNavigation(std::exception_ptr error) override {
    if (auto gate = std::exchange(navigation_, nullptr)) gate->resume(Outcome<void>::failure(error));
  }
  void resize(double width, double height) override { sizes.emplace_back(width, height); }
  void prepareWebView(double width, double height, double scale) override {
    preparations.push_back({width, height, scale});
  }
  bool hasPreparedWebView() const override { return !preparations.empty(); }
  // Each prepareWebView: width, height, output scale.
  std::vector<std::array<double, 3>> preparations;
  void teardown() override {
    ++teardowns;
    navigation_.reset();
  }

 private:
  FakePageOptions options_;
  std::shared_ptr<AsyncCallGate<void>> navigation_;
};

class CapturePipelineTest : public ::testing::Test {
 protected:
  void SetUp() override { downloadedURLs().clear(); }

  // The settings every capture of a test is given: one pixel per point, so that images compare
  // with the fake page directly.
  CaptureSettings settings{.outputScale = 1};

  std::unique_ptr<CapturePipeline> makePipeline(std::shared_ptr<CaptureHiddenWebViewHost> host = {}) {
    auto pipeline = std::make_unique<CapturePipeline>(std::move(host), CapturePageAppearance::light);
    pipeline->waits = instantWaits();
    pipeline->metaResourceDownload = &recordingDownload;
    return pipeline;
  }

  static std::shared_ptr<FakeCaptureWebView> smartphonePage(std::int64_t height = 3000) {
    return std::make_shared<FakeCaptureWebView>(
        FakePageOptions{.width = 390, .height = height, .viewportHeight = 844});
  }

  static CaptureAttempt run(Task<CaptureAttempt> task, std::chrono::milliseconds timeout = 20s) {
    auto outcome = test::runUntilDone(std::move(task), timeout);
    EXPECT_TRUE(outcome) << "the capture did not end";
    if (!outcome) return CaptureAttempt{.status = CaptureStatus::pending};
    return outcome->take();
  }

  // The caller's page is as it was: scroll position back, capture style gone, nothing hidden.
  static void expectPageRestored(const FakeCaptureWebView& page, std::int64_t scrollY) {
    EXPECT_EQ(page.scrollY(), scrollY);
    EXPECT_FALSE(page.captureStyleInstalled);
    EXPECT_FALSE(page.animationStyleInstalled);
    EXPECT_EQ(page.hiddenCount(), 0u);
  }

  static bool isRestored(const FakeCaptureWebView& page, std::int64_t scrollY) {
    return page.scrollY() == scrollY && !page.captureStyleInstalled && page.hiddenCount() == 0;
  }

  static void expectIdle(const CapturePipeline& pipeline) {
    EXPECT_FALSE(pipeline.isCapturing());
    EXPECT_EQ(pipeline.captureWidthPoints(), 1280);
    EXPECT_EQ(pipeline.captureResponsiveWidth(), ResponsiveWidth::pc);
    EXPECT_TRUE(pipeline.shouldFetchMeta());
    EXPECT_TRUE(pipeline.navigationScope().blocksPrivateNetworkResources());
  }

  static void expectFailed(const CaptureAttempt& attempt, FailureReason reason) {
    EXPECT_EQ(attempt.status, CaptureStatus::failed);
    EXPECT_EQ(attempt.failureReason, reason);
    EXPECT_FALSE(attempt.imageData);
    EXPECT_FALSE(attempt.pixelWidth);
    EXPECT_FALSE(attempt.scale);
    EXPECT_FALSE(attempt.metaFetched);
    EXPECT_FALSE(attempt.ogImageData);
    EXPECT_FALSE(attempt.truncated);
  }
};

// ---- Policies ----

TEST_F(CapturePipelineTest, TargetHeightHonoursTheLimitsAndTheCanvasArea) {
  struct Case {
    double configuredLimit;
    double width;
    double content;
    double expected;
  };
  const Case cases[] = {
      {25000, 1280, 5000, 5000},
      {25000, 1280, 30000, 25000},
      {25000, 1280, 0.4, 1},          // never below one point
      {25000, 1280, 1234.5, 1235},    // halves away from zero
      {0, 1280, 100000, 70312},       // automatic: only the canvas area binds (9e7 / 1280)
      {-5, 390, 300000, 200000},      // 9e7 / 390 = 230769 > the hard ceiling
      {500000, 390, 300000, 200000},  // a limit above the ceiling is the ceiling
      {0, 3840, 30000, 23437},
      {25000, 0, 3000, 3000},         // a width below 1 counts as 1
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CapturePipeline::targetPageHeight(c.content, c.width, c.configuredLimit), c.expected)
        << c.configuredLimit << " " << c.width << " " << c.content;
  }
}

TEST_F(CapturePipelineTest, WatchdogGrowsWithThePageHeightLimit) {
  struct Case {
    double configuredLimit;
    double seconds;
  };
  const Case cases[] = {{10000, 90}, {15000, 90}, {25000, 90 + 10000.0 / 900 * 2.4},
                        {0, 240}, {-1, 240}, {1e9, 240}};
  for (const auto& c : cases) {
    EXPECT_NEAR(CapturePipeline::scaledOverallTimeoutSeconds(c.configuredLimit), c.seconds, 1e-9)
        << c.configuredLimit;
    // The live road's reveal has its own allowance on top: 50 steps of 0.4 s, the 5 s image
    // wait and the 0.25 s settle.
    EXPECT_NEAR(CapturePipeline::liveOverallTimeoutSeconds(c.configuredLimit, CaptureTiming{}),
                c.seconds + 25.25, 1e-9)
        << c.configuredLimit;
  }
}

TEST_F(CapturePipelineTest, OutputScaleKeepsTheImageWithinNinetyMillionPixels) {
  struct Case {
    double requested;
    double width;
    double height;
    double expected;
  };
  const Case cases[] = {
      {2, 1280, 10000, 2},     {2, 1280, 25000, 1.5},  // 128 M does not fit, 72 M does
      {1.5, 1280, 40000, 1},   // 115.2 M: a requested 1.5 falls straight to 1
      {2, 1280, 40000, 1},     {1.7, 390, 1000, 1.5},  // snapped to the nearest allowed scale
      {9, 390, 1000, 2},       {std::nan(""), 390, 1000, 1.5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CapturePipeline::outputScale(c.requested, c.width, c.height), c.expected)
        << c.requested << " " << c.width << " " << c.height;
  }
}

TEST_F(CapturePipelineTest, IdlePipelineIgnoresFinishAndCancel) {
  auto pipeline = makePipeline();
  pipeline->finishCapture(CaptureAttempt{.status = CaptureStatus::succeeded});
  pipeline->cancelActiveCapture();
  expectIdle(*pipeline);
  EXPECT_EQ(pipeline->pageAppearance(), CapturePageAppearance::light);

  // Without an appearance of its own a pipeline takes each capture's (see the URL road).
  CapturePipeline inheriting(nullptr, std::nullopt);
  EXPECT_EQ(inheriting.pageAppearance(), std::nullopt);

  const CaptureAttempt failed = pipeline->makeFailedAttempt(FailureReason::timeout);
  expectFailed(failed, FailureReason::timeout);
  EXPECT_FALSE(failed.title);
  EXPECT_FALSE(failed.finalURL);
  EXPECT_GT(failed.capturedAt.time_since_epoch().count(), 0);
}

// ---- The live road ----

TEST_F(CapturePipelineTest, LiveCaptureGivesTheWholePageAndPutsThePageBack) {
  auto page = std::make_shared<FakeCaptureWebView>(
      FakePageOptions{.width = 1280, .height = 4000, .viewportHeight = 900});
  page->setScrollY(1234);
  auto pipeline = makePipeline();
  const CaptureAttempt attempt =
      run(pipeline->captureLive(page, ResponsiveWidth::pc, true, settings));

  ASSERT_EQ(attempt.status, CaptureStatus::succeeded);
  EXPECT_FALSE(attempt.failureReason);
  EXPECT_EQ(attempt.format, CaptureFormat::png);
  EXPECT_EQ(attempt.pixelWidth, 1280);
  EXPECT_EQ(attempt.pixelHeight, 4000);
  EXPECT_EQ(attempt.scale, 1.0);
  EXPECT_FALSE(attempt.truncated);
  EXPECT_EQ(attempt.title, "Fake page title");
  EXPECT_EQ(attempt.finalURL, "https://fake.example/page");
  EXPECT_TRUE(attempt.metaFetched);
  EXPECT_EQ(attempt.pageDescription, "A page made of numbered rows.");
  EXPECT_EQ(attempt.ogImageURL, "https://fake.example/og.png");
  EXPECT_EQ(attempt.faviconURL, "https://fake.example/favicon.ico");
  EXPECT_EQ(attempt.bodyText, "Row 0 Row 1 Row 2");
  EXPECT_EQ(text(attempt.ogImageData), "https://fake.example/og.png");
  EXPECT_EQ(text(attempt.faviconData), "https://fake.example/favicon.ico");
  EXPECT_TRUE(attempt.variants.empty());
  EXPECT_TRUE(attempt.attemptedVariantWidths.empty());
  EXPECT_FALSE(attempt.adjustments);
  EXPECT_FALSE(attempt.changed);
  EXPECT_FALSE(attempt.changedRatio);

  // The stored image is the page, header once, rows continuous.
  ASSERT_TRUE(attempt.imageData);
  const auto decoded = CaptureImageDecoder::decode(*attempt.imageData, {4000, 10000, 40'000'000});
  ASSERT_TRUE(decoded);
  const Bitmap expected = page->expectedPage();
  ASSERT_EQ(decoded->height(), expected.height());
  for (std::int64_t y = 0; y < expected.height(); ++y) {
    ASSERT_EQ(std::memcmp(decoded->row(y), expected.row(y), static_cast<std::size_t>(expected.stride())), 0)
        << "row " << y;
  }

  // The page was measured, metadata read, and everything undone.
  EXPECT_EQ(page->count("metadata"), 1u);
  EXPECT_EQ(page->count("captureStyle"), 1u);
  EXPECT_EQ(page->count("captureStyleRemoval"), 1u);
  EXPECT_TRUE(test::waitUntil([&] { return isRestored(*page, 1234); }));
  expectPageRestored(*page, 1234);
  expectIdle(*pipeline);
}

// Before its tiles the live road does to the page what the URL road does to a page it loaded:
// animations end or hold still, the page is scrolled down a viewport at a time within the
// height limit (from its top first when the user had scrolled it), its images are waited for,
// and what that set moving ends too. Afterwards the page is put back.
TEST_F(CapturePipelineTest, LiveCaptureSettlesAndRevealsThePageBeforeItsTiles) {
  struct Case {
    const char* name;
    std::int64_t scrollY;
    double maxPageHeight;
    std::vector<std::int64_t> revealTargets;
  };
  const Case cases[] = {
      // ceil(3000 / 844) = 4 steps of a viewport.
      {"at the top", 0, 25000, {844, 1688, 2532, 3376}},
      {"scrolled down", 700, 25000, {0, 844, 1688, 2532, 3376}},
      {"taller than the limit", 0, 1000, {844, 1688}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings.maxPageHeight = c.maxPageHeight;
    auto page = smartphonePage(3000);
    page->setScrollY(c.scrollY);
    // How many script calls the page had seen at its first snapshot.
    std::optional<std::size_t> callsAtFirstSnapshot;
    FakeCaptureWebView* raw = page.get();
    page->snapshotHook = [&, raw](int, const CaptureRect&) -> std::optional<Outcome<Bitmap>> {
      if (!callsAtFirstSnapshot) callsAtFirstSnapshot = raw->callLog.size();
      return std::nullopt;
    };
    auto pipeline = makePipeline();
    pipeline->waits.timing.imageLoadTimeoutSeconds = 1;
    ASSERT_EQ(run(pipeline->captureLive(page, ResponsiveWidth::sp, false, settings)).status,
              CaptureStatus::succeeded);
    test::runFor(30ms);

    using Kinds = std::vector<std::string>;
    const auto& calls = page->callLog;
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[0], Kinds{"captureStyle"});
    EXPECT_EQ(calls[1], Kinds{"scrollPosition"});
    EXPECT_EQ(calls[2], Kinds{"animationOff"});
    EXPECT_EQ(calls[3], (Kinds{"lazyToEager", "pageHeight"}));
    const auto revealEnd = std::find(calls.begin(), calls.end(), Kinds{"allImagesComplete", "scrollTo"});
    ASSERT_NE(revealEnd, calls.end());
    EXPECT_EQ(revealEnd - (calls.begin() + 4), static_cast<std::ptrdiff_t>(c.revealTargets.size()));
    const std::vector<std::int64_t> reveal(
        page->scrollTargets.begin(),
        page->scrollTargets.begin() +
            static_cast<std::ptrdiff_t>(std::min(c.revealTargets.size(), page->scrollTargets.size())));
    EXPECT_EQ(reveal, c.revealTargets);
    EXPECT_EQ(*(revealEnd + 1), Kinds{"animationOff"});
    // Nothing of the page was snapshotted before the reveal had ended.
    ASSERT_TRUE(callsAtFirstSnapshot);
    EXPECT_GT(static_cast<std::ptrdiff_t>(*callsAtFirstSnapshot), revealEnd + 1 - calls.begin());
    // The page is put back in the end: the scroll, then the styles and the held animations.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[calls.size() - 3], Kinds{"scrollTo"});
    EXPECT_EQ(calls[calls.size() - 2], Kinds{"captureStyleRemoval"});
    EXPECT_EQ(calls[calls.size() - 1], Kinds{"animationRestore"});
    expectPageRestored(*page, c.scrollY);
    EXPECT_EQ(page->count("animationOff"), 2u);
    EXPECT_EQ(page->count("opacityFix"), 0u);
  }
}

// Each capture keeps its own record of where its time went: every script and snapshot it
// asked for is counted, and the worker's and the encoder's phases took time.
TEST_F(CapturePipelineTest, PhaseTimesCountEachCapturesScriptsAndSnapshots) {
  auto pipeline = makePipeline();
  for (const std::int64_t height : {4000, 2000}) {
    SCOPED_TRACE(height);
    auto page = std::make_shared<FakeCaptureWebView>(
        FakePageOptions{.width = 1280, .height = height, .viewportHeight = 900});
    const CaptureAttempt attempt =
        run(pipeline->captureLive(page, ResponsiveWidth::pc, false, settings));
    ASSERT_EQ(attempt.status, CaptureStatus::succeeded);
    // The scroll restore is not waited for.
    test::runFor(30ms);
    const CapturePhaseTimes times = pipeline->lastPhaseTimes();
    EXPECT_EQ(times.scriptCalls, page->scriptCallCount);
    EXPECT_EQ(times.snapshotCalls, page->snapshotCount);
    EXPECT_GT(times.scriptSeconds, 0);
    EXPECT_GT(times.snapshotSeconds, 0);
    EXPECT_GT(times.stitchSeconds, 0);
    EXPECT_GT(times.encodeSeconds, 0);
    EXPECT_GT(times.revealSeconds, 0);
  }
}

TEST_F(CapturePipelineTest, LiveCaptureRendersAtTheOutputScaleAndMarksTruncatedPages) {
  settings.outputScale = 2;
  settings.maxPageHeight = 2000;
  auto page = smartphonePage(3000);
  auto pipeline = makePipeline();
  const CaptureAttempt attempt =
      run(pipeline->captureLive(page, ResponsiveWidth::sp, true, settings));
  ASSERT_EQ(attempt.status, CaptureStatus::succeeded);
  EXPECT_EQ(attempt.pixelWidth, 780);
  EXPECT_EQ(attempt.pixelHeight, 4000);
  EXPECT_EQ(attempt.scale, 2.0);
  EXPECT_TRUE(attempt.truncated);
}

TEST_F(CapturePipelineTest, LiveCaptureWithoutMetadataTakesTheWebViewTitle) {
  auto page = smartphonePage(1200);
  page->titleText = "  \n Web view title\t";
  auto pipeline = makePipeline();
  const CaptureAttempt attempt =
      run(pipeline->captureLive(page, ResponsiveWidth::sp, false, settings));
  ASSERT_EQ(attempt.status, CaptureStatus::succeeded);
  EXPECT_EQ(attempt.title, "Web view title");
  EXPECT_FALSE(attempt.metaFetched);
  EXPECT_FALSE(attempt.ogImageURL);
  EXPECT_FALSE(attempt.ogImageData);
  EXPECT_EQ(page->count("metadata"), 0u);
  EXPECT_TRUE(downloadedURLs().empty());
}

TEST_F(CapturePipelineTest, LiveCaptureOfAnUnlaidWebViewAssumesAViewportOf900Points) {
  auto page = std::make_shared<FakeCaptureWebView>(
      FakePageOptions{.width = 390, .height = 2000, .viewportHeight = 900});
  page->boundsHeightValue = 0;
  settings.seamCorrection = false;  // only tile snapshots
  std::vector<CaptureRect> rects;
  page->snapshotHook = [&](int, const CaptureRect& rect) -> std::optional<Outcome<Bitmap>> {
    rects.push_back(rect);
    return std::nullopt;
  };
  auto pipeline = makePipeline();
  const CaptureAttempt attempt =
      run(pipeline->captureLive(page, ResponsiveWidth::sp, true, settings));
  ASSERT_EQ(attempt.status, CaptureStatus::succeeded);
  ASSERT_FALSE(rects.empty());
  EXPECT_EQ(rects.front().height, 900);
}

TEST_F(CapturePipelineTest, LiveCaptureStepFailures) {
  using Hook = std::function<std::optional<Outcome<ScriptValue>>(const std::string&)>;
  const auto answer = [](const char* kind, Outcome<ScriptValue> outcome) -> Hook {
    return [kind, outcome](const std::string& k) -> std::optional<Outcome<ScriptValue>> {
      if (k == kind) return outcome;
      return std::nullopt;
    };
  };
  struct Case {
    const char* name;
    Hook scriptHook;
    bool snapshotFails;
    std::optional<FailureReason> failure;  // none: the capture succeeds
    std::int64_t restoredScroll;
    bool metaFetched;
  };
  const Case cases[] = {
      {"height is text", answer("pageHeight", Outcome<ScriptValue>::success(JSON("4000"))), false,
       FailureReason::renderError, 700, false},
      {"height script throws", answer("pageHeight", FakeCaptureWebView::failure<ScriptValue>("x")),
       false, FailureReason::renderError, 700, false},
      {"snapshot fails", nullptr, true, FailureReason::renderError, 700, false},
      {"scroll position unreadable",
       answer("scrollPosition", FakeCaptureWebView::failure<ScriptValue>("x")), false,
       std::nullopt, 0, true},
      {"metadata script throws", answer("metadata", FakeCaptureWebView::failure<ScriptValue>("x")),
       false, std::nullopt, 700, false},
      {"metadata is a list", answer("metadata", Outcome<ScriptValue>::success(JSON::array())),
       false, std::nullopt, 700, false},
      {"capture style fails", answer("captureStyle", FakeCaptureWebView::failure<ScriptValue>("x")),
       false, std::nullopt, 700, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto page = smartphonePage(2500);
    page->setScrollY(700);
    page->scriptHook = c.scriptHook;
    if (c.snapshotFails) {
      page->snapshotHook = [](int index, const CaptureRect&) -> std::optional<Outcome<Bitmap>> {
        if (index >= 1) return FakeCaptureWebView::failure<Bitmap>("no snapshot");
        return std::nullopt;
      };
    }
    auto pipeline = makePipeline();
    const CaptureAttempt attempt =
        run(pipeline->captureLive(page, ResponsiveWidth::sp, true, settings));
    if (c.failure) {
      expectFailed(attempt, *c.failure);
      EXPECT_FALSE(attempt.title);
      EXPECT_FALSE(attempt.finalURL);
    } else {
      EXPECT_EQ(attempt.status, CaptureStatus::succeeded);
      EXPECT_EQ(attempt.metaFetched, c.metaFetched);
    }
    EXPECT_TRUE(test::waitUntil([&] {
      return page->scrollY() == c.restoredScroll && page->hiddenCount() == 0 &&
             page->count("captureStyleRemoval") == 1;
    }));
    page->scriptHook = nullptr;
    EXPECT_EQ(page->scrollY(), c.restoredScroll);
    EXPECT_EQ(page->hiddenCount(), 0u);
    EXPECT_EQ(page->count("captureStyleRemoval"), 1u);
    EXPECT_EQ(page->count("animationRestore"), 1u);
    EXPECT_FALSE(page->animationStyleInstalled);
    expectIdle(*pipeline);
  }
}

// The three ways a capture ends early: the watchdog, the pipeline's own cancel and the caller's
// cancellation. Each gives "render-error" and the page is still put back.
TEST_F(CapturePipelineTest, EarlyEndingsGiveRenderErrorAndRestoreThePage) {
  enum class Ending { watchdog, cancelActiveCapture, callerCancelled };
  for (const Ending ending : {Ending::watchdog, Ending::cancelActiveCapture, Ending::callerCancelled}) {
    SCOPED_TRACE(static_cast<int>(ending));
    // A page whose tiles take far longer than the watchdog allows: every web-view call takes a
    // while.
    auto page = smartphonePage(20000);
    page->setScrollY(500);
    page->delay = 15ms;
    auto pipeline = makePipeline();
    if (ending == Ending::watchdog) pipeline->waits.watchdogSeconds = 0.4;

    std::optional<Outcome<CaptureAttempt>> result;
    auto caller = pipeline->captureLive(page, ResponsiveWidth::sp, true, settings)
                      .start([&](Outcome<CaptureAttempt> o) { result = std::move(o); });
    if (ending != Ending::watchdog) {
      // Ended once its tiles are being taken.
      ASSERT_TRUE(test::waitUntil([&] { return page->snapshotCount > 0 || result; }, 20s));
      ASSERT_FALSE(result) << "the capture ended before the test ended it";
      EXPECT_TRUE(pipeline->isCapturing());
      if (ending == Ending::cancelActiveCapture) pipeline->cancelActiveCapture();
      if (ending == Ending::callerCancelled) caller->cancel();
    }
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }, 20s));
    expectFailed(result->take(), FailureReason::renderError);
    expectIdle(*pipeline);

    // The cancelled steps wind down and undo their changes, taking at most the tile that was
    // under way.
    const int snapshots = page->snapshotCount;
    ASSERT_TRUE(test::waitUntil([&] { return isRestored(*page, 500); }, 20s));
    test::drainMainContext();
    EXPECT_LE(page->snapshotCount, snapshots + 1);
    expectPageRestored(*page, 500);
  }
}

TEST_F(CapturePipelineTest, BusyPipelineRefusesASecondCaptureUntilTheDownloadsEnd) {
  auto page = smartphonePage(1500);
  auto pipeline = makePipeline();
  pipeline->metaResourceDownload = &slowDownload;
  std::optional<Outcome<CaptureAttempt>> first;
  pipeline->captureLive(page, ResponsiveWidth::sp, true, settings)
      .start([&](Outcome<CaptureAttempt> o) { first = std::move(o); });

  // While the steps run and while the meta images download, a second capture is refused.
  bool sawDownloads = false;
  while (!first) {
    auto other = smartphonePage(1000);
    const CaptureAttempt refused =
        run(pipeline->captureLive(other, ResponsiveWidth::sp, true, settings));
    expectFailed(refused, FailureReason::renderError);
    EXPECT_EQ(other->scriptLog.size(), 0u);
    if (!downloadedURLs().empty() || page->count("captureStyleRemoval") > 0) sawDownloads = true;
    test::runFor(40ms);
  }
  EXPECT_TRUE(sawDownloads);
  ASSERT_EQ(first->take().status, CaptureStatus::succeeded);
  expectIdle(*pipeline);
  EXPECT_EQ(run(pipeline->captureLive(page, ResponsiveWidth::sp, false, settings)).status,
            CaptureStatus::succeeded);
}

TEST_F(CapturePipelineTest, DestroyingThePipelineEndsItsCapture) {
  auto page = smartphonePage(20000);
  page->delay = 10ms;
  auto pipeline = makePipeline();
  std::optional<Outcome<CaptureAttempt>> result;
  pipeline->captureLive(page, ResponsiveWidth::sp, true, settings)
      .start([&](Outcome<CaptureAttempt> o) { result = std::move(o); });
  ASSERT_TRUE(test::waitUntil([&] { return page->snapshotCount > 0 || result; }, 20s));
  ASSERT_FALSE(result) << "the capture ended before the pipeline went";
  pipeline.reset();
  ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }, 20s));
  expectFailed(result->take(), FailureReason::renderError);
  EXPECT_TRUE(test::waitUntil([&] { return !page->captureStyleInstalled; }, 20s));
}

// ---- The URL-driven road ----

TEST_F(CapturePipelineTest, URLCaptureLoadsPreparesAndCapturesThePage) {
  auto host = std::make_shared<FakeHiddenWebViewHost>(
      FakePageOptions{.width = 390, .height = 3000, .viewportHeight = 844});
  auto pipeline = makePipeline(host);
  const CaptureAttempt attempt =
      run(pipeline->capture("  http://127.0.0.1:8080/page \n", ResponsiveWidth::sp, true,
                            settings));

  ASSERT_EQ(attempt.status, CaptureStatus::succeeded);
  EXPECT_EQ(attempt.pixelWidth, 390);
  EXPECT_EQ(attempt.pixelHeight, 3000);
  EXPECT_EQ(attempt.finalURL, "https://fake.example/loaded");
  EXPECT_EQ(attempt.title, "Fake page title");
  EXPECT_EQ(text(attempt.ogImageData), "https://fake.example/og.png");
  ASSERT_EQ(host->loadedURLs, std::vector<std::string>{"http://127.0.0.1:8080/page"});
  // The page's own origin is authorised for the hidden web view.
  ASSERT_EQ(host->scopes.size(), 1u);
  EXPECT_EQ(host->scopes[0].authorizedInternalHost, "127.0.0.1");
  EXPECT_EQ(host->scopes[0].authorizedInternalPort, 8080);
  // Made 800 high, then sized to the width's viewport.
  const std::vector<std::pair<double, double>> sizes{{390, 800}, {390, 844}};
  EXPECT_EQ(host->sizes, sizes);

  // Preparation in order: animations off, lazy images, reveal scrolls, opacity, style.
  const auto& log = host->page->scriptLog;
  const auto position = [&](const std::string& kind) {
    return std::find(log.begin(), log.end(), kind) - log.begin();
  };
  EXPECT_LT(position("animationOff"), position("lazyToEager"));
  EXPECT_LT(position("lazyToEager"), position("opacityFix"));
  EXPECT_LT(position("opacityFix"), position("captureStyle"));
  const auto revealScrolls = std::count(log.begin(), log.begin() + position("opacityFix"), "scrollTo");
  EXPECT_EQ(revealScrolls, 4 + 1);  // ceil(3000 / 844) steps, then back to the top

  EXPECT_EQ(host->teardowns, 1);
  expectIdle(*pipeline);
}

// Scripts that follow each other with nothing between them run as one call, in the order the
// page would see them run alone: the lazy-to-eager script with the reveal's height read, the
// image check that finds the images complete with the scroll back to the top, the probe's
// hidden restore with its scroll to the top, and the stitch's full restore with its own.
TEST_F(CapturePipelineTest, URLCaptureRunsNeighbouringScriptsAsOneCall) {
  auto host = std::make_shared<FakeHiddenWebViewHost>(
      FakePageOptions{.width = 390, .height = 3000, .viewportHeight = 844});
  auto pipeline = makePipeline(host);
  pipeline->waits.timing.imageLoadTimeoutSeconds = 1;
  const CaptureAttempt attempt =
      run(pipeline->capture("http://127.0.0.1/", ResponsiveWidth::sp, false, settings));
  ASSERT_EQ(attempt.status, CaptureStatus::succeeded);
  const auto& calls = host->page->callLog;
  using Kinds = std::vector<std::string>;
  const std::vector<Kinds> preparation(calls.begin(), calls.begin() + 10);
  const std::vector<Kinds> expected{{"animationOff"},
                                    {"lazyToEager", "pageHeight"},
                                    {"scrollTo"},
                                    {"scrollTo"},
                                    {"scrollTo"},
                                    {"scrollTo"},
                                    {"allImagesComplete", "scrollTo"},
                                    {"animationOff"},
                                    {"opacityFix"},
                                    {"captureStyle"}};
  EXPECT_EQ(preparation, expected);
  const auto marking = std::find(calls.begin(), calls.end(), Kinds{"markViewportFollowers"});
  ASSERT_NE(marking, calls.end());
  EXPECT_EQ(*(marking - 1), (Kinds{"hiddenRestore", "scrollTo"}));
  EXPECT_EQ(calls.back(), (Kinds{"fullRestore", "scrollTo"}));
  EXPECT_EQ(host->page->scrollY(), 0);

  // Images that never complete: the wait runs out and a call of its own scrolls back.
  auto slowImages = std::make_shared<FakeHiddenWebViewHost>(
      FakePageOptions{.width = 390, .height = 3000, .viewportHeight = 844});
  slowImages->onPageMade = [](FakeCaptureWebView& page) { page.imagesCompleteFromCall = 1000000; };
  auto second = makePipeline(slowImages);
  second->waits.timing.imageLoadTimeoutSeconds = 0.05;
  second->waits.timing.imagePollIntervalSeconds = 0.01;
  ASSERT_EQ(run(second->capture("http://127.0.0.1/", ResponsiveWidth::sp, false, settings)).status,
            CaptureStatus::succeeded);
  const auto& slowCalls = slowImages->page->callLog;
  const auto opacity = std::find(slowCalls.begin(), slowCalls.end(), Kinds{"opacityFix"});
  ASSERT_NE(opacity, slowCalls.end());
  EXPECT_EQ(*(opacity - 1), Kinds{"animationOff"});
  EXPECT_EQ(*(opacity - 2), Kinds{"scrollTo"});
  EXPECT_EQ(*(opacity - 3), Kinds{"allImagesComplete"});
}

TEST_F(CapturePipelineTest, URLCaptureRevealIsBoundedByThePageHeightLimit) {
  settings.maxPageHeight = 1000;
  auto host = std::make_shared<FakeHiddenWebViewHost>(
      FakePageOptions{.width = 390, .height = 6000, .viewportHeight = 844});
  auto pipeline = makePipeline(host);
  const CaptureAttempt attempt =
      run(pipeline->capture("http://127.0.0.1/", ResponsiveWidth::sp, false, settings));
  ASSERT_EQ(attempt.status, CaptureStatus::succeeded);
  EXPECT_TRUE(attempt.truncated);
  EXPECT_EQ(attempt.pixelHeight, 1000);
  EXPECT_FALSE(attempt.metaFetched);
  const auto& log = host->page->scriptLog;
  const auto end = std::find(log.begin(), log.end(), "opacityFix");
  EXPECT_EQ(std::count(log.begin(), end, "scrollTo"), 2 + 1);
}

// A capture uses the settings it is started with, not those of the capture before: the width
// and viewport height of its width class, the output scale (of the image and of the hidden web
// view), the height limit and, for a pipeline without one, the page appearance.
TEST_F(CapturePipelineTest, URLCaptureUsesTheSettingsItIsStartedWith) {
  struct Case {
    const char* name;
    std::optional<CapturePageAppearance> pipelineAppearance;
    CapturePageAppearance expectedAppearance;
  };
  const Case cases[] = {
      {"pipeline without an appearance", std::nullopt, CapturePageAppearance::dark},
      {"pipeline with its own appearance", CapturePageAppearance::light,
       CapturePageAppearance::light},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto host = std::make_shared<FakeHiddenWebViewHost>(
        FakePageOptions{.width = 500, .height = 3000, .viewportHeight = 1000});
    CapturePipeline pipeline(host, c.pipelineAppearance);
    pipeline.waits = instantWaits();
    pipeline.metaResourceDownload = &recordingDownload;
    // A first capture with the fixture's settings, so that nothing of it may linger.
    const CaptureAttempt first =
        run(pipeline.capture("http://127.0.0.1/", ResponsiveWidth::sp, false, settings));
    ASSERT_EQ(first.status, CaptureStatus::succeeded);
    host->sizes.clear();

    CaptureSettings chosen{.outputScale = 2,
                           .maxPageHeight = 1500,
                           .pageAppearance = CapturePageAppearance::dark};
    chosen.widths[ResponsiveWidth::sp] = {.points = 500, .viewportHeight = 1000};
    const CaptureAttempt attempt =
        run(pipeline.capture("http://127.0.0.1/", ResponsiveWidth::sp, false, chosen));
    ASSERT_EQ(attempt.status, CaptureStatus::succeeded);
    EXPECT_EQ(attempt.pixelWidth, 1000);
    EXPECT_EQ(attempt.pixelHeight, 3000);
    EXPECT_EQ(attempt.scale, 2.0);
    EXPECT_TRUE(attempt.truncated);
    const std::vector<std::pair<double, double>> sizes{{500, 800}, {500, 1000}};
    EXPECT_EQ(host->sizes, sizes);
    EXPECT_EQ(host->outputScale, 2.0);
    EXPECT_EQ(host->appearance, c.expectedAppearance);
    expectIdle(pipeline);
  }
}

// A pipeline that keeps a hidden web view prepared asks for the next one once the main loop is
// idle after a URL capture, for that capture's width and scale, unless a capture has started by
// then; it never prepares one while a capture runs.
TEST_F(CapturePipelineTest, URLCapturePreparesTheNextHiddenWebViewWhenIdle) {
  struct Case {
    const char* name;
    bool keepsPrepared;
    // The caller starts another capture on its next turn of the main loop after the first
    // one's attempt, as a caller resumed from the main context does.
    bool capturesAgainAtOnce;
    // Preparations once every capture has ended and the main loop is idle.
    std::size_t preparations;
  };
  const Case cases[] = {
      {"not kept", false, false, 0},
      {"kept", true, false, 1},
      // Only the capture that ended last prepares a view.
      {"kept, next capture at once", true, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto host = std::make_shared<FakeHiddenWebViewHost>(
        FakePageOptions{.width = 390, .height = 2000, .viewportHeight = 844});
    auto pipeline = makePipeline(host);
    pipeline->keepsHiddenWebViewPrepared = c.keepsPrepared;
    CaptureSettings chosen{.outputScale = 2};
    std::vector<CaptureStatus> statuses;
    std::shared_ptr<CancellationState> secondTask;
    std::size_t preparedWhenFirstEnded = 0;
    auto firstTask =
        pipeline->capture("http://127.0.0.1/", ResponsiveWidth::sp, false, chosen)
            .start([&](Outcome<CaptureAttempt> outcome) {
              statuses.push_back(outcome.take().status);
              preparedWhenFirstEnded = host->preparations.size();
              if (!c.capturesAgainAtOnce) return;
              postToMainContext([&] {
                secondTask =
                    pipeline->capture("http://127.0.0.1/", ResponsiveWidth::sp, false, chosen)
                        .start([&](Outcome<CaptureAttempt> o) { statuses.push_back(o.take().status); });
              });
            });
    const std::size_t captures = c.capturesAgainAtOnce ? 2 : 1;
    ASSERT_TRUE(test::waitUntil(
        [&] { return statuses.size() == captures && !pipeline->isCapturing(); }));
    test::drainMainContext();
    EXPECT_EQ(statuses, std::vector<CaptureStatus>(captures, CaptureStatus::succeeded));
    EXPECT_EQ(preparedWhenFirstEnded, 0u);
    EXPECT_EQ(host->preparations.size(), c.preparations);
    for (const auto& preparation : host->preparations) {
      EXPECT_EQ(preparation, (std::array<double, 3>{390, 800, 2}));
    }
  }
}

TEST_F(CapturePipelineTest, HiddenWebViewIsPreparedOnlyWhileIdle) {
  auto host = std::make_shared<FakeHiddenWebViewHost>(
      FakePageOptions{.width = 390, .height = 2000, .viewportHeight = 844});
  host->loadOutcome = FakeHiddenWebViewHost::Load::never;
  auto pipeline = makePipeline(host);
  EXPECT_FALSE(pipeline->hasPreparedHiddenWebView());
  CaptureSettings chosen{.outputScale = 1.5};
  chosen.widths[ResponsiveWidth::tablet].points = 700;
  pipeline->prepareHiddenWebView(ResponsiveWidth::tablet, chosen);
  ASSERT_EQ(host->preparations.size(), 1u);
  EXPECT_EQ(host->preparations[0], (std::array<double, 3>{700, 800, 1.5}));
  EXPECT_TRUE(pipeline->hasPreparedHiddenWebView());

  std::optional<Outcome<CaptureAttempt>> result;
  auto task = pipeline->capture("http://127.0.0.1/", ResponsiveWidth::sp, false, settings)
                  .start([&](Outcome<CaptureAttempt> outcome) { result = std::move(outcome); });
  ASSERT_TRUE(test::waitUntil([&] { return !host->loadedURLs.empty() || result; }));
  ASSERT_TRUE(pipeline->isCapturing());
  pipeline->prepareHiddenWebView(ResponsiveWidth::sp, settings);
  EXPECT_EQ(host->preparations.size(), 1u);
  pipeline->cancelActiveCapture();
  ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
  test::drainMainContext();
  // Not kept: nothing is prepared after the capture either.
  EXPECT_EQ(host->preparations.size(), 1u);
}

TEST_F(CapturePipelineTest, URLCaptureFailures) {
  using Load = FakeHiddenWebViewHost::Load;
  struct Case {
    const char* name;
    Load load;
    bool guardFails;
    bool contentProcessEnds;
    std::optional<double> watchdogSeconds;
    FailureReason reason;
  };
  const Case cases[] = {
      {"load timed out", Load::timeout, false, false, {}, FailureReason::timeout},
      {"HTTP 404", Load::httpError, false, false, {}, FailureReason::httpError},
      {"load failed", Load::renderError, false, false, {}, FailureReason::renderError},
      {"guard not installed", Load::finish, true, false, {}, FailureReason::renderError},
      {"content process ended", Load::never, false, true, {}, FailureReason::renderError},
      {"watchdog while loading", Load::never, false, false, 0.3, FailureReason::renderError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto host = std::make_shared<FakeHiddenWebViewHost>(
        FakePageOptions{.width = 390, .height = 2000, .viewportHeight = 844});
    host->loadOutcome = c.load;
    host->loadDelay = 20ms;
    host->guardFails = c.guardFails;
    auto pipeline = makePipeline(host);
    pipeline->waits.watchdogSeconds = c.watchdogSeconds;
    std::optional<Outcome<CaptureAttempt>> result;
    pipeline->capture("http://127.0.0.1:9/", ResponsiveWidth::sp, true, settings)
        .start([&](Outcome<CaptureAttempt> o) { result = std::move(o); });
    if (c.contentProcessEnds) {
      // Ended while the page loads.
      ASSERT_TRUE(test::waitUntil([&] { return !host->loadedURLs.empty() || result; }, 20s));
      ASSERT_TRUE(host->contentProcessEnded);
      host->contentProcessEnded();
    }
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }, 20s));
    const CaptureAttempt attempt = result->take();
    expectFailed(attempt, c.reason);
    // A failed URL capture names the hidden web view's page.
    if (!c.guardFails || host->page) EXPECT_EQ(attempt.finalURL, "https://fake.example/loaded");
    EXPECT_EQ(host->teardowns, 1);
    EXPECT_TRUE(downloadedURLs().empty());
    expectIdle(*pipeline);
  }
}

TEST_F(CapturePipelineTest, URLEntryRefusesBadInputBeforeAnythingStarts) {
  using Case_ = CaptureInputError::Case;
  struct Case {
    const char* input;
    Case_ error;
    const char* payload;
  };
  const Case cases[] = {
      {"", Case_::invalidURL, ""},
      {"  \n", Case_::invalidURL, ""},
      {"http://exa mple.com/", Case_::invalidURL, "http://exa mple.com/"},
      {"http:///path", Case_::invalidURL, "http:///path"},
      {"example.com/page", Case_::unsupportedScheme, "なし"},
      {"ftp://example.com/", Case_::unsupportedScheme, "ftp"},
      {"FILE:///etc/passwd", Case_::unsupportedScheme, "file"},
      {"data:text/html,hi", Case_::unsupportedScheme, "data"},
      {"javascript:alert(1)", Case_::unsupportedScheme, "javascript"},
      {"http://169.254.169.254/latest", Case_::blockedHost, "169.254.169.254"},
      {"http://0.0.0.0/", Case_::blockedHost, "0.0.0.0"},
  };
  auto host = std::make_shared<FakeHiddenWebViewHost>(FakePageOptions{.width = 390, .height = 1000});
  auto pipeline = makePipeline(host);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto outcome =
        test::runUntilDone(pipeline->capture(c.input, ResponsiveWidth::sp, true, settings));
    ASSERT_TRUE(outcome);
    try {
      outcome->take();
      ADD_FAILURE() << "accepted";
    } catch (const CaptureInputError& error) {
      EXPECT_EQ(error.caseValue(), c.error);
      EXPECT_EQ(error.payload(), c.payload);
      EXPECT_TRUE(error.description().ends_with(c.payload));
    }
    expectIdle(*pipeline);
  }
  EXPECT_TRUE(host->loadedURLs.empty());
  EXPECT_EQ(host->teardowns, 0);

  // Busy: the entry refuses while a live capture runs.
  auto page = smartphonePage(20000);
  page->delay = 10ms;
  std::optional<Outcome<CaptureAttempt>> live;
  auto liveTask = pipeline->captureLive(page, ResponsiveWidth::sp, false, settings)
                      .start([&](Outcome<CaptureAttempt> o) { live = std::move(o); });
  ASSERT_TRUE(test::waitUntil([&] { return page->snapshotCount > 0 || live; }, 20s));
  auto busy = test::runUntilDone(
      pipeline->capture("http://127.0.0.1/", ResponsiveWidth::sp, true, settings));
  ASSERT_TRUE(busy);
  try {
    busy->take();
    ADD_FAILURE() << "accepted while busy";
  } catch (const CaptureInputError& error) {
    EXPECT_EQ(error.caseValue(), Case_::captureInProgress);
    EXPECT_EQ(error.description(), "別のキャプチャを実行中です。完了を待ってから取り込んでください。");
  }
  pipeline->cancelActiveCapture();
  ASSERT_TRUE(test::waitUntil([&] { return live.has_value(); }, 20s));
}

}  // namespace
}  // namespace kvn
