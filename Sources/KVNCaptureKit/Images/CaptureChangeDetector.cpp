#include "KVNCaptureKit/Images/CaptureChangeDetector.hpp"

#include <cmath>
#include <cstdlib>
#include <future>
#include <vector>

#include "KVNCaptureKit/Images/BitmapResampler.hpp"
#include "KVNCaptureKit/Images/CaptureImageDecoder.hpp"
#include "KVNCaptureKit/Images/CaptureImageResourcePolicy.hpp"
#include "KVNPlatform/Files/BoundedFileReader.hpp"

namespace kvn {

namespace {

constexpr std::int64_t maximumRedrawnBytes =
    CaptureChangeDetector::maximumRedrawnPixelCount * Bitmap::bytesPerPixel;

// Both images are decoded within the limits of a stored capture image.
constexpr CaptureImageDecoder::Limits decodingLimits{
    CaptureImageResourcePolicy::maximumPixelWidth, CaptureImageResourcePolicy::maximumPixelHeight,
    CaptureImageResourcePolicy::maximumPixelCount};

// Redraws a decoded image while it is being decoded, so that the full-size image never exists
// in memory.
class RedrawingSink final : public CaptureImageDecoder::RowSink {
 public:
  bool begin(std::int64_t width, std::int64_t height) override {
    const auto targetHeight = CaptureChangeDetector::redrawnHeight(width, height);
    if (!targetHeight) return false;
    resampler_ = BitmapResampler::make(width, height, CaptureChangeDetector::comparisonWidth,
                                       *targetHeight, maximumRedrawnBytes);
    return resampler_.has_value();
  }
  bool row(std::int64_t, const std::uint8_t* rgba) override {
    resampler_->addRow(rgba);
    return true;
  }
  Bitmap finish() { return resampler_->finish(); }

 private:
  std::optional<BitmapResampler> resampler_;
};

std::optional<Bitmap> decodeRedrawn(std::span<const std::uint8_t> data, std::stop_token stopToken) {
  RedrawingSink sink;
  if (!CaptureImageDecoder::decodeRows(data, decodingLimits, sink, stopToken)) return std::nullopt;
  return sink.finish();
}

// The redrawn image a second thread made, or none when that thread failed.
std::optional<Bitmap> takeResult(std::future<std::optional<Bitmap>>& future) {
  try {
    return future.get();
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::int64_t> CaptureChangeDetector::redrawnHeight(std::int64_t width,
                                                                 std::int64_t height) {
  if (width <= 0 || height <= 0) return std::nullopt;
  const double exact = static_cast<double>(height) * static_cast<double>(comparisonWidth) /
                       static_cast<double>(width);
  const std::int64_t tallestRedraw = maximumRedrawnPixelCount / comparisonWidth;
  // Checked before the conversion to an integer, which a huge value would overflow.
  if (!(exact < static_cast<double>(tallestRedraw) + 1)) return std::nullopt;
  const auto rounded = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::round(exact)));
  if (rounded > tallestRedraw) return std::nullopt;
  return rounded;
}

std::optional<CaptureChangeDetector::Result> CaptureChangeDetector::compare(
    std::span<const std::uint8_t> newImageData, const std::filesystem::path& previousImageURL,
    std::stop_token stopToken) try {
  if (stopToken.stop_requested()) return std::nullopt;
  // The two images are read and redrawn at the same time, the previous one on a second thread;
  // the comparison needs both, so either failing gives none as it would one after the other.
  auto previous = std::async(std::launch::async, [&]() -> std::optional<Bitmap> {
    // The previous image is a stored file: only a regular, single-image file of bounded size
    // and dimensions is read, without following a link, and only then decoded.
    if (!CaptureImageResourcePolicy::inspect(previousImageURL)) return std::nullopt;
    std::vector<std::uint8_t> previousData;
    try {
      previousData =
          BoundedFileReader::read(previousImageURL, CaptureImageResourcePolicy::maximumFileBytes);
    } catch (...) {
      return std::nullopt;
    }
    if (stopToken.stop_requested()) return std::nullopt;
    return decodeRedrawn(previousData, stopToken);
  });
  auto newRedrawn = decodeRedrawn(newImageData, stopToken);
  auto oldRedrawn = takeResult(previous);
  if (!newRedrawn || !oldRedrawn || stopToken.stop_requested()) return std::nullopt;
  return compareRedrawn(*newRedrawn, *oldRedrawn, stopToken);
} catch (...) {
  // Running out of memory for a redraw (or a thread) is one more reason for no comparison.
  return std::nullopt;
}

std::optional<CaptureChangeDetector::Result> CaptureChangeDetector::compare(
    const Bitmap& newImage, const Bitmap& oldImage, std::stop_token stopToken) try {
  if (stopToken.stop_requested()) return std::nullopt;
  auto old = std::async(std::launch::async, [&] { return downscaledRGBA(oldImage); });
  auto newRedrawn = downscaledRGBA(newImage);
  auto oldRedrawn = takeResult(old);
  if (!newRedrawn || !oldRedrawn || stopToken.stop_requested()) return std::nullopt;
  return compareRedrawn(*newRedrawn, *oldRedrawn, stopToken);
} catch (...) {
  return std::nullopt;
}

std::optional<Bitmap> CaptureChangeDetector::downscaledRGBA(const Bitmap& image) {
  const auto height = redrawnHeight(image.width(), image.height());
  if (!height) return std::nullopt;
  return BitmapResampler::resampled(image, comparisonWidth, *height, maximumRedrawnBytes);
}

std::optional<CaptureChangeDetector::Result> CaptureChangeDetector::compareRedrawn(
    const Bitmap& newImage, const Bitmap& oldImage, std::stop_token stopToken) {
  if (newImage.width() != comparisonWidth || oldImage.width() != comparisonWidth ||
      newImage.isEmpty() || oldImage.isEmpty()) {
    return std::nullopt;
  }
  const std::int64_t tallest = std::max(newImage.height(), oldImage.height());
  const std::int64_t shortest = std::min(newImage.height(), oldImage.height());
  std::int64_t differing = 0;
  for (std::int64_t y = 0; y < shortest; ++y) {
    if (stopToken.stop_requested()) return std::nullopt;
    const std::uint8_t* a = newImage.row(y);
    const std::uint8_t* b = oldImage.row(y);
    for (std::int64_t x = 0; x < comparisonWidth; ++x, a += 4, b += 4) {
      // Alpha is not compared; premultiplied colour already carries its effect.
      const bool differs = std::abs(a[0] - b[0]) > channelTolerance ||
                           std::abs(a[1] - b[1]) > channelTolerance ||
                           std::abs(a[2] - b[2]) > channelTolerance;
      differing += differs ? 1 : 0;
    }
  }
  // Every pixel of the rows only the taller image has counts as differing.
  differing += (tallest - shortest) * comparisonWidth;
  const double share =
      static_cast<double>(differing) / static_cast<double>(tallest * comparisonWidth);
  const double ratio = std::round(share * 1000.0) / 1000.0;
  return Result{ratio >= nearlyUnchangedRatio, ratio};
}

}  // namespace kvn
