#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "KVNCaptureKit/Images/Bitmap.hpp"
#include "KVNCaptureKit/Images/CapturePixelRect.hpp"

namespace kvn {

// The one place where pixels from the web engine become the capture engine's Bitmap (straight
// RGBA, top-left origin), and where positions counted from a canvas's bottom edge, as the tile
// placement arithmetic counts them, become top-left-origin rows.
namespace PixelConversion {

// Pixel layouts that GTK 4 and WebKitGTK hand out.
enum class SnapshotFormat {
  // Cairo's ARGB32 and GDK's default memory format: one native-endian 32-bit word per pixel,
  // alpha in the high byte, colour premultiplied (bytes B, G, R, A on little-endian machines).
  cairoARGB32,
  // Cairo's RGB24: the same word with the high byte unused; every pixel is opaque.
  cairoRGB24,
  // GDK's B8G8R8A8_PREMULTIPLIED: bytes B, G, R, A in memory order, colour premultiplied.
  premultipliedBGRA8,
};

// Where the first row of the source buffer is.
enum class RowOrder { topDown, bottomUp };

// The bitmap of a snapshot buffer: `height` rows of `stride` bytes, each starting with `width`
// pixels. Premultiplied colour is divided by alpha (rounded; a fully transparent pixel becomes
// transparent black). None when a size is not positive, the stride is shorter than a row, the
// buffer is shorter than the rows it should hold, or the bitmap would exceed `maximumBytes`.
std::optional<Bitmap> bitmapFromSnapshot(std::span<const std::uint8_t> pixels, std::int64_t width,
                                         std::int64_t height, std::int64_t stride,
                                         SnapshotFormat format, std::int64_t maximumBytes,
                                         RowOrder rowOrder = RowOrder::topDown);

// A rectangle given with its origin at the canvas's bottom-left corner (y counts up to the
// rectangle's lower edge) in the same canvas with the origin at the top-left corner (y counts
// down to its upper edge): y' = canvasHeight - y - height. The rectangle is not clipped.
CapturePixelRect topLeftOriginRect(const CapturePixelRect& bottomLeftOriginRect,
                                   std::int64_t canvasHeight);

// The part of a top-left-origin rectangle that lies inside a canvas, or none when nothing does.
std::optional<CapturePixelRect> clippedToCanvas(const CapturePixelRect& rect,
                                                std::int64_t canvasWidth,
                                                std::int64_t canvasHeight);

}  // namespace PixelConversion

}  // namespace kvn
