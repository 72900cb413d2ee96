#include "KVNCaptureKit/Engine/CaptureWebViewCalls.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

#include "KVNCaptureKit/Engine/CaptureAsyncCallGate.hpp"
#include "KVNCaptureKit/Engine/CaptureInternalError.hpp"
#include "KVNCaptureKit/Engine/CaptureJavaScriptValuePolicy.hpp"
#include "KVNCaptureKit/Engine/CapturePageScripts.hpp"

namespace kvn::CaptureWebViewCalls {

namespace {

// Nanoseconds of deliberate waits requested through sleep(), and how much later than asked they
// ended.
std::atomic<std::int64_t> deliberateWaitNanoseconds{0};
std::atomic<std::int64_t> deliberateWaitLateNanoseconds{0};
// Told of every deliberate wait when set (main thread only).
DeliberateWaitObserver deliberateWaitObserver;

// Whole nanoseconds of a wait, fractions cut off; a cap of one day keeps the conversion in range.
std::chrono::nanoseconds waitDuration(double seconds) {
  constexpr double maximumSeconds = 3600.0 * 24.0;
  const double clamped = seconds > 0 ? std::min(seconds, maximumSeconds) : 0.0;
  return std::chrono::nanoseconds(static_cast<std::int64_t>(clamped * 1e9));
}

// A script result that counts as "complete" in the image waits: true, or a number other than
// zero (the web engine may report a Boolean as a number).
bool isTrue(const ScriptValue& value) {
  if (!value) return false;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_number()) return value->get<double>() != 0;
  return false;
}

// Whether the script came true before the deadline.
Task<bool> waitUntilTrue(const std::string& script, CaptureWebView& webView, double timeout,
                         double pollInterval) {
  if (!(timeout > 0)) co_return false;
  const auto deadline =
      std::chrono::steady_clock::now() +
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(std::min(timeout, 1e9)));
  while (std::chrono::steady_clock::now() < deadline) {
    // A failed check counts as "not complete yet".
    if (isTrue(co_await evaluateOrNone(script, webView))) co_return true;
    co_await sleepFor(waitDuration(pollInterval));
  }
  co_return false;
}

}  // namespace

Task<ScriptValue> evaluateJavaScript(std::string script, CaptureWebView& webView,
                                     bool scheduleWhenCancelled) {
  co_return co_await awaitCallback<ScriptValue>(
      [&webView, &script](std::shared_ptr<CaptureAsyncCallGate<ScriptValue>> gate) {
        webView.evaluateJavaScript(
            script, CapturePageScripts::contentWorld, [gate](Outcome<ScriptValue> outcome) {
              if (outcome.error) {
                gate->resume(std::move(outcome));
                return;
              }
              try {
                auto value = outcome.value ? std::move(*outcome.value) : ScriptValue{};
                gate->resume(Outcome<ScriptValue>::success(
                    CaptureJavaScriptValuePolicy::sanitized(value)));
              } catch (...) {
                gate->resume(Outcome<ScriptValue>::failure(std::current_exception()));
              }
            });
      },
      /*startWhenCancelled=*/scheduleWhenCancelled);
}

Task<void> sleep(double seconds) {
  const auto duration = waitDuration(seconds);
  deliberateWaitNanoseconds += duration.count();
  const auto started = std::chrono::steady_clock::now();
  if (deliberateWaitObserver) deliberateWaitObserver(started, duration);
  co_await sleepFor(duration);
  const auto late = std::chrono::steady_clock::now() - started - duration;
  deliberateWaitLateNanoseconds +=
      std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(late).count());
}

Task<void> sleepSince(std::chrono::steady_clock::time_point started, double seconds) {
  const auto duration = waitDuration(seconds);
  deliberateWaitNanoseconds += duration.count();
  if (deliberateWaitObserver) deliberateWaitObserver(started, duration);
  const auto deadline = started + duration;
  co_await sleepFor(std::max(std::chrono::nanoseconds(0),
                             std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 deadline - std::chrono::steady_clock::now())));
  const auto late = std::chrono::steady_clock::now() - deadline;
  deliberateWaitLateNanoseconds +=
      std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(late).count());
}

void setDeliberateWaitObserver(DeliberateWaitObserver observer) {
  deliberateWaitObserver = std::move(observer);
}

double deliberateWaitSeconds() { return static_cast<double>(deliberateWaitNanoseconds.load()) / 1e9; }

double deliberateWaitLateSeconds() {
  return static_cast<double>(deliberateWaitLateNanoseconds.load()) / 1e9;
}

Task<void> waitForImagesComplete(CaptureWebView& webView, double timeout, double pollInterval) {
  co_await waitUntilTrue(CapturePageScripts::allImagesComplete, webView, timeout, pollInterval);
}

Task<bool> waitForImagesCompleteThen(CaptureWebView& webView, double timeout, double pollInterval,
                                     std::string then) {
  const std::string script = CapturePageScripts::whenTrue(CapturePageScripts::allImagesComplete, then);
  co_return co_await waitUntilTrue(script, webView, timeout, pollInterval);
}

Task<bool> requestNextFrames(CaptureWebView& webView) {
  Task<ScriptValue> asking = evaluateOrNone(CapturePageScripts::nextFramesRequest, webView);
  co_return isTrue(co_await std::move(asking));
}

Task<bool> waitForNextFrames(CaptureWebView& webView, double timeout, double pollInterval) {
  co_return co_await waitUntilTrue(CapturePageScripts::nextFramesDrawn, webView, timeout,
                                   pollInterval);
}

Task<void> waitForVisibleImagesComplete(CaptureWebView& webView, double timeout,
                                        double pollInterval) {
  co_await waitUntilTrue(CapturePageScripts::visibleImagesComplete, webView, timeout,
                         pollInterval);
}

Task<Bitmap> takeSnapshot(CaptureWebView& webView, CaptureRect rect,
                          std::int64_t targetPixelWidth) {
  co_await checkCancellation();
  co_return co_await awaitCallback<Bitmap>(
      [&webView, rect, targetPixelWidth](std::shared_ptr<CaptureAsyncCallGate<Bitmap>> gate) {
        webView.takeSnapshot(
            rect, static_cast<double>(targetPixelWidth), [gate](Outcome<Bitmap> outcome) {
              if (!outcome.error && (!outcome.value || outcome.value->isEmpty())) {
                outcome = Outcome<Bitmap>::failure(std::make_exception_ptr(
                    CaptureInternalError(CaptureInternalError::Case::renderError)));
              }
              gate->resume(std::move(outcome));
            });
      });
}

Task<std::vector<CaptureSnapshotPixels>> takeSnapshots(CaptureWebView& webView,
                                                       std::vector<CaptureRect> rects,
                                                       std::int64_t targetPixelWidth) {
  using PixelsList = std::vector<CaptureSnapshotPixels>;
  co_await checkCancellation();
  co_return co_await awaitCallback<PixelsList>(
      [&webView, &rects, targetPixelWidth](std::shared_ptr<CaptureAsyncCallGate<PixelsList>> gate) {
        webView.takeSnapshots(rects, static_cast<double>(targetPixelWidth),
                              [gate](Outcome<PixelsList> outcome) { gate->resume(std::move(outcome)); });
      });
}

Task<CaptureSnapshotPixels> takeSnapshotPixels(CaptureWebView& webView, CaptureRect rect,
                                               std::int64_t targetPixelWidth) {
  co_await checkCancellation();
  co_return co_await awaitCallback<CaptureSnapshotPixels>(
      [&webView, rect,
       targetPixelWidth](std::shared_ptr<CaptureAsyncCallGate<CaptureSnapshotPixels>> gate) {
        webView.takeSnapshotPixels(
            rect, static_cast<double>(targetPixelWidth),
            [gate](Outcome<CaptureSnapshotPixels> outcome) { gate->resume(std::move(outcome)); });
      });
}

Task<ScriptValue> evaluateOrNone(std::string script, CaptureWebView& webView) {
  try {
    co_return co_await evaluateJavaScript(std::move(script), webView, false);
  } catch (const CancellationError&) {
    throw;
  } catch (...) {
    co_return std::nullopt;
  }
}

Task<void> evaluateIgnoringFailure(CaptureWebView& webView, std::string script,
                                   bool scheduleWhenCancelled) {
  try {
    co_await evaluateJavaScript(std::move(script), webView, scheduleWhenCancelled);
  } catch (...) {
  }
}

}  // namespace kvn::CaptureWebViewCalls
