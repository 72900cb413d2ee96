#pragma once

#include <cstdint>
#include <optional>

#include "KVNCaptureKit/Images/Bitmap.hpp"
#include "KVNCaptureKit/Images/CapturePixelRect.hpp"

namespace kvn {

// The page image that the tile loop draws into: one opaque white bitmap of the whole page,
// into which each tile's kept part is drawn at once. Positions given to `drawTile` count up from
// the canvas's bottom edge, as the tile placements do; the bitmap itself has its origin at the
// top left.
class CaptureCanvas {
 public:
  // A white canvas of `width` × `height` pixels, or none when the size is not positive or the
  // bitmap would exceed `maximumBytes`.
  static std::optional<CaptureCanvas> make(std::int64_t width, std::int64_t height,
                                           std::int64_t maximumBytes);

  // Whether make would make a canvas of that size, memory permitting.
  static bool fits(std::int64_t width, std::int64_t height, std::int64_t maximumBytes);

  std::int64_t width() const { return bitmap_.width(); }
  std::int64_t height() const { return bitmap_.height(); }

  // Draws the `crop` part of `tile` into the canvas rectangle whose lower edge lies
  // `destinationYPx` pixels above the canvas's bottom edge, `drawHeightPx` high and as wide as
  // the canvas, stretching it to that rectangle (area-averaged when it shrinks) and compositing it
  // over what is there. Parts outside the canvas are clipped. False when the crop does not lie
  // within the tile or the rectangle is empty; nothing is drawn then.
  bool drawTile(const Bitmap& tile, const CapturePixelRect& crop, std::int64_t destinationYPx,
                std::int64_t drawHeightPx);

  // The page image as drawn so far (top-left origin).
  const Bitmap& image() const { return bitmap_; }

  // The height from the top down to the lowest row any tile has reached; 0 before any draw.
  std::int64_t coveredHeight() const { return coveredHeight_; }

  // The finished image, cut to the top `height` rows when that is less than the canvas height.
  // The canvas is empty afterwards.
  Bitmap takeImage(std::int64_t height);

 private:
  explicit CaptureCanvas(Bitmap bitmap) : bitmap_(std::move(bitmap)) {}

  void copyRow(const std::uint8_t* source, std::uint8_t* destination) const;
  void drawRowScaled(const Bitmap& tile, const CapturePixelRect& crop, std::int64_t sourceTop,
                     std::int64_t sourceBottom, std::uint8_t* destination) const;

  Bitmap bitmap_;
  std::int64_t coveredHeight_ = 0;
};

}  // namespace kvn
