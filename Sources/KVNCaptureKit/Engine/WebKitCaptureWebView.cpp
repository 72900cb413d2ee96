/*
 * Runs scripts and takes snapshots through the shared web view, and passes each outcome on to the
 * caller's completion. The snapshot methods all end in the static cut, which works from its
 * arguments alone, so the callbacks capture no pointer to this object. takeSnapshot cuts inside
 * WebKit's callback; the other two hand back deferred pixels made of two steps, a main-thread
 * fetch that fills a shared holder and a conversion that reads it. The fetch has to run first,
 * since the conversion yields nothing while the holder is empty.
 */
#include "KVNCaptureKit/Engine/WebKitCaptureWebView.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include "KVNCaptureKit/Images/BitmapResampler.hpp"
#include "KVNCaptureKit/Images/PixelConversion.hpp"

namespace kvn {

namespace {

// Rethrowing is how the type behind an exception_ptr can be told apart. A WebKitCallError keeps
// its message but changes type; anything else is passed on as the same exception, so callers can
// still recognise it.
template <typename T>
Outcome<T> asWebViewCallError(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const WebKitCallError& e) {
    return Outcome<T>::failure(std::make_exception_ptr(WebViewCallError(e.what())));
  } catch (...) {
    return Outcome<T>::failure(std::current_exception());
  }
}

// Straight colour again after the resampler, which hands back premultiplied colour. Opaque
// pixels, nearly all of a web page, are left as they are.
void unpremultiply(Bitmap& bitmap) {
  // Divides each colour by alpha with rounding: at alpha 128 a stored 64 becomes (64 * 255 + 64) /
  // 128 = 128. A colour that rounding left above its alpha would pass 255, hence the cap, and
  // alpha 0 gives black instead of a division by zero.
  for (std::int64_t y = 0; y < bitmap.height(); ++y) {
    std::uint8_t* p = bitmap.row(y);
    for (std::int64_t x = 0; x < bitmap.width(); ++x, p += 4) {
      const unsigned a = p[3];
      if (a == 255) continue;
      for (int c = 0; c < 3; ++c) {
        p[c] = a == 0 ? 0
                      : static_cast<std::uint8_t>(std::min(255u, (p[c] * 255u + a / 2) / a));
      }
    }
  }
}

}  // namespace

WebKitCaptureWebView::WebKitCaptureWebView(std::shared_ptr<WebKitView> view)
    : view_(std::move(view)) {}

void WebKitCaptureWebView::evaluateJavaScript(const std::string& script,
                                              const std::string& contentWorld,
                                              std::function<void(Outcome<ScriptValue>)> completion) {
  view_->evaluateJavaScript(
      script, contentWorld,
      [completion = std::move(completion)](Outcome<WebKitScriptResult> outcome) {
        if (outcome.error) {
          completion(asWebViewCallError<ScriptValue>(outcome.error));
          return;
        }
        completion(Outcome<ScriptValue>::success(std::move(*outcome.value)));
      });
}

void WebKitCaptureWebView::takeSnapshot(const CaptureRect& rect, double snapshotWidth,
                                        std::function<void(Outcome<Bitmap>)> completion) {
  // The rectangle is captured by copy, because the caller's reference may be gone by the time the
  // callback runs.
  view_->takeSnapshot([rect, snapshotWidth,
                       completion = std::move(completion)](Outcome<WebKitSnapshot> outcome) {
    if (outcome.error) {
      completion(asWebViewCallError<Bitmap>(outcome.error));
      return;
    }
    auto bitmap = cut(*outcome.value, rect, snapshotWidth);
    if (!bitmap) {
      completion(Outcome<Bitmap>::failure(std::make_exception_ptr(
          WebViewCallError("the snapshot does not cover the requested rectangle"))));
      return;
    }
    completion(Outcome<Bitmap>::success(std::move(*bitmap)));
  });
}

void WebKitCaptureWebView::takeSnapshotPixels(
    const CaptureRect& rect, double snapshotWidth,
    std::function<void(Outcome<CaptureSnapshotPixels>)> completion) {
  view_->takeSnapshotForDownload([rect, snapshotWidth, completion = std::move(completion)](
                                     Outcome<WebKitView::SnapshotDownload> outcome) {
    if (outcome.error) {
      completion(asWebViewCallError<CaptureSnapshotPixels>(outcome.error));
      return;
    }
    // The pixels are copied out of WebKit's texture on the main thread when the caller fetches
    // them, and converted from that copy where they are, on any thread.
    auto snapshot = std::make_shared<std::optional<WebKitSnapshot>>();
    WebKitView::SnapshotDownload download = std::move(*outcome.value);
    // A download that yields no snapshot leaves the holder empty; the step then returns false, and
    // a later conversion gives none.
    CaptureSnapshotPixels::MainThreadStep fetch = [snapshot, download = std::move(download)] {
      *snapshot = download();
      return snapshot->has_value();
    };
    completion(Outcome<CaptureSnapshotPixels>::success(CaptureSnapshotPixels::deferred(
        [snapshot, rect, snapshotWidth]() -> std::optional<Bitmap> {
          if (!*snapshot) return std::nullopt;
          return cut(**snapshot, rect, snapshotWidth);
        },
        std::move(fetch))));
  });
}

void WebKitCaptureWebView::takeSnapshots(
    std::vector<CaptureRect> rects, double snapshotWidth,
    std::function<void(Outcome<std::vector<CaptureSnapshotPixels>>)> completion) {
  using PixelsList = std::vector<CaptureSnapshotPixels>;
  view_->takeSnapshotForDownload([rects = std::move(rects), snapshotWidth,
                                  completion = std::move(completion)](
                                     Outcome<WebKitView::SnapshotDownload> outcome) {
    if (outcome.error) {
      completion(asWebViewCallError<PixelsList>(outcome.error));
      return;
    }
    // The one snapshot that every rectangle is cut from: copied out of the texture by the
    // first fetch, on the main thread, which releases the texture.
    struct Shared {
      WebKitView::SnapshotDownload download;
      std::optional<WebKitSnapshot> snapshot;
    };
    // The closures of all rectangles own this block together, so the copied pixels live until the
    // last of them is dropped.
    auto shared = std::make_shared<Shared>();
    shared->download = std::move(*outcome.value);
    PixelsList pixels;
    pixels.reserve(rects.size());
    for (const CaptureRect& rect : rects) {
      CaptureSnapshotPixels::MainThreadStep fetch = [shared] {
        // Whichever rectangle is fetched first does the copy, and clearing the download marks it
        // as done. Later fetches just report that one result, so a failed copy is not tried again
        // and fails for all the rectangles.
        if (shared->download) {
          shared->snapshot = shared->download();
          shared->download = nullptr;
        }
        return shared->snapshot.has_value();
      };
      pixels.push_back(CaptureSnapshotPixels::deferred(
          [shared, rect, snapshotWidth]() -> std::optional<Bitmap> {
            if (!shared->snapshot) return std::nullopt;
            return cut(*shared->snapshot, rect, snapshotWidth);
          },
          std::move(fetch)));
    }
    completion(Outcome<PixelsList>::success(std::move(pixels)));
  });
}

std::string WebKitCaptureWebView::title() const { return view_->title(); }

std::string WebKitCaptureWebView::url() const { return view_->url(); }

double WebKitCaptureWebView::boundsHeight() const { return view_->viewportHeightPoints(); }

std::optional<Bitmap> WebKitCaptureWebView::cut(const WebKitSnapshot& snapshot,
                                                const CaptureRect& rect, double snapshotWidth) {
  // Written as !(x > 0) rather than x <= 0 so that NaN is refused too; these values are divisors
  // and factors below.
  if (snapshot.width <= 0 || snapshot.height <= 0 || !(snapshot.viewWidth > 0) ||
      !(snapshot.viewHeight > 0) || !(snapshot.zoomLevel > 0) || !std::isfinite(snapshotWidth) ||
      !(snapshotWidth > 0)) {
    return std::nullopt;
  }
  for (const double v : {rect.x, rect.y, rect.width, rect.height}) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  // Device pixels per CSS point, and per widget pixel (the display's scale).
  const double pixelsPerPointX =
      static_cast<double>(snapshot.width) * snapshot.zoomLevel / snapshot.viewWidth;
  const double pixelsPerPointY =
      static_cast<double>(snapshot.height) * snapshot.zoomLevel / snapshot.viewHeight;
  // Page zoom is left out here. A snapshot 2,560 pixels wide of a 2,560-wide view at zoom 2 has 2
  // pixels per CSS point but a display scale of 1, so a 600-point rectangle cuts 1,200 pixels and
  // is reduced to 600.
  const double displayScale = static_cast<double>(snapshot.width) / snapshot.viewWidth;

  // The inner clamp comes before llround, whose result is unspecified for values that do not fit;
  // the outer one keeps the edge inside the snapshot.
  const auto edge = [](double value, std::int64_t limit) {
    return std::clamp<std::int64_t>(std::llround(std::clamp(value, -1.0, 1e12)), 0, limit);
  };
  // Both edges are rounded, not the width, so neighbouring rectangles meet without a gap or
  // overlap. At one pixel per point, 0 to 10.5 and 10.5 to 20 share edge 11 and come out 11 and 9
  // pixels wide.
  const std::int64_t left = edge(rect.x * pixelsPerPointX, snapshot.width);
  const std::int64_t right = edge((rect.x + rect.width) * pixelsPerPointX, snapshot.width);
  const std::int64_t top = edge(rect.y * pixelsPerPointY, snapshot.height);
  const std::int64_t bottom = edge((rect.y + rect.height) * pixelsPerPointY, snapshot.height);
  const std::int64_t cutWidth = right - left;
  const std::int64_t cutHeight = bottom - top;
  // A rectangle wholly outside the snapshot has both edges clamped to the same border and ends
  // here.
  if (cutWidth <= 0 || cutHeight <= 0) return std::nullopt;

  const double wanted = std::round(snapshotWidth * displayScale);
  // The upper bound is tested while the value is still a double, so the conversion to an integer
  // below cannot overflow.
  if (!(wanted >= 1) || wanted > 1e6) return std::nullopt;
  const auto targetWidth = static_cast<std::int64_t>(wanted);

  // The span starts at the first pixel of the cut-out, and its rows still lie a full snapshot
  // stride apart, so the stride is passed on unchanged.
  const std::size_t offset =
      static_cast<std::size_t>(top * snapshot.stride + left * Bitmap::bytesPerPixel);
  if (offset >= snapshot.pixels.size()) return std::nullopt;
  const std::span<const std::uint8_t> pixels(snapshot.pixels.data() + offset,
                                             snapshot.pixels.size() - offset);
  auto bitmap = PixelConversion::bitmapFromSnapshot(
      pixels, cutWidth, cutHeight, snapshot.stride,
      PixelConversion::SnapshotFormat::premultipliedBGRA8, maximumSnapshotBytes);
  if (!bitmap) return std::nullopt;
  // One pixel of difference is rounding of the rectangle's edges, not another resolution.
  if (std::llabs(cutWidth - targetWidth) <= 1) return bitmap;

  // The height follows the cut-out's own proportions: 1,200 × 801 pixels reduced to a width of 600
  // gives 400.5, rounded to 401. A very flat strip could round to 0, so at least one row is kept.
  const double targetHeight = std::round(static_cast<double>(cutHeight) *
                                         static_cast<double>(targetWidth) /
                                         static_cast<double>(cutWidth));
  auto resampled = BitmapResampler::resampled(
      *bitmap, targetWidth, std::max<std::int64_t>(1, static_cast<std::int64_t>(targetHeight)),
      maximumSnapshotBytes);
  if (!resampled) return std::nullopt;
  // Needed on this path alone: the bitmap returned earlier never went through the resampler.
  unpremultiply(*resampled);
  return resampled;
}

}  // namespace kvn
