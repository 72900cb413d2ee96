/*
 * Turns a snapshot buffer into a straight-alpha RGBA bitmap and handles rectangle arithmetic on
 * the canvas. The buffer's sizes are checked before the bitmap is made, then each row is picked by
 * row order and converted pixel by pixel. The rectangle functions are independent of this;
 * flipping does not clip, so a flipped rectangle may still reach outside the canvas until it is
 * clipped.
 */
#include "KVNCaptureKit/Images/PixelConversion.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace kvn::PixelConversion {

namespace {

// Straight colour from premultiplied colour, rounded to nearest. Corrupt input with colour
// above alpha is clamped.
std::uint8_t unpremultiplied(unsigned colour, unsigned alpha) {
  if (alpha == 0) return 0;
  // Adding half of alpha before dividing rounds to nearest: colour 64 at alpha 128 gives (16320 +
  // 64) / 128 = 128.
  return static_cast<std::uint8_t>(std::min(255u, (colour * 255u + alpha / 2) / alpha));
}

void convertRow(const std::uint8_t* source, std::uint8_t* target, std::int64_t width,
                SnapshotFormat format) {
  for (std::int64_t x = 0; x < width; ++x, source += 4, target += 4) {
    unsigned r, g, b, a;
    if (format == SnapshotFormat::premultipliedBGRA8) {
      b = source[0];
      g = source[1];
      r = source[2];
      a = source[3];
    } else {
      std::uint32_t word;
      // Copying the bytes avoids an unaligned read, and the shifts below then work in either byte
      // order.
      std::memcpy(&word, source, 4);
      a = format == SnapshotFormat::cairoRGB24 ? 255u : word >> 24;
      r = (word >> 16) & 0xFF;
      g = (word >> 8) & 0xFF;
      b = word & 0xFF;
    }
    if (a == 255) {
      target[0] = static_cast<std::uint8_t>(r);
      target[1] = static_cast<std::uint8_t>(g);
      target[2] = static_cast<std::uint8_t>(b);
    } else {
      target[0] = unpremultiplied(r, a);
      target[1] = unpremultiplied(g, a);
      target[2] = unpremultiplied(b, a);
    }
    target[3] = static_cast<std::uint8_t>(a);
  }
}

}  // namespace

std::optional<Bitmap> bitmapFromSnapshot(std::span<const std::uint8_t> pixels, std::int64_t width,
                                         std::int64_t height, std::int64_t stride,
                                         SnapshotFormat format, std::int64_t maximumBytes,
                                         RowOrder rowOrder) {
  if (width <= 0 || height <= 0) return std::nullopt;
  constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
  // These bounds come first so that nothing below overflows: with a stride of at least width × 4,
  // `needed` is at most stride × height.
  if (width > largest / 4 || stride < width * 4 || stride > largest / height) return std::nullopt;
  // The last row needs only its pixels, not the padding after them.
  const std::int64_t needed = stride * (height - 1) + width * 4;
  if (static_cast<std::uint64_t>(needed) > pixels.size()) return std::nullopt;
  auto bitmap = Bitmap::make(width, height, maximumBytes);
  if (!bitmap) return std::nullopt;
  for (std::int64_t y = 0; y < height; ++y) {
    // Bottom-up with height 3, target row 0 reads source row 2.
    const std::int64_t sourceRow = rowOrder == RowOrder::topDown ? y : height - 1 - y;
    convertRow(pixels.data() + sourceRow * stride, bitmap->row(y), width, format);
  }
  return bitmap;
}

CapturePixelRect topLeftOriginRect(const CapturePixelRect& rect, std::int64_t canvasHeight) {
  // On a canvas 100 high, y 10 and height 20 become 100 - 10 - 20 = 70.
  return {rect.x, canvasHeight - rect.y - rect.height, rect.width, rect.height};
}

std::optional<CapturePixelRect> clippedToCanvas(const CapturePixelRect& rect,
                                                std::int64_t canvasWidth,
                                                std::int64_t canvasHeight) {
  const std::int64_t left = std::max<std::int64_t>(rect.x, 0);
  const std::int64_t top = std::max<std::int64_t>(rect.y, 0);
  const std::int64_t right = std::min(rect.x + rect.width, canvasWidth);
  const std::int64_t bottom = std::min(rect.y + rect.height, canvasHeight);
  // A rectangle that only touches an edge has no area and gives none; x -5 and width 20 on a
  // canvas 10 wide keep 0 to 10.
  if (right <= left || bottom <= top) return std::nullopt;
  return CapturePixelRect{left, top, right - left, bottom - top};
}

}  // namespace kvn::PixelConversion
