#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "KVNCaptureKit/Images/Bitmap.hpp"
#include "KVNCaptureKit/Engine/CaptureWebView.hpp"
#include "KVNPlatform/Tasks/Task.hpp"

namespace kvn::CaptureWebViewCalls {

// Runs `script` in the main frame of `webView` inside the capture content world and returns its
// result checked by CaptureJavaScriptValuePolicy::sanitized. Throws the web view's error, the
// policy's CaptureJavaScriptBoundaryError, or CancellationError when the task is cancelled
// (before the start, the script is then not run; or while waiting, its later result is
// dropped). With `scheduleWhenCancelled` the script is started even in a cancelled task (clean-up
// scripts that must reach the page); the call itself then ends with CancellationError at once.
Task<ScriptValue> evaluateJavaScript(std::string script, CaptureWebView& webView,
                                     bool scheduleWhenCancelled);

// Runs `script` like evaluateJavaScript, but a script that fails (throws in the page, gives an
// unchecked value) gives none, as an absent result does; only a cancellation passes through.
Task<ScriptValue> evaluateOrNone(std::string script, CaptureWebView& webView);

// Runs a script whose outcome does not matter (page restores, scroll resets): every failure,
// cancellation included, is dropped.
Task<void> evaluateIgnoringFailure(CaptureWebView& webView, std::string script,
                                   bool scheduleWhenCancelled = false);

// Sleeps `seconds` (whole nanoseconds, fractions cut off; a value that is not above 0 sleeps
// for no time). Throws only CancellationError.
Task<void> sleep(double seconds);

// Like sleep, but the wait counts from `started`, a moment already past, so that work done on
// the main thread since then fills part of it; all of `seconds` counts as deliberate wait.
Task<void> sleepSince(std::chrono::steady_clock::time_point started, double seconds);

// The seconds of deliberate waits (settle and reveal waits through `sleep`, not the polls of the
// image waits) requested in this process so far; the capture benchmark reports it.
double deliberateWaitSeconds();

// How much later than asked those waits ended, summed: the main loop was busy when they were due.
double deliberateWaitLateSeconds();

// Called on the main thread at the start of every deliberate wait (sleep, sleepSince) with the
// moment it counts from and its length, when set; none by default. The road benchmark places the
// waits of captures that run side by side on one time line with it.
using DeliberateWaitObserver =
    std::function<void(std::chrono::steady_clock::time_point start, std::chrono::nanoseconds length)>;
void setDeliberateWaitObserver(DeliberateWaitObserver observer);

// Polls the all-images-complete script every `pollInterval` seconds until it returns true or
// `timeout` seconds have passed; the first check runs at once, and a timeout that is not above 0
// returns without running the script. A failed or unexpected result counts as not complete.
// Throws only CancellationError.
Task<void> waitForImagesComplete(CaptureWebView& webView, double timeout, double pollInterval);

// The same wait, with `then` run in the same call as the check that finds the images complete
// (CapturePageScripts::whenTrue), so that the page sees it right after that check. Returns
// whether that check came; `then` did not run otherwise.
Task<bool> waitForImagesCompleteThen(CaptureWebView& webView, double timeout, double pollInterval,
                                     std::string then);

// Asks the page for word of its next two drawn frames (CapturePageScripts::nextFramesRequest).
// Returns whether it was asked: not for a hidden page, nor when the script failed. Throws only
// CancellationError.
Task<bool> requestNextFrames(CaptureWebView& webView);

// Polls the frames-drawn script every `pollInterval` seconds, the first check at once, until the
// frames of the last requestNextFrames have been drawn or `timeout` seconds have passed. Returns
// whether they were drawn in time; a timeout that is not above 0 returns false without a check.
// Throws only CancellationError.
Task<bool> waitForNextFrames(CaptureWebView& webView, double timeout, double pollInterval);

// The same wait over the images that lie within 80 pixels of the viewport.
Task<void> waitForVisibleImagesComplete(CaptureWebView& webView, double timeout,
                                        double pollInterval);

// Snapshots `rect` of the visible area `targetPixelWidth` points wide. The bitmap may be larger
// by the display's scale. Throws the web view's error, CaptureInternalError::renderError when
// the web view delivers an empty bitmap, or CancellationError (when cancelled before the start
// the snapshot is not taken).
Task<Bitmap> takeSnapshot(CaptureWebView& webView, CaptureRect rect,
                          std::int64_t targetPixelWidth);

// Snapshots each of `rects` as takeSnapshotPixels does, from one snapshot of the visible area
// where the web view can (CaptureWebView::takeSnapshots); the pixels in the order of `rects`.
Task<std::vector<CaptureSnapshotPixels>> takeSnapshots(CaptureWebView& webView,
                                                       std::vector<CaptureRect> rects,
                                                       std::int64_t targetPixelWidth);

// The same snapshot with its pixels not yet converted (CaptureWebView::takeSnapshotPixels), so
// that the caller can convert them on a worker thread. Throws the web view's error or
// CancellationError as takeSnapshot does; pixels that make no bitmap show only at conversion.
Task<CaptureSnapshotPixels> takeSnapshotPixels(CaptureWebView& webView, CaptureRect rect,
                                               std::int64_t targetPixelWidth);

}  // namespace kvn::CaptureWebViewCalls
