/*
 * Turns two page images into one difference picture and the share of pixels that changed. Both
 * public `highlight` overloads wrap their images as inputs and hand them to `compare`, which fixes
 * a shared geometry, draws the older image into a canvas, then passes each row of the newer one to
 * `highlightRow`. That call overwrites the canvas row with the result, so the older image must be
 * drawn completely before the newer one starts. Failures travel up as false or an empty optional,
 * and exceptions end at the `highlight` functions.
 */
#include "KVNCaptureKit/Comparison/ImageDiff.hpp"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "KVNCaptureKit/Comparison/ImageDiffGeometry.hpp"
#include "KVNCaptureKit/Comparison/TopAlignedCanvas.hpp"
#include "KVNCaptureKit/Images/CaptureImageDecoder.hpp"
#include "KVNCaptureKit/Images/CaptureImageLoader.hpp"
#include "KVNCaptureKit/Images/CaptureImageResourcePolicy.hpp"
#include "KVNCaptureKit/Images/ImageByteSource.hpp"
#include "KVNCaptureKit/Images/ImageHeaderReader.hpp"

namespace kvn::ImageDiff {

namespace {

using PixelSize = CaptureImageLoader::PixelSize;

// One image ready to be drawn onto its canvas: a PNG file to stream, or decoded pixels.
struct Input {
  // The size the geometry is computed from: the loaded size of a stored capture.
  PixelSize size;
  // When set, `draw` streams this file and never looks at `bitmap`.
  std::unique_ptr<ImageByteSource> png;
  std::optional<Bitmap> owned;
  const Bitmap* bitmap = nullptr;
};

// Borrows the caller's bitmap without copying it, so the bitmap must outlive the input.
Input inputOf(const Bitmap& bitmap) {
  return Input{.size = {bitmap.width(), bitmap.height()}, .bitmap = &bitmap};
}

std::optional<Input> inputOf(const StoredImage& image, const std::stop_token& stopToken) {
  auto source = ImageByteSource::openFile(image.path, CaptureImageResourcePolicy::maximumFileBytes);
  if (!source) return std::nullopt;
  const auto descriptor = CaptureImageResourcePolicy::inspect(*source);
  // A size of zero or less is refused here, before any geometry is computed from it.
  if (!descriptor || descriptor->pixelWidth <= 0 || descriptor->pixelHeight <= 0) {
    return std::nullopt;
  }
  if (ImageHeaderReader::typeIdentifier(*source) == ImageHeaderReader::TypeIdentifier::png) {
    // This size feeds the geometry only. The PNG is still decoded at its stored size, which
    // `CanvasSink::begin` receives, and the canvas does the scaling.
    const PixelSize size = CaptureImageLoader::widthConstrainedSize(
        {descriptor->pixelWidth, descriptor->pixelHeight}, image.maxPixelWidth,
        image.absoluteMaxLongEdge);
    return Input{.size = size, .png = std::move(source)};
  }
  // A JPEG may turn by its orientation, and other formats decode whole anyway: their loaded
  // image is made first, as the viewer would make it.
  source.reset();
  auto loaded = CaptureImageLoader::loadWidthConstrained(image.path, image.maxPixelWidth,
                                                         image.absoluteMaxLongEdge, stopToken);
  if (!loaded) return std::nullopt;
  Input input{.size = {loaded->width(), loaded->height()}, .owned = std::move(loaded)};
  input.bitmap = &*input.owned;
  return input;
}

// Feeds the decoded rows of a PNG into a canvas made once the decoder knows the stored size.
class CanvasSink final : public CaptureImageDecoder::RowSink {
 public:
  CanvasSink(const ImageDiffGeometry& geometry, std::int64_t scaledHeight,
             TopAlignedCanvas::RowConsumer consumer)
      : geometry_(geometry), scaledHeight_(scaledHeight), consumer_(std::move(consumer)) {}

  // Works once per sink, because the row consumer is moved into the canvas. A canvas that cannot
  // be made is reported as false.
  bool begin(std::int64_t width, std::int64_t height) override {
    canvas_ = TopAlignedCanvas::make(width, height, geometry_.width, geometry_.height,
                                     scaledHeight_, std::move(consumer_));
    return canvas_.has_value();
  }
  // Dereferences the canvas, so it may be asked only after `begin` has succeeded; the same holds
  // for `row`.
  std::int64_t rowsNeeded() const override { return canvas_->sourceRowsNeeded(); }
  // The row index is ignored: the canvas gets rows without a position, so they must arrive from
  // the top down, none skipped.
  bool row(std::int64_t, const std::uint8_t* rgba) override {
    canvas_->addRow(rgba);
    return true;
  }
  // Also false when `begin` never ran or made no canvas.
  bool finish() { return canvas_ && canvas_->finish(); }

 private:
  ImageDiffGeometry geometry_;
  std::int64_t scaledHeight_;
  TopAlignedCanvas::RowConsumer consumer_;
  std::optional<TopAlignedCanvas> canvas_;
};

// Draws `input` onto its canvas, handing every canvas row to `consumer`.
bool draw(Input& input, const ImageDiffGeometry& geometry, std::int64_t scaledHeight,
          TopAlignedCanvas::RowConsumer consumer, const std::stop_token& stopToken) {
  if (input.png) {
    CanvasSink sink(geometry, scaledHeight, std::move(consumer));
    // The `&&` matters: `finish` runs only after a successful decode, so a broken or stopped one
    // counts as a failed drawing.
    return CaptureImageDecoder::decodeRows(*input.png, CaptureImageLoader::captureLimits, sink,
                                           {}, stopToken) &&
           sink.finish();
  }
  const Bitmap& bitmap = *input.bitmap;
  auto canvas = TopAlignedCanvas::make(bitmap.width(), bitmap.height(), geometry.width,
                                       geometry.height, scaledHeight, std::move(consumer));
  if (!canvas) return false;
  // Rows below what the canvas needs are never read, and a bitmap with fewer rows is not overrun.
  const std::int64_t rows = std::min(bitmap.height(), canvas->sourceRowsNeeded());
  for (std::int64_t y = 0; y < rows; ++y) {
    // Checked before each row, so a stop request ends a tall image early.
    if (stopToken.stop_requested()) return false;
    canvas->addRow(bitmap.row(y));
  }
  return canvas->finish();
}

std::optional<Result> compare(Input& older, Input& newer, int threshold, std::int64_t maxWidth,
                              const std::stop_token& stopToken) {
  const auto geometry = ImageDiffGeometry::make(older.size, newer.size, maxWidth);
  if (!geometry) return std::nullopt;
  // The older canvas is kept; the result then takes its place row by row.
  auto canvas = Bitmap::make(geometry->width, geometry->height,
                             CaptureImageResourcePolicy::maximumPixelCount * Bitmap::bytesPerPixel);
  if (!canvas) return std::nullopt;
  const std::size_t rowBytes = static_cast<std::size_t>(canvas->stride());
  const bool olderDrawn = draw(
      older, *geometry, geometry->olderScaledHeight,
      [&](std::int64_t y, const std::uint8_t* row) { std::memcpy(canvas->row(y), row, rowBytes); },
      stopToken);
  if (!olderDrawn) return std::nullopt;
  std::int64_t changed = 0;
  const bool newerDrawn = draw(
      newer, *geometry, geometry->newerScaledHeight,
      [&](std::int64_t y, const std::uint8_t* row) {
        // The canvas row is both the older input and the output. Each row may therefore be
        // delivered only once: a second delivery would compare the newer image with highlight
        // colours instead of the older page.
        changed += highlightRow(canvas->row(y), row, canvas->row(y), geometry->width, threshold);
      },
      stopToken);
  if (!newerDrawn) return std::nullopt;
  // Both factors become doubles before the multiplication, so the pixel count cannot overflow an
  // integer and the ratio below is not cut to 0.
  const double total = static_cast<double>(geometry->width) * static_cast<double>(geometry->height);
  return Result{.image = std::move(*canvas), .changedRatio = static_cast<double>(changed) / total};
}

}  // namespace

std::int64_t highlightRow(const std::uint8_t* older, const std::uint8_t* newer, std::uint8_t* out,
                          std::int64_t width, int threshold) {
  std::int64_t changed = 0;
  for (std::int64_t x = 0; x < width; ++x, older += 4, newer += 4, out += 4) {
    // The newer channels are copied first, so the grey below can still use them when `out` is
    // `newer`.
    const int nR = newer[0], nG = newer[1], nB = newer[2];
    const int d = std::abs(older[0] - nR) + std::abs(older[1] - nG) + std::abs(older[2] - nB);
    // Strictly greater: at threshold 40, channel differences of 10, 15 and 15 leave the pixel
    // unchanged, while 10, 15 and 16 mark it.
    if (d > threshold) {
      out[0] = 230;
      out[1] = 40;
      out[2] = 40;
      ++changed;
    } else {
      // The weights add up to 100, so dividing by 200 halves the brightness. For (200, 100, 50)
      // the sum is 12450, which gives 62, and 86 with the offset.
      const auto grey = static_cast<std::uint8_t>((30 * nR + 59 * nG + 11 * nB) / 200 + 24);
      out[0] = out[1] = out[2] = grey;
    }
    out[3] = 255;
  }
  return changed;
}

// The try block spans the whole body, so a failed allocation also comes back as an empty result.
std::optional<Result> highlight(const Bitmap& older, const Bitmap& newer, int threshold,
                                std::int64_t maxWidth, std::stop_token stopToken) try {
  Input olderInput = inputOf(older);
  Input newerInput = inputOf(newer);
  return compare(olderInput, newerInput, threshold, maxWidth, stopToken);
} catch (...) {
  return std::nullopt;
}

std::optional<Result> highlight(const StoredImage& older, const StoredImage& newer, int threshold,
                                std::int64_t maxWidth, std::stop_token stopToken) try {
  auto olderInput = inputOf(older, stopToken);
  if (!olderInput) return std::nullopt;
  // Both inputs are prepared before any drawing, so an unreadable newer file costs no canvas.
  auto newerInput = inputOf(newer, stopToken);
  if (!newerInput) return std::nullopt;
  return compare(*olderInput, *newerInput, threshold, maxWidth, stopToken);
} catch (...) {
  return std::nullopt;
}

// A small change can round away: a ratio of 0.0004 is 0.04 percent and gives "0.0", the same text
// as no change.
std::string percentText(double changedRatio) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, changedRatio * 100.0,
                                    std::chars_format::fixed, 1);
  // Reached when the number does not fit the buffer; ratios from 0 to 1 need five characters at
  // most, as in "100.0".
  if (result.ec != std::errc()) return "0.0";
  return std::string(buffer, result.ptr);
}

}  // namespace kvn::ImageDiff
