/*
 * Reduces images to small fixed-size samples and judges whether two samples look alike. sample
 * splits the image into a grid of cells with span and averages each cell over black.
 * isVisuallySame then compares two such samples pixel by pixel and accepts them once the share of
 * similar pixels reaches shareThreshold.
 */
#include "KVNCaptureKit/Engine/CaptureBandComparator.hpp"

#include <cmath>
#include <cstdlib>

namespace kvn::CaptureBandComparator {

namespace {

// The range of source pixels [start, end) that sample pixel `index` of `count` covers; never
// empty.
std::pair<std::int64_t, std::int64_t> span(std::int64_t index, std::int64_t count,
                                           std::int64_t sourceSize) {
  // With 100 source pixels over 32, index 1 covers 3 to 5. With 5 over 32, neighbouring indices
  // share a pixel, as start + 1 keeps each range at least one wide.
  const std::int64_t start = index * sourceSize / count;
  const std::int64_t end = std::max(start + 1, (index + 1) * sourceSize / count);
  return {start, std::min(end, sourceSize)};
}

}  // namespace

std::optional<CaptureBandSample> sample(const Bitmap& image) {
  if (image.isEmpty()) return std::nullopt;
  CaptureBandSample result;
  result.width = sampleWidth;
  result.height = sampleHeight;
  result.rgb.resize(static_cast<std::size_t>(sampleWidth * sampleHeight * 3));
  for (std::int64_t sy = 0; sy < sampleHeight; ++sy) {
    const auto [y0, y1] = span(sy, sampleHeight, image.height());
    for (std::int64_t sx = 0; sx < sampleWidth; ++sx) {
      const auto [x0, x1] = span(sx, sampleWidth, image.width());
      std::uint64_t sums[3] = {0, 0, 0};
      for (std::int64_t y = y0; y < y1; ++y) {
        const std::uint8_t* pixel = image.row(y) + x0 * Bitmap::bytesPerPixel;
        for (std::int64_t x = x0; x < x1; ++x, pixel += Bitmap::bytesPerPixel) {
          // Over black: each colour weighted by its alpha.
          const std::uint32_t alpha = pixel[3];
          for (int c = 0; c < 3; ++c) sums[c] += pixel[c] * alpha;
        }
      }
      // The sums carry alpha weights up to 255, so the divisor does too. Transparent pixels still
      // count and darken the result: one opaque white and one transparent pixel give (65,025 +
      // 255) / 510 = 128.
      const std::uint64_t count = static_cast<std::uint64_t>((y1 - y0) * (x1 - x0)) * 255u;
      std::uint8_t* out = result.rgb.data() + (sy * sampleWidth + sx) * 3;
      for (int c = 0; c < 3; ++c) {
        out[c] = static_cast<std::uint8_t>((sums[c] + count / 2) / count);
      }
    }
  }
  return result;
}

bool isVisuallySame(const CaptureBandSample& a, const CaptureBandSample& b, double threshold) {
  if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size()) return false;
  if (!std::isfinite(threshold) || threshold < 0) return false;
  const std::int64_t pixels = a.width * a.height;
  // Both buffers have equal sizes by now, so this one check keeps the reads below within both.
  if (pixels <= 0 || a.rgb.size() != static_cast<std::size_t>(pixels * 3)) return false;
  std::int64_t similar = 0;
  for (std::int64_t i = 0; i < pixels; ++i) {
    const std::uint8_t* p = a.rgb.data() + i * 3;
    const std::uint8_t* q = b.rgb.data() + i * 3;
    // Channel differences of 30, 30 and 14 give 74 / 3 = 24, which still passes a threshold of 24.
    const int difference =
        (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2])) / 3;
    if (difference <= threshold) ++similar;
  }
  // For a 32 × 8 sample, 26 of 256 pixels are enough (0.102), while 25 are not (0.098).
  return static_cast<double>(similar) / static_cast<double>(pixels) >= shareThreshold;
}

}  // namespace kvn::CaptureBandComparator
