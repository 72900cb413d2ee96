/*
 * Checks that encoding an image row by row while it is still being assembled yields exactly the
 * bytes of encoding it in one go. Each case feeds rows to a new encoder through `rowsFinal`, well
 * or badly, and then passes the finished image to `finish`, whose result is compared with that of
 * `CaptureImageEncoder::encode`. A second test covers a requested stop and destruction without
 * `finish`.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "KVNCaptureKit/Engine/CaptureStreamedEncoder.hpp"
#include "KVNCaptureKit/Images/CaptureImageEncoder.hpp"

namespace kvn {
namespace {

// An opaque page-like image: gradients with a few sharp blocks, so that filters and blocks vary.
Bitmap pageImage(std::int64_t width, std::int64_t height) {
  Bitmap image = *Bitmap::make(width, height, width * height * Bitmap::bytesPerPixel);
  for (std::int64_t y = 0; y < height; ++y) {
    std::uint8_t* row = image.row(y);
    for (std::int64_t x = 0; x < width; ++x) {
      // Cells are 61 wide and 97 high, and every fifth one along a row is flat. At y = 0, x = 0 is
      // in a flat cell, while x = 61 gives (0 + 1) % 5 = 1 and so a gradient pixel whose first
      // byte is 427 & 0xFF = 171.
      const bool block = (y / 97 + x / 61) % 5 == 0;
      row[x * 4 + 0] = static_cast<std::uint8_t>(block ? 30 : (x * 7 + y) & 0xFF);
      row[x * 4 + 1] = static_cast<std::uint8_t>(block ? 144 : (y * 3) & 0xFF);
      row[x * 4 + 2] = static_cast<std::uint8_t>(block ? 255 : (x ^ y) & 0xFF);
      row[x * 4 + 3] = 0xFF;
    }
  }
  return image;
}

// Reports the image's rows in bands of `bandRows` (the last one shorter), as the stitch does.
void reportInBands(CaptureStreamedEncoder& encoder, const Bitmap& image, std::int64_t bandRows) {
  // The end row is exclusive: 3,000 rows in bands of 900 give 0–900, 900–1800, 1800–2700 and
  // 2700–3000. `bandRows` must be positive, or the loop never ends.
  for (std::int64_t row = 0; row < image.height(); row += bandRows) {
    encoder.rowsFinal(image, row, std::min(image.height(), row + bandRows));
  }
}

TEST(CaptureStreamedEncoder, GivesTheEncodingOfTheFinishedImageWhateverHappenedToTheRows) {
  const Bitmap image = pageImage(640, 3'000);
  Bitmap translucent = pageImage(640, 3'000);
  // Byte 3 is the alpha of the row's first pixel. With bands of 700 it lies in the fourth band, so
  // 2,100 opaque rows have been reported before it appears.
  translucent.row(2'500)[3] = 0x80;
  // Equal pixels in a separate bitmap, so only the identity of the reported image differs.
  const Bitmap other = pageImage(640, 3'000);

  struct Case {
    std::string name;
    const Bitmap* encoded;
    // Reports the rows, from whichever image and in whatever order the case needs.
    std::function<void(CaptureStreamedEncoder&)> report;
    bool streamStaysUsable;
  };
  const Case cases[] = {
      {"bands of one tile", &image, [&](auto& e) { reportInBands(e, image, 900); }, true},
      {"single rows", &image, [&](auto& e) { reportInBands(e, image, 1); }, true},
      {"one band", &image, [&](auto& e) { reportInBands(e, image, 3'000); }, true},
      {"a pixel that is not opaque", &translucent,
       [&](auto& e) { reportInBands(e, translucent, 700); }, true},
      {"a gap", &image,
       [&](auto& e) {
         e.rowsFinal(image, 0, 100);
         e.rowsFinal(image, 200, 3'000);
       },
       false},
      {"rows missing at the end", &image, [&](auto& e) { e.rowsFinal(image, 0, 2'000); }, true},
      {"rows of another image", &image, [&](auto& e) { reportInBands(e, other, 900); }, true},
      {"no rows", &image, [](auto&) {}, true},
      {"rows withdrawn after they were reported", &image,
       [&](auto& e) {
         reportInBands(e, image, 900);
         e.withdrawRows();
       },
       false},
  };
  for (const std::optional<PNGQuantizer::Quality> quantization :
       {std::optional<PNGQuantizer::Quality>(), std::optional(PNGQuantizer::Quality::standard)}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + (quantization ? " (palette)" : " (lossless)"));
      const auto expected = CaptureImageEncoder::encode(*c.encoded, quantization);
      ASSERT_TRUE(expected);
      CaptureStreamedEncoder encoder(640);
      c.report(encoder);
      // Only the false cases are checked; true makes no claim about the stream.
      if (!c.streamStaysUsable) EXPECT_FALSE(encoder.streamIsUsable());
      const auto encoded = encoder.finish(*c.encoded, quantization, {});
      ASSERT_TRUE(encoded);
      EXPECT_EQ(*encoded, *expected);
    }
  }
}

TEST(CaptureStreamedEncoder, AStopGivesNothingAndDestroyingItMidStreamEndsItsThreads) {
  // Declared outside both blocks so that the pixels outlive the encoders reading them.
  const Bitmap image = pageImage(1'280, 4'000);
  {
    CaptureStreamedEncoder encoder(1'280);
    reportInBands(encoder, image, 500);
    std::stop_source stop;
    // Requested before `finish` begins, so the result does not depend on timing.
    stop.request_stop();
    EXPECT_FALSE(encoder.finish(image, std::nullopt, stop.get_token()));
  }
  {
    // Destroyed while rows are still queued and compressing: it must join without a result.
    CaptureStreamedEncoder encoder(1'280);
    reportInBands(encoder, image, 100);
  }
}

}  // namespace
}  // namespace kvn
