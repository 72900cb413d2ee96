/*
 * Scales an image that arrives row by row and flattens it onto white without storing the result.
 * make ties a BitmapResampler to a Composite, whose callback receives each scaled row. Rows given
 * to addRow go into the resampler; the Composite turns what comes out opaque in one reused buffer,
 * passes it to the consumer and counts it. finish flushes the resampler and checks that count
 * against the canvas height.
 */
#include "KVNCaptureKit/Comparison/TopAlignedCanvas.hpp"

#include <algorithm>
#include <memory>
#include <utility>

namespace kvn {

// Turns the resampler's premultiplied rows into opaque rows over white and hands them on.
struct TopAlignedCanvas::Composite {
  RowConsumer consumer;
  std::vector<std::uint8_t> row;
  std::int64_t rowsHanded = 0;

  void operator()(std::int64_t y, const std::uint8_t* premultiplied) {
    // White under a premultiplied colour c of alpha a: c + 255 × (1 − a / 255) = c + 255 − a.
    const std::size_t count = row.size() / 4;
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t* p = premultiplied + 4 * i;
      // For example, a premultiplied 100 at alpha 128 leaves 127 uncovered and becomes 227.
      const unsigned uncovered = 255u - p[3];
      std::uint8_t* out = row.data() + 4 * i;
      // The cap matters when a colour value exceeds its alpha: the sum would pass 255 and wrap in
      // the byte cast.
      for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>(std::min(255u, p[c] + uncovered));
      out[3] = 255;
    }
    consumer(y, row.data());
    ++rowsHanded;
  }
};

std::optional<TopAlignedCanvas> TopAlignedCanvas::make(std::int64_t sourceWidth,
                                                       std::int64_t sourceHeight,
                                                       std::int64_t width,
                                                       std::int64_t canvasHeight,
                                                       std::int64_t scaledHeight,
                                                       RowConsumer consumer) {
  if (!consumer || width <= 0 || canvasHeight <= 0 || canvasHeight > scaledHeight) {
    return std::nullopt;
  }
  auto composite = std::make_unique<Composite>();
  composite->consumer = std::move(consumer);
  // Taken before the unique_ptr is moved; moving it leaves the Composite at the same address, so
  // the callback's pointer stays valid.
  Composite* target = composite.get();
  TopAlignedCanvas canvas(std::move(composite));
  canvas.resampler_ = BitmapResampler::makeStreaming(
      sourceWidth, sourceHeight, width, scaledHeight, canvasHeight,
      [target](std::int64_t y, const std::uint8_t* row) { (*target)(y, row); });
  if (!canvas.resampler_) return std::nullopt;
  // Must be sized before rows arrive, because Composite derives its pixel count from this buffer.
  canvas.composite_->row.resize(static_cast<std::size_t>(width * 4));
  canvas.canvasHeight_ = canvasHeight;
  return canvas;
}

TopAlignedCanvas::TopAlignedCanvas(std::unique_ptr<Composite> composite)
    : composite_(std::move(composite)) {}

TopAlignedCanvas::TopAlignedCanvas(TopAlignedCanvas&&) noexcept = default;
TopAlignedCanvas& TopAlignedCanvas::operator=(TopAlignedCanvas&&) noexcept = default;
TopAlignedCanvas::~TopAlignedCanvas() = default;

bool TopAlignedCanvas::finish() {
  resampler_->finish();
  return composite_->rowsHanded == canvasHeight_;
}

}  // namespace kvn
