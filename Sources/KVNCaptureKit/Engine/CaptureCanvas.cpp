/*
 * Assembles a page image by drawing cropped tiles into one bitmap. drawTile validates the crop,
 * converts the bottom-based position to bitmap rows and clips it, then fills each row through
 * copyRow when the sizes match or drawRowScaled when they differ. Both blend through
 * compositeOver, except that copyRow copies fully opaque rows whole. The lowest row reached is
 * tracked along the way, and takeImage moves the bitmap out, so it comes after the last draw.
 */
#include "KVNCaptureKit/Engine/CaptureCanvas.hpp"

#include <algorithm>
#include <cstring>

namespace kvn {

namespace {

// The source range [start, end) that destination index `index` of `count` covers when
// `sourceSize` source pixels are stretched over `count`; never empty.
std::pair<std::int64_t, std::int64_t> sourceSpan(std::int64_t index, std::int64_t count,
                                                 std::int64_t sourceSize) {
  // Shrinking 3 pixels to 2 gives the ranges [0, 1) and [1, 3); stretching 2 to 4 uses each source
  // pixel twice.
  const std::int64_t start = index * sourceSize / count;
  const std::int64_t end = std::max(start + 1, (index + 1) * sourceSize / count);
  return {start, std::min(end, sourceSize)};
}

// Composites one straight-alpha pixel over another.
void compositeOver(const std::uint8_t* source, std::uint8_t* destination) {
  const std::uint32_t sourceAlpha = source[3];
  if (sourceAlpha == 255) {
    std::memcpy(destination, source, 4);
    return;
  }
  // Besides leaving the destination untouched, this return keeps alpha above zero for the division
  // below.
  if (sourceAlpha == 0) return;
  // Over an opaque pixel the two alphas add up to 255 again, so an opaque canvas stays opaque.
  // Black at alpha 128 over white leaves 127 for the white and yields a grey of 127.
  const std::uint32_t destinationAlpha = destination[3] * (255 - sourceAlpha) / 255;
  const std::uint32_t alpha = sourceAlpha + destinationAlpha;
  for (int c = 0; c < 3; ++c) {
    destination[c] = static_cast<std::uint8_t>(
        (source[c] * sourceAlpha + destination[c] * destinationAlpha + alpha / 2) / alpha);
  }
  destination[3] = static_cast<std::uint8_t>(alpha);
}

}  // namespace

std::optional<CaptureCanvas> CaptureCanvas::make(std::int64_t width, std::int64_t height,
                                                 std::int64_t maximumBytes) {
  auto bitmap = Bitmap::make(width, height, maximumBytes);
  if (!bitmap) return std::nullopt;
  return CaptureCanvas(std::move(*bitmap));
}

// Rounding down in two divisions loses nothing: with 100 bytes and a height of 3, 100 / 4 / 3
// allows a width of 8, which is 96 bytes, and a width of 9 would need 108.
bool CaptureCanvas::fits(std::int64_t width, std::int64_t height, std::int64_t maximumBytes) {
  // width × height × 4 ≤ maximumBytes, without overflow.
  return width > 0 && height > 0 && maximumBytes >= 0 &&
         width <= maximumBytes / Bitmap::bytesPerPixel / height;
}

void CaptureCanvas::copyRow(const std::uint8_t* source, std::uint8_t* destination) const {
  const std::int64_t count = bitmap_.width();
  // A branch-free reduction, which the compiler vectorises: web pages are nearly always opaque.
  std::uint8_t alphas = 255;
  // A single alpha below 255 clears a bit that no later pixel can set again, so 255 survives only
  // when the whole row is opaque.
  for (std::int64_t x = 0; x < count; ++x) alphas &= source[x * Bitmap::bytesPerPixel + 3];
  if (alphas == 255) {
    std::memcpy(destination, source, static_cast<std::size_t>(bitmap_.stride()));
    return;
  }
  for (std::int64_t x = 0; x < count; ++x) {
    compositeOver(source + x * Bitmap::bytesPerPixel, destination + x * Bitmap::bytesPerPixel);
  }
}

// sourceTop and sourceBottom are rows of the tile with the crop's offset already added, whereas
// the column ranges are relative to the crop and get crop.x added here.
void CaptureCanvas::drawRowScaled(const Bitmap& tile, const CapturePixelRect& crop,
                                  std::int64_t sourceTop, std::int64_t sourceBottom,
                                  std::uint8_t* destination) const {
  const std::int64_t count = bitmap_.width();
  for (std::int64_t x = 0; x < count; ++x) {
    const auto [x0, x1] = sourceSpan(x, count, crop.width);
    // Averaged with alpha weights, so that transparent pixels lend no colour.
    std::uint64_t sums[4] = {0, 0, 0, 0};
    for (std::int64_t y = sourceTop; y < sourceBottom; ++y) {
      const std::uint8_t* pixel = tile.row(y) + (crop.x + x0) * Bitmap::bytesPerPixel;
      for (std::int64_t i = x0; i < x1; ++i, pixel += Bitmap::bytesPerPixel) {
        const std::uint32_t alpha = pixel[3];
        for (int c = 0; c < 3; ++c) sums[c] += pixel[c] * alpha;
        sums[3] += alpha;
      }
    }
    std::uint8_t averaged[4] = {0, 0, 0, 0};
    const std::uint64_t pixels = static_cast<std::uint64_t>((sourceBottom - sourceTop) * (x1 - x0));
    // A wholly transparent area keeps the zeros, which compositeOver ignores, and is never divided
    // by its zero alpha sum.
    if (sums[3] > 0) {
      for (int c = 0; c < 3; ++c) {
        // Dividing by the alpha sum gives back a straight colour: an opaque pixel of 200 beside a
        // transparent one averages to 200, with alpha (255 + 1) / 2 = 128.
        averaged[c] = static_cast<std::uint8_t>((sums[c] + sums[3] / 2) / sums[3]);
      }
      averaged[3] = static_cast<std::uint8_t>((sums[3] + pixels / 2) / pixels);
    }
    compositeOver(averaged, destination + x * Bitmap::bytesPerPixel);
  }
}

bool CaptureCanvas::drawTile(const Bitmap& tile, const CapturePixelRect& crop,
                             std::int64_t destinationYPx, std::int64_t drawHeightPx) {
  if (tile.isEmpty() || crop.width <= 0 || crop.height <= 0 || drawHeightPx <= 0) return false;
  // Subtracting on the right avoids overflow in crop.x + crop.width. A crop wider than the tile
  // makes that side negative, so it is refused as well.
  if (crop.x < 0 || crop.y < 0 || crop.x > tile.width() - crop.width ||
      crop.y > tile.height() - crop.height) {
    return false;
  }
  // The rectangle's top row in the canvas's top-left coordinates.
  const std::int64_t top = bitmap_.height() - destinationYPx - drawHeightPx;
  // The top can be negative: on a canvas 1,000 high, a rectangle 200 high placed 900 above the
  // bottom starts at row -100, and only rows 0 to 99 are drawn.
  const std::int64_t first = std::max<std::int64_t>(0, top);
  const std::int64_t end = std::min(bitmap_.height(), top + drawHeightPx);
  const bool unscaled = crop.width == bitmap_.width() && crop.height == drawHeightPx;
  for (std::int64_t y = first; y < end; ++y) {
    std::uint8_t* destination = bitmap_.row(y);
    if (unscaled) {
      // Counting from the unclipped top keeps the content in place: with a top of -100, canvas row
      // 0 shows crop row 100.
      copyRow(tile.row(crop.y + y - top) + crop.x * Bitmap::bytesPerPixel, destination);
    } else {
      const auto [sourceTop, sourceBottom] = sourceSpan(y - top, drawHeightPx, crop.height);
      drawRowScaled(tile, crop, crop.y + sourceTop, crop.y + sourceBottom, destination);
    }
  }
  // A rectangle entirely outside the canvas adds no coverage, though the call still succeeds.
  // Taking the maximum makes the order of the tiles irrelevant.
  if (end > first) coveredHeight_ = std::max(coveredHeight_, end);
  return true;
}

Bitmap CaptureCanvas::takeImage(std::int64_t height) {
  Bitmap image = std::move(bitmap_);
  // A moved-from bitmap need not be empty, so it is replaced by a fresh one.
  bitmap_ = Bitmap();
  image.cropToHeight(height);
  return image;
}

}  // namespace kvn
