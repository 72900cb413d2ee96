// The capture image pipeline from end to end, as one capture of a tall page runs through it:
// tile plan and overlap probe, stitching, down-scaling, the lossless and the palette PNG, the
// header inspection of the written files, splitting into parts, and the change check against
// the previous capture. Each step's output is checked against what the page really shows, with
// libpng (and pngcheck, when installed) as independent readers of the written files.

#include <glib.h>
#include <gtest/gtest.h>
#include <png.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "ImageFixtureBuilders.hpp"
#include "KVNCaptureKit/Images/CaptureChangeDetector.hpp"
#include "KVNCaptureKit/Images/CaptureImageEncoder.hpp"
#include "KVNCaptureKit/Images/CaptureImageResourcePolicy.hpp"
#include "KVNCaptureKit/Engine/CaptureStitcher.hpp"
#include "KVNCaptureKit/Engine/CaptureTilePlanner.hpp"
#include "KVNCaptureKit/Images/PNGImageSplitter.hpp"
#include "KVNCaptureKit/Images/PNGQuantizer.hpp"
#include "Support/FakeCaptureWebView.hpp"
#include "Support/MainLoop.hpp"
#include "Support/PNGCheck.hpp"
#include "Support/StoredPNGReader.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace kvn {
namespace {

using Quality = PNGQuantizer::Quality;
using test::Bytes;

// ---- Reading the written files back with libpng ----

// The pixels of a PNG file as libpng's simplified reader composes them: straight RGBA.
std::optional<Bitmap> readRGBA(const Bytes& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return std::nullopt;
  image.format = PNG_FORMAT_RGBA;
  auto bitmap = Bitmap::make(image.width, image.height, INT64_MAX);
  if (!bitmap || !png_image_finish_read(&image, nullptr, bitmap->data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return bitmap;
}

// The colour type in a PNG file's IHDR chunk (the byte after width, height and bit depth).
int colourTypeOf(const Bytes& file) { return file.size() > 25 ? file[25] : -1; }

// The opaque RGBA pixels of an indexed PNG as read: each index looked up in the palette.
Bitmap withPalette(const test::StoredPNG& stored) {
  Bitmap pixels = *Bitmap::make(stored.width, stored.height, INT64_MAX);
  std::uint8_t* out = pixels.data();
  for (const std::uint8_t index : stored.samples) {
    const PNGQuantizer::RGB colour =
        index < stored.palette.size() ? stored.palette[index] : PNGQuantizer::RGB{};
    *out++ = colour.red;
    *out++ = colour.green;
    *out++ = colour.blue;
    *out++ = 0xFF;
  }
  return pixels;
}

// ---- Comparisons ----

// The first row at which two bitmaps differ, or -1 when they are equal.
std::int64_t firstDifferentRow(const Bitmap& a, const Bitmap& b) {
  if (a.width() != b.width()) return 0;
  for (std::int64_t y = 0; y < std::min(a.height(), b.height()); ++y) {
    if (std::memcmp(a.row(y), b.row(y), static_cast<std::size_t>(a.stride())) != 0) return y;
  }
  return a.height() == b.height() ? -1 : std::min(a.height(), b.height());
}

// The rows whose pixel in `column` has one of an overlay's two colours (its own and the inverse
// of its inner pattern), as the first and one past the last such row, and how many there are.
struct RowSpan {
  std::int64_t first = -1;
  std::int64_t end = -1;
  std::int64_t count = 0;
};

RowSpan rowsShowing(const Bitmap& image, std::int64_t column, const test::FakeOverlay& overlay) {
  RowSpan span;
  for (std::int64_t y = 0; y < image.height(); ++y) {
    const std::uint8_t* p = image.row(y) + column * 4;
    bool plain = true;
    bool inverse = true;
    for (int c = 0; c < 3; ++c) {
      plain = plain && p[c] == overlay.color[c];
      inverse = inverse && p[c] == 255 - overlay.color[c];
    }
    if (!plain && !inverse) continue;
    if (span.first < 0) span.first = y;
    span.end = y + 1;
    ++span.count;
  }
  return span;
}

// The mean over all pixels of (dR² + dG² + dB²) / 3, the quantizer's error measure.
double meanSquaredError(const Bitmap& a, const Bitmap& b) {
  double sum = 0;
  const std::int64_t count = a.width() * a.height();
  for (std::int64_t i = 0; i < count; ++i) {
    int squares = 0;
    for (int c = 0; c < 3; ++c) {
      const int d = a.data()[i * 4 + c] - b.data()[i * 4 + c];
      squares += d * d;
    }
    sum += squares / 3.0;
  }
  return sum / static_cast<double>(count);
}

// ---- The pipeline's steps as the capture road calls them ----

// No waiting between steps: the fake page repaints at once.
CaptureTiming instantTiming() {
  CaptureTiming timing;
  timing.scrollResetSettleSeconds = 0;
  timing.tileScrollSettleSeconds = 0;
  timing.overlapTileScrollSettleSeconds = 0;
  timing.probeScrollSettleSeconds = 0;
  timing.tileImageWaitSeconds = 0;
  timing.tileSnapshotDelaySeconds = 0;
  return timing;
}

// The indices the quantizer writes for `bitmap`, from its own steps in the order of a run.
struct QuantizerSteps {
  PNGQuantizer::Palette palette;
  std::vector<std::uint8_t> indices;
};

QuantizerSteps quantizerSteps(const Bitmap& bitmap) {
  const auto rgba = PNGQuantizer::renderRGBA(bitmap);
  EXPECT_TRUE(rgba);
  if (!rgba) return {};
  QuantizerSteps steps;
  steps.palette =
      PNGQuantizer::medianCut(PNGQuantizer::samplePixels(*rgba, bitmap.width() * bitmap.height()));
  const auto nearest = PNGQuantizer::makeNearestLookup(steps.palette);
  EXPECT_TRUE(nearest);
  if (!nearest) return {};
  const auto exact = PNGQuantizer::makeExactPaletteLookup(steps.palette);
  auto indices = PNGQuantizer::ditheredIndices(*rgba, bitmap.width(), bitmap.height(),
                                               steps.palette, *nearest, exact);
  EXPECT_TRUE(indices);
  if (indices) steps.indices = std::move(*indices);
  return steps;
}

std::string partName(std::int64_t index, std::int64_t total) {
  return fmt::format("capture-part-{}-of-{}.png", index, total);
}

// Times each step, so that a slow one shows in the test's output.
class StepClock {
 public:
  void lap(const char* step) {
    const auto now = std::chrono::steady_clock::now();
    testing::Test::RecordProperty(
        step, fmt::format("{:.3f} s", std::chrono::duration<double>(now - last_).count()));
    last_ = now;
  }

 private:
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

TEST(CapturePipelineEndToEnd, TallPageWithFixedHeaderAndFooterFromTilesToPartsAndChangeCheck) {
  StepClock clock;
  // ---- Plan, probe and stitch ----
  // A page of 1280 × 30,000 points in a 900-point viewport, with a fixed header, a sticky
  // footer, a script-positioned follower and a fixed button; the display paints two pixels per
  // point. Output scale 1, so the capture is 1280 pixels wide (P = round(W × s)).
  test::FakeCaptureWebView webView;
  webView.deviceScale = 2;
  const auto& page = webView.options();
  const double outputScale = 1;
  const std::int64_t pixelWidth = std::llround(static_cast<double>(page.width) * outputScale);
  auto stitched = test::runUntilDone(
      CaptureStitcher::captureStitched(webView, pixelWidth,
                                       static_cast<double>(page.viewportHeight),
                                       static_cast<double>(page.height), outputScale,
                                       instantTiming(), static_cast<double>(page.width), true),
      std::chrono::seconds(60));
  ASSERT_TRUE(stitched);
  CaptureStitchedImage result = stitched->take();
  clock.lap("stitch");
  EXPECT_FALSE(result.truncated);

  // The probe found both bands repeating (the header lies in the top 160 points, the footer in
  // the bottom 200), so tiles step by the rest of the viewport: the first at 0, then every
  // `step` points until one reaches the page's last scroll position. The probe's own
  // snapshots are its two bands at two positions.
  const auto plan = CaptureTilePlanner::makeCapturePlan(
      static_cast<double>(page.height), static_cast<double>(page.viewportHeight), outputScale,
      {true, true});
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->step, page.viewportHeight - CaptureTilePlanner::topOverlapBandPt -
                            CaptureTilePlanner::bottomOverlapBandPt);
  const std::int64_t maximumScroll = page.height - page.viewportHeight;
  const std::int64_t tiles = (maximumScroll + plan->step - 1) / plan->step + 1;
  EXPECT_EQ(webView.snapshotCount, 4 + tiles);
  EXPECT_EQ(webView.count("viewportProbe.first"), 1u);
  EXPECT_EQ(webView.count("markViewportFollowers"), 1u);

  // The stitched image is the page pixel for pixel: the two-pixel snapshots were reduced to one
  // pixel per point, the overlays hidden from the second tile on and the bands cut.
  const Bitmap& image = result.image;
  ASSERT_EQ(image.width(), pixelWidth);
  ASSERT_EQ(image.height(), page.height);
  EXPECT_EQ(firstDifferentRow(image, webView.expectedPage()), -1);
  // Said without the expected page: down a column that only the header and footer cross, the
  // header shows once, in the top rows, and the footer once, in the bottom rows.
  const std::int64_t column = 700;
  const RowSpan header = rowsShowing(image, column, *webView.findOverlay("header"));
  EXPECT_EQ(header.first, 0);
  EXPECT_EQ(header.end, page.headerHeight);
  EXPECT_EQ(header.count, page.headerHeight);
  const RowSpan footer = rowsShowing(image, column, *webView.findOverlay("footer"));
  EXPECT_EQ(footer.first, page.height - page.footerHeight);
  EXPECT_EQ(footer.end, page.height);
  EXPECT_EQ(footer.count, page.footerHeight);
  // The page was left as it was found.
  EXPECT_EQ(webView.scrollY(), 0);
  EXPECT_EQ(webView.hiddenCount(), 0u);
  clock.lap("stitch checks");

  // ---- Downsample ----
  // The road scales the stitched image to P; the stitch already drew it P wide, so the same
  // image comes back without pixel work.
  const auto stitchedImage = std::make_shared<const Bitmap>(std::move(result.image));
  const auto captureImage = CaptureImageEncoder::downsampled(stitchedImage, pixelWidth);
  EXPECT_EQ(captureImage, stitchedImage);
  ASSERT_TRUE(captureImage);
  const Bitmap& capture = *captureImage;
  // A smaller pixel width takes the same step with pixel work. At half the width every pixel is
  // the mean of a 2 × 2 block, rounded half up.
  const auto half = CaptureImageEncoder::downsampled(stitchedImage, pixelWidth / 2);
  ASSERT_TRUE(half);
  ASSERT_EQ(half->width(), pixelWidth / 2);
  ASSERT_EQ(half->height(), page.height / 2);
  std::int64_t wrongPixels = 0;
  for (std::int64_t y = 0; y < half->height(); ++y) {
    for (std::int64_t x = 0; x < half->width(); ++x) {
      for (int c = 0; c < 4; ++c) {
        const int sum = capture.row(2 * y)[8 * x + c] + capture.row(2 * y)[8 * x + 4 + c] +
                        capture.row(2 * y + 1)[8 * x + c] + capture.row(2 * y + 1)[8 * x + 4 + c];
        if (half->row(y)[4 * x + c] != (sum + 2) / 4) {
          ++wrongPixels;
          break;
        }
      }
    }
  }
  EXPECT_EQ(wrongPixels, 0);
  clock.lap("downsample");

  // ---- Encode: the lossless PNG, and the palette PNG of the light save mode ----
  // The palette PNG, and the quantizer's steps that tell which indices it must hold, run beside
  // the lossless encoding: the three are independent, and the test stays quick.
  const Quality quality = Quality::standard;
  auto paletteRun =
      std::async(std::launch::async, [&] { return PNGQuantizer::quantizedPNG(capture, quality); });
  auto stepsRun = std::async(std::launch::async, [&] { return quantizerSteps(capture); });
  const auto lossless = CaptureImageEncoder::encode(capture, std::nullopt);
  ASSERT_TRUE(lossless);
  EXPECT_EQ(lossless->format, CaptureFormat::png);
  EXPECT_EQ(lossless->pixelWidth, capture.width());
  EXPECT_EQ(lossless->pixelHeight, capture.height());
  const auto palettePNG = paletteRun.get();
  ASSERT_TRUE(palettePNG) << "the quantizer refused a capture-like page";
  // Smaller, so the light save mode stores it instead of the lossless PNG.
  EXPECT_LT(palettePNG->size(), lossless->data.size());
  const QuantizerSteps steps = stepsRun.get();
  clock.lap("encode");

  test::TemporaryDirectory folder;
  const auto losslessPath = folder / "capture-1280.png";
  const auto palettePath = folder / "capture-1280-light.png";
  test::writeFile(losslessPath, lossless->data);
  test::writeFile(palettePath, *palettePNG);

  // The stored light file is split into parts beside the checks that follow; its parts are
  // compared at the end.
  const auto partsFolder = folder / "parts";
  std::filesystem::create_directory(partsFolder);
  const std::int64_t parts = 3;
  auto splitRun = std::async(std::launch::async, [&] {
    return PNGImageSplitter::split(palettePath, partsFolder, parts, partName);
  });

  // ---- The lossless PNG decodes back to the exact image ----
  EXPECT_EQ(colourTypeOf(lossless->data), PNG_COLOR_TYPE_RGB);  // every pixel is opaque
  const auto losslessPixels = readRGBA(lossless->data);
  ASSERT_TRUE(losslessPixels);
  EXPECT_EQ(firstDifferentRow(*losslessPixels, capture), -1);

  // ---- The palette PNG: pngcheck, the written indices, the quality's error limit ----
  test::expectPngcheckAccepts(palettePath);
  test::StoredPNG paletteStored;
  ASSERT_TRUE(test::readStoredPNG(*palettePNG, paletteStored));
  EXPECT_EQ(paletteStored.colourType, PNG_COLOR_TYPE_PALETTE);
  EXPECT_EQ(paletteStored.bitDepth, 8);
  EXPECT_EQ(paletteStored.width, capture.width());
  EXPECT_EQ(paletteStored.height, capture.height());
  EXPECT_EQ(paletteStored.palette, steps.palette);
  EXPECT_TRUE(paletteStored.samples == steps.indices) << "libpng reads other indices";
  // The whole written image, dither included, against the capture.
  const Bitmap palettePixels = withPalette(paletteStored);
  const double error = meanSquaredError(palettePixels, capture);
  EXPECT_LE(error, PNGQuantizer::errorLimit(quality));
  RecordProperty("palette mean squared error", fmt::format("{:.2f}", error));
  RecordProperty("lossless bytes", std::to_string(lossless->data.size()));
  RecordProperty("palette bytes", std::to_string(palettePNG->size()));
  clock.lap("read-back");

  // ---- Inspection of the written files ----
  const ImageResourceDescriptor descriptor{capture.width(), capture.height(), 1};
  EXPECT_EQ(CaptureImageResourcePolicy::inspect(losslessPath), descriptor);
  EXPECT_EQ(CaptureImageResourcePolicy::inspect(palettePath), descriptor);

  // ---- Change check against the previous capture ----
  // The same capture again, encoded as the capture window hands it over, against the stored
  // file of the previous one: unchanged.
  EXPECT_EQ(CaptureChangeDetector::compare(lossless->data, losslessPath),
            (CaptureChangeDetector::Result{false, 0.0}));
  // One block repainted in a colour the page never shows near it. Both images are redrawn 480
  // pixels wide, 3/8 of the capture's width, so a block whose sides are multiples of 8 pixels
  // covers whole redrawn pixels, and its redrawn area is 3/8 × 3/8 of its own.
  Bitmap changed = capture;
  const std::int64_t blockLeft = 320, blockRight = 960, blockTop = 8000, blockBottom = 12000;
  for (std::int64_t y = blockTop; y < blockBottom; ++y) {
    for (std::int64_t x = blockLeft; x < blockRight; ++x) {
      std::uint8_t* p = changed.row(y) + 4 * x;
      p[0] = 255;
      p[1] = 0;
      p[2] = 255;
    }
  }
  const std::int64_t redrawnWidth = CaptureChangeDetector::comparisonWidth;
  ASSERT_EQ(capture.width() * 3, redrawnWidth * 8);
  const std::int64_t redrawnHeight = capture.height() * 3 / 8;  // 30,000 → 11,250
  const std::int64_t redrawnBlock =
      (blockRight - blockLeft) * 3 / 8 * ((blockBottom - blockTop) * 3 / 8);  // 240 × 1,500
  // 360,000 of 5,400,000 pixels: 0.0667, rounded to three decimals.
  const double expectedRatio = std::round(1000.0 * static_cast<double>(redrawnBlock) /
                                          static_cast<double>(redrawnWidth * redrawnHeight)) /
                               1000.0;
  // Compared as images: the route through the files is the one the identical capture took
  // above, and encoding another 1280 × 30,000 image would only slow the test.
  EXPECT_EQ(CaptureChangeDetector::compare(changed, capture),
            (CaptureChangeDetector::Result{true, expectedRatio}));
  clock.lap("inspection and change check");

  // ---- The parts of the light file, stacked, are the whole ----
  const auto outputs = splitRun.get();
  ASSERT_EQ(outputs.size(), static_cast<std::size_t>(parts));
  std::int64_t stackedRow = 0;
  for (const auto& output : outputs) {
    SCOPED_TRACE(output.url.filename().string());
    EXPECT_EQ(output.width, capture.width());
    const auto partPixels = readRGBA(test::readFile(output.url));
    ASSERT_TRUE(partPixels);
    ASSERT_EQ(partPixels->width(), capture.width());
    ASSERT_EQ(partPixels->height(), output.height);
    ASSERT_LE(stackedRow + output.height, capture.height());
    for (std::int64_t y = 0; y < partPixels->height(); ++y, ++stackedRow) {
      ASSERT_EQ(std::memcmp(partPixels->row(y), palettePixels.row(stackedRow),
                            static_cast<std::size_t>(partPixels->stride())),
                0)
          << "row " << stackedRow;
    }
  }
  EXPECT_EQ(stackedRow, capture.height());
  clock.lap("split");
}

}  // namespace
}  // namespace kvn
