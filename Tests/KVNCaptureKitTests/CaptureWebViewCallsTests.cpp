/*
 * Drives the asynchronous web view calls against a fake page and checks what reaches the caller: a
 * value, a typed error or a cancellation, delivered once. The calls finish on the main loop, so
 * each test starts one and then lets the loop run, either until the call is done or for a fixed
 * time. Many tests share one fake page and change its hooks, delay or counters; those settings
 * outlast a test, so they have to be put back or reset before they can mislead the next one.
 */
#include <gtest/gtest.h>

#include "KVNCaptureKit/Engine/CaptureAsyncCallGate.hpp"
#include "KVNCaptureKit/Engine/CaptureInternalError.hpp"
#include "KVNCaptureKit/Engine/CaptureJavaScriptBoundaryError.hpp"
#include "KVNCaptureKit/Engine/CapturePageScripts.hpp"
#include "KVNCaptureKit/Engine/CaptureWebViewCalls.hpp"
#include "Support/FakeCaptureWebView.hpp"
#include "Support/MainLoop.hpp"

namespace kvn {
namespace {

using namespace std::chrono_literals;
using test::FakeCaptureWebView;

FakeCaptureWebView& smallPage() {
  // Built on first use and kept for the rest of the program, together with any hook or log left on
  // it.
  static FakeCaptureWebView page({.width = 64, .height = 2000, .viewportHeight = 300});
  return page;
}

TEST(CaptureWebViewCalls, ScriptResultsAreSanitized) {
  auto& webView = smallPage();
  // An empty optional from the hook leaves the script to the page's own answer, so only the page
  // height is replaced.
  webView.scriptHook = [](const std::string& kind) -> std::optional<Outcome<ScriptValue>> {
    if (kind == "pageHeight") return Outcome<ScriptValue>::success(JSON{{"a", 1}, {"b", -1}});
    return std::nullopt;
  };
  auto refused = test::runUntilDone(
      CaptureWebViewCalls::evaluateJavaScript(CapturePageScripts::pageHeight, webView, false));
  // Removed before the assertion, because a failing ASSERT leaves the test at once and the hook
  // would stay on the shared page.
  webView.scriptHook = nullptr;
  ASSERT_TRUE(refused);
  EXPECT_THROW(refused->take(), CaptureJavaScriptBoundaryError);

  auto height = test::runUntilDone(
      CaptureWebViewCalls::evaluateJavaScript(CapturePageScripts::pageHeight, webView, false));
  ASSERT_TRUE(height);
  EXPECT_EQ(height->take(), JSON(2000));

  // A script that cannot be run has to surface as a call error, distinct from the boundary error
  // for a result of an unacceptable shape.
  auto unknown = test::runUntilDone(
      CaptureWebViewCalls::evaluateJavaScript("alert(1)", webView, false));
  ASSERT_TRUE(unknown);
  EXPECT_THROW(unknown->take(), WebViewCallError);
}

TEST(CaptureWebViewCalls, CancelledScriptRunsOnlyWhenScheduledAnyway) {
  for (const bool scheduleWhenCancelled : {false, true}) {
    auto& webView = smallPage();
    // The page is shared, so scripts logged by earlier tests or by the previous round would spoil
    // the count below.
    webView.scriptLog.clear();
    auto state = CancellationState::make();
    // Cancelled before the start: the caller gets a `CancellationError` in both rounds, and the
    // flag decides only whether the script still reaches the page.
    state->cancel();
    std::optional<Outcome<ScriptValue>> result;
    CaptureWebViewCalls::evaluateJavaScript(CapturePageScripts::scrollTo(5), webView,
                                            scheduleWhenCancelled)
        .start([&](Outcome<ScriptValue> o) { result = std::move(o); }, state);
    // A fixed time rather than waiting for the result, so that a script scheduled late would still
    // show in the log.
    test::runFor(20ms);
    ASSERT_TRUE(result);
    EXPECT_THROW(result->take(), CancellationError);
    EXPECT_EQ(webView.scriptLog.size(), scheduleWhenCancelled ? 1u : 0u);
  }
}

// The gate's race in its real use: the cancellation ends the wait at once, and the web view's
// completion, arriving later, is dropped without touching the finished step.
TEST(CaptureWebViewCalls, CompletionAfterCancellationIsDropped) {
  auto& webView = smallPage();
  // The page answers after 60 ms. The cancellation comes at about 10 ms, the result is checked at
  // about 30 ms, and the last wait runs to about 130 ms, well past the answer.
  webView.delay = 60ms;
  std::optional<Outcome<ScriptValue>> result;
  // A count is needed because a second delivery would only overwrite `result` and go unnoticed.
  int deliveries = 0;
  auto cancellation =
      CaptureWebViewCalls::evaluateJavaScript(CapturePageScripts::scrollPosition, webView, false)
          .start([&](Outcome<ScriptValue> o) {
            ++deliveries;
            result = std::move(o);
          });
  test::runFor(10ms);
  EXPECT_FALSE(result);
  cancellation->cancel();
  test::runFor(20ms);
  ASSERT_TRUE(result);
  EXPECT_THROW(result->take(), CancellationError);
  test::runFor(100ms);  // the completion arrives now and is dropped
  EXPECT_EQ(deliveries, 1);
  webView.delay = 0ms;
}

// The first outcome wins. The later failure must be discarded, or `take` would throw inside the
// receiver, and the 3 that comes after the delivery must not reach it. No loop runs here, so the
// value has to arrive by the time `install` returns.
TEST(CaptureWebViewCalls, OutcomeBeforeInstallIsHandedOverOnce) {
  CaptureAsyncCallGate<int> gate;
  gate.resume(CaptureAsyncTransferredValue<int>::success(1));
  gate.resume(CaptureAsyncTransferredValue<int>::failure(
      std::make_exception_ptr(CancellationError())));
  std::vector<int> delivered;
  gate.install([&](Outcome<int> o) { delivered.push_back(o.take()); });
  gate.resume(CaptureAsyncTransferredValue<int>::success(3));
  EXPECT_EQ(delivered, std::vector<int>{1});
}

TEST(CaptureWebViewCalls, ImageWaitPollsUntilCompleteOrDeadline) {
  struct Case {
    double timeout;
    int completeFromCall;
    std::size_t minimumCalls;
    std::size_t maximumCalls;
  };
  // A timeout of 5 seconds is far longer than a few polls 0.01 apart, so there the page decides
  // the count. The 0.05 row allows for about five polls, and the range of 2 to 8 absorbs timer
  // jitter.
  const Case cases[] = {
      {0, 1, 0, 0},       // no time: no script
      {5, 1, 1, 1},       // complete at once
      {5, 3, 3, 3},       // complete on the third poll
      {0.05, 1000, 2, 8}, // never complete: returns at the deadline
  };
  for (const auto& c : cases) {
    auto& webView = smallPage();
    webView.imageScriptCalls = 0;
    webView.imagesCompleteFromCall = c.completeFromCall;
    auto outcome = test::runUntilDone(
        CaptureWebViewCalls::waitForVisibleImagesComplete(webView, c.timeout, 0.01));
    ASSERT_TRUE(outcome);
    EXPECT_NO_THROW(outcome->take());
    EXPECT_GE(static_cast<std::size_t>(webView.imageScriptCalls), c.minimumCalls) << c.timeout;
    EXPECT_LE(static_cast<std::size_t>(webView.imageScriptCalls), c.maximumCalls) << c.timeout;
  }
  // Later tests on the shared page expect its images to be complete from the first call.
  smallPage().imagesCompleteFromCall = 1;
}

// The script that follows the image wait runs in the call of the check that finds the images
// complete, and only then; a wait that runs out runs it never and says so.
TEST(CaptureWebViewCalls, ImageWaitRunsItsFollowerWithTheCheckThatFindsThemComplete) {
  struct Case {
    double timeout;
    int completeFromCall;
    bool followerRan;
    // Compared only when the follower ran; the zeros in the other rows are placeholders.
    std::size_t checks;
  };
  const Case cases[] = {
      {5, 1, true, 1},
      {5, 3, true, 3},
      {0.05, 1000000, false, 0},
      {0, 1, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.completeFromCall);
    // A new page for each case, so that the call log and the scroll offset start from nothing.
    FakeCaptureWebView webView({.width = 64, .height = 2000, .viewportHeight = 300});
    webView.imagesCompleteFromCall = c.completeFromCall;
    auto outcome = test::runUntilDone(CaptureWebViewCalls::waitForImagesCompleteThen(
        webView, c.timeout, 0.01, CapturePageScripts::scrollTo(700)));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->take(), c.followerRan);
    EXPECT_EQ(webView.count("scrollTo"), c.followerRan ? 1u : 0u);
    EXPECT_EQ(webView.scrollY(), c.followerRan ? 700 : 0);
    if (c.followerRan) {
      // The log has one entry per call, listing the scripts run in it. Two names in the last entry
      // show that no other call could come between the check and the scroll.
      EXPECT_EQ(webView.callLog.size(), c.checks);
      EXPECT_EQ(webView.callLog.back(), (std::vector<std::string>{"allImagesComplete", "scrollTo"}));
    }
  }
}

// Several rectangles of one snapshot come in the order asked for, each converting to what
// takeSnapshot gives; the error of any snapshot fails the call.
TEST(CaptureWebViewCalls, SnapshotsOfSeveralRectangles) {
  FakeCaptureWebView webView({.width = 64, .height = 2000, .viewportHeight = 300});
  // The rectangles share the rows from 100 to 160, so each result must come from its own area and
  // not from a split of the snapshot into separate parts.
  const std::vector<CaptureRect> rects{{0, 0, 64, 160}, {0, 100, 64, 200}};
  auto outcome = test::runUntilDone(CaptureWebViewCalls::takeSnapshots(webView, rects, 32));
  ASSERT_TRUE(outcome);
  std::vector<CaptureSnapshotPixels> pixels = outcome->take();
  ASSERT_EQ(pixels.size(), 2u);
  for (std::size_t i = 0; i < rects.size(); ++i) {
    auto single = test::runUntilDone(CaptureWebViewCalls::takeSnapshot(webView, rects[i], 32));
    ASSERT_TRUE(single);
    // The pixels are fetched on the main thread first; only then is the bitmap taken from them.
    pixels[i].fetchOnMainThread();
    const auto bitmap = pixels[i].takeBitmap();
    ASSERT_TRUE(bitmap);
    EXPECT_TRUE(*bitmap == single->take()) << i;
  }
  webView.snapshotHook = [](int index, const CaptureRect&) -> std::optional<Outcome<Bitmap>> {
    if (index == 1) return FakeCaptureWebView::failure<Bitmap>("second rectangle");
    return std::nullopt;
  };
  // The snapshots above have advanced the counter. From 0 again, index 1 is the second rectangle,
  // so the first succeeds and the call must still fail.
  webView.snapshotCount = 0;
  auto failed = test::runUntilDone(CaptureWebViewCalls::takeSnapshots(webView, rects, 32));
  ASSERT_TRUE(failed);
  EXPECT_THROW(failed->take(), WebViewCallError);
}

// The first check fails, the second answers with a string and the third with true. Neither of the
// first two may end the wait or reach the caller, so exactly three calls are expected.
TEST(CaptureWebViewCalls, ImageWaitTreatsScriptFailuresAsIncomplete) {
  auto& webView = smallPage();
  int calls = 0;
  webView.scriptHook = [&](const std::string& kind) -> std::optional<Outcome<ScriptValue>> {
    if (kind != "allImagesComplete") return std::nullopt;
    if (++calls == 1) return FakeCaptureWebView::failure<ScriptValue>("no document");
    if (calls == 2) return Outcome<ScriptValue>::success(JSON("yes"));
    return Outcome<ScriptValue>::success(JSON(true));
  };
  auto outcome =
      test::runUntilDone(CaptureWebViewCalls::waitForImagesComplete(webView, 5, 0.01));
  // The hook refers to the local `calls`, so it must be gone before this test returns.
  webView.scriptHook = nullptr;
  ASSERT_TRUE(outcome);
  EXPECT_NO_THROW(outcome->take());
  EXPECT_EQ(calls, 3);
}

TEST(CaptureWebViewCalls, SnapshotWithoutImageIsARenderError) {
  auto& webView = smallPage();
  webView.snapshotHook = [](int, const CaptureRect&) -> std::optional<Outcome<Bitmap>> {
    return Outcome<Bitmap>::success(Bitmap());
  };
  auto outcome = test::runUntilDone(
      CaptureWebViewCalls::takeSnapshot(webView, CaptureRect{0, 0, 64, 300}, 64));
  webView.snapshotHook = nullptr;
  ASSERT_TRUE(outcome);
  // Caught by hand because the error's case has to be checked as well as its type.
  try {
    outcome->take();
    ADD_FAILURE();
  } catch (const CaptureInternalError& error) {
    EXPECT_EQ(error.caseValue(), CaptureInternalError::Case::renderError);
  }
  auto good = test::runUntilDone(
      CaptureWebViewCalls::takeSnapshot(webView, CaptureRect{0, 0, 64, 160}, 32));
  ASSERT_TRUE(good);
  const Bitmap band = good->take();
  // Half the width of the 64 × 160 rectangle gives half its height, 80.
  EXPECT_EQ(band.width(), 32);
  EXPECT_EQ(band.height(), 80);
}

}  // namespace
}  // namespace kvn
