#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "KVNCaptureKit/Images/BitmapResampler.hpp"

namespace kvn {

// Draws an image, fed one row at a time, onto a white canvas: scaled to `width` × `scaledHeight`
// with its top edge on the canvas's top edge, the rows below `canvasHeight` cut off, and its
// transparent parts showing the white underneath (premultiplied source over opaque white).
// The canvas is never held: each finished canvas row goes to a consumer, so a caller that
// compares it with another row at once keeps no more than its own buffers.
class TopAlignedCanvas {
 public:
  // Receives canvas row y (0 to canvasHeight - 1, in order): width × 4 bytes of opaque RGBA,
  // valid during the call only.
  using RowConsumer = std::function<void(std::int64_t y, const std::uint8_t* rgba)>;

  // A canvas for a sourceWidth × sourceHeight image, or none when a size is not positive or the
  // canvas is taller than the scaled image.
  static std::optional<TopAlignedCanvas> make(std::int64_t sourceWidth, std::int64_t sourceHeight,
                                              std::int64_t width, std::int64_t canvasHeight,
                                              std::int64_t scaledHeight, RowConsumer consumer);

  // The number of source rows, from the top, that reach the canvas; the rest need not be read.
  std::int64_t sourceRowsNeeded() const { return resampler_->sourceRowsNeeded(); }

  // Adds the next source row: sourceWidth × 4 bytes of straight RGBA.
  void addRow(const std::uint8_t* rgba) { resampler_->addRow(rgba); }

  // Hands the last rows over; true when every canvas row was handed to the consumer.
  bool finish();

  TopAlignedCanvas(TopAlignedCanvas&&) noexcept;
  TopAlignedCanvas& operator=(TopAlignedCanvas&&) noexcept;
  ~TopAlignedCanvas();

 private:
  struct Composite;
  explicit TopAlignedCanvas(std::unique_ptr<Composite> composite);

  // Heap-held, so the resampler's consumer keeps pointing at it when the canvas moves.
  std::unique_ptr<Composite> composite_;
  std::optional<BitmapResampler> resampler_;
  std::int64_t canvasHeight_ = 0;
};

}  // namespace kvn
