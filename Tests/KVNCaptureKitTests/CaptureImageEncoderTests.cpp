/*
 * Checks how a finished bitmap becomes PNG bytes: a lossless encoding is made or handed in, a
 * palette version is tried when a quality is set, and the shorter of the two is kept. Stub palette
 * functions replace the real quantizer where a test needs exact lengths or a stop at a certain
 * moment. Further tests cover rows streamed in bands, scaling down before encoding, and the
 * asynchronous entry points, which must agree with the direct call and deliver once through the
 * caller's GLib context.
 */
#include <gtest/gtest.h>

#include <glib.h>

#include <chrono>
#include <thread>

#include "ImageFixtureBuilders.hpp"
#include "KVNCaptureKit/Images/CaptureImageDecoder.hpp"
#include "KVNCaptureKit/Images/CaptureImageEncoder.hpp"
#include "KVNCaptureKit/Images/PNGStreamWriter.hpp"

namespace kvn {
namespace {

using test::Bytes;
using Quality = PNGQuantizer::Quality;

constexpr CaptureImageDecoder::Limits roomy{10000, 10000, 10'000'000};

// A bitmap with varied colour and, unless `opaque`, varied alpha.
Bitmap patterned(std::int64_t width, std::int64_t height, bool opaque) {
  // The exact byte budget, four per pixel, is enough for `make`; the dereference relies on it
  // succeeding, so sizes passed here must be positive and modest.
  auto bitmap = *Bitmap::make(width, height, width * height * 4);
  for (std::int64_t y = 0; y < height; ++y) {
    for (std::int64_t x = 0; x < width; ++x) {
      std::uint8_t* p = bitmap.row(y) + 4 * x;
      p[0] = static_cast<std::uint8_t>(x * 7 + y);
      p[1] = static_cast<std::uint8_t>(y * 13);
      p[2] = static_cast<std::uint8_t>((x ^ y) * 3);
      p[3] = opaque ? 255 : static_cast<std::uint8_t>(x * 31 + y * 17);
    }
  }
  return bitmap;
}

// The colour type follows the 8-byte signature, the 8-byte chunk header, width and height (4 each)
// and the bit depth: 8 + 8 + 8 + 1 = 25. Data too short to hold it gives -1, which matches no PNG
// colour type.
int pngColourType(const std::vector<std::uint8_t>& png) { return png.size() > 25 ? png[25] : -1; }

class CaptureImageEncoderTest : public ::testing::Test {};

TEST_F(CaptureImageEncoderTest, LosslessPNGDecodesToTheSamePixels) {
  struct Case {
    const char* name;
    bool opaque;
    int colourType;  // RGB for opaque images, RGBA otherwise
  };
  // Dropping the alpha channel is allowed only when all pixels are opaque; the round trip below
  // would expose a wrong choice in the transparent case.
  const Case cases[] = {{"opaque", true, 2}, {"with transparency", false, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bitmap image = patterned(37, 23, c.opaque);
    const auto encoded = CaptureImageEncoder::encode(image, std::nullopt);
    ASSERT_TRUE(encoded);
    EXPECT_EQ(encoded->format, CaptureFormat::png);
    EXPECT_EQ(encoded->pixelWidth, 37);
    EXPECT_EQ(encoded->pixelHeight, 23);
    EXPECT_EQ(pngColourType(encoded->data), c.colourType);
    EXPECT_EQ(CaptureImageDecoder::decode(encoded->data, roomy), image);
  }
  // A bitmap without pixels gives no image at all, not an empty PNG.
  EXPECT_EQ(CaptureImageEncoder::encode(Bitmap(), std::nullopt), std::nullopt);
}

TEST_F(CaptureImageEncoderTest, KeepsThePalettePNGOnlyWhenStrictlyShorter) {
  const Bitmap image = patterned(64, 64, true);
  const auto lossless = *CaptureImageEncoder::encodePNG(image);
  struct Case {
    const char* name;
    std::optional<Quality> quality;
    std::optional<std::size_t> paletteBytes;  // none: the quantizer refuses
    bool palettePicked;
  };
  // In the first case a 10-byte palette result would win easily, but without a quality the
  // quantizer must not even be asked. A tie goes to the lossless PNG, since equal length buys
  // nothing for the lost colours.
  const Case cases[] = {
      {"lossless only", std::nullopt, 10, false},
      {"palette as long as the lossless PNG", Quality::standard, lossless.size(), false},
      {"palette one byte shorter", Quality::standard, lossless.size() - 1, true},
      {"palette longer", Quality::eco, lossless.size() + 100, false},
      {"quantizer refuses", Quality::high, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int calls = 0;
    std::optional<Quality> askedQuality;
    // The stub returns filler of a chosen length. It is not a PNG, so these cases also rely on
    // `encode` comparing lengths and passing the bytes on unparsed.
    auto palette = [&](const Bitmap&, Quality q, std::stop_token) -> std::optional<Bytes> {
      ++calls;
      askedQuality = q;
      if (!c.paletteBytes) return std::nullopt;
      return Bytes(*c.paletteBytes, 0xAB);
    };
    const auto encoded = CaptureImageEncoder::encode(image, c.quality, {}, palette);
    ASSERT_TRUE(encoded);
    // One call at most, with the quality passed through unchanged; `askedQuality` stays empty when
    // no call was due.
    EXPECT_EQ(calls, c.quality ? 1 : 0);
    EXPECT_EQ(askedQuality, c.quality);
    if (c.palettePicked) {
      EXPECT_EQ(encoded->data, Bytes(*c.paletteBytes, 0xAB));
    } else {
      EXPECT_EQ(encoded->data, lossless);
    }
  }
}

TEST_F(CaptureImageEncoderTest, CancellationBeforeOrAfterTheLosslessStepGivesNone) {
  const Bitmap image = patterned(16, 16, true);
  std::stop_source cancelledBefore;
  cancelledBefore.request_stop();
  EXPECT_EQ(CaptureImageEncoder::encode(image, Quality::standard, cancelledBefore.get_token()),
            std::nullopt);

  // Cancelled while the palette is made: the quantizer gives up, the lossless PNG stays.
  std::stop_source cancelledDuringPalette;
  // Stopping from inside the stub places the request after the lossless step. The expectation on
  // `token` shows that the caller's stop token reaches the quantizer, so a long quantization can
  // end early.
  auto palette = [&](const Bitmap&, Quality, std::stop_token token) -> std::optional<Bytes> {
    cancelledDuringPalette.request_stop();
    EXPECT_TRUE(token.stop_requested());
    return std::nullopt;
  };
  const auto encoded = CaptureImageEncoder::encode(image, Quality::standard,
                                                   cancelledDuringPalette.get_token(), palette);
  ASSERT_TRUE(encoded);
  EXPECT_EQ(encoded->data, *CaptureImageEncoder::encodePNG(image));
}

TEST_F(CaptureImageEncoderTest, ALosslessPNGStreamedDuringTheCaptureIsUsedAsIfEncodedAtTheEnd) {
  const Bitmap image = patterned(300, 700, true);
  // Rows handed over in bands as a capture's tiles make them final.
  PNGStreamWriter writer({.width = 300, .pixelFormat = PNGStreamWriter::PixelFormat::opaqueRGBA},
                         CaptureImageEncoder::losslessSettings, {});
  // 700 rows in bands of 97 make seven full bands and a last one of 21, which is why the count is
  // clamped.
  for (std::int64_t row = 0; row < image.height(); row += 97) {
    ASSERT_TRUE(writer.appendRows(image, row, std::min<std::int64_t>(97, image.height() - row)));
  }
  const auto streamed = writer.finish();
  ASSERT_TRUE(streamed);
  // Equality is byte for byte, so neither the band size nor the streaming may influence the
  // compressed output. Both ways must keep using the same lossless settings for this to hold.
  EXPECT_EQ(*streamed, *CaptureImageEncoder::encodePNG(image));

  std::stop_source cancelled;
  cancelled.request_stop();
  struct Case {
    const char* name;
    Bytes lossless;
    std::optional<Quality> quality;
    std::stop_token stopToken;
    std::optional<Bytes> expected;
  };
  const Bytes shorterPalette(streamed->size() - 1, 0xAB);
  // Empty lossless data means that streaming produced nothing, and no image may be made from it. A
  // stop request likewise discards a lossless PNG that is already complete.
  const Case cases[] = {
      {"lossless only", *streamed, std::nullopt, {}, *streamed},
      {"shorter palette", *streamed, Quality::standard, {}, shorterPalette},
      {"cancelled", *streamed, std::nullopt, cancelled.get_token(), std::nullopt},
      {"no lossless PNG", {}, std::nullopt, {}, std::nullopt},
  };
  auto palette = [&](const Bitmap&, Quality, std::stop_token) -> std::optional<Bytes> {
    return shorterPalette;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto encoded =
        CaptureImageEncoder::encodeWithLossless(c.lossless, image, c.quality, c.stopToken, palette);
    ASSERT_EQ(encoded.has_value(), c.expected.has_value());
    // The assertion above has already matched the cases that expect nothing, so there is no image
    // left to inspect.
    if (!encoded) continue;
    EXPECT_EQ(encoded->data, *c.expected);
    // The palette bytes are filler without readable dimensions, so the reported size has to come
    // from the bitmap.
    EXPECT_EQ(encoded->pixelWidth, 300);
    EXPECT_EQ(encoded->pixelHeight, 700);
  }
}

TEST_F(CaptureImageEncoderTest, QuantizationChoosesTheSaveMode) {
  // Two flat colours: the palette PNG is far smaller than the lossless one.
  Bitmap image = test::solidBitmap(256, 256, {30, 60, 90, 255});
  for (std::int64_t y = 128; y < 256; ++y) {
    // Raising red to 200 in the lower half leaves two colours, (30, 60, 90) and (200, 60, 90).
    for (std::int64_t x = 0; x < 256; ++x) image.row(y)[4 * x] = 200;
  }
  EXPECT_EQ(pngColourType(CaptureImageEncoder::encode(image, std::nullopt)->data), 2);
  for (const auto quality : Quality::allCases) {
    SCOPED_TRACE(std::string(quality.rawValue()));
    const auto encoded = CaptureImageEncoder::encode(image, quality);
    ASSERT_TRUE(encoded);
    EXPECT_EQ(pngColourType(encoded->data), 3);
    // Two colours fit in a palette without loss, so an exact match can be demanded at each
    // quality. A picture with more than 256 colours could not pass this check.
    EXPECT_EQ(CaptureImageDecoder::decode(encoded->data, roomy), image);
  }
}

TEST_F(CaptureImageEncoderTest, DownsampledKeepsNarrowImagesAndScalesWiderOnes) {
  struct Case {
    std::int64_t width, height, target;
    std::int64_t expectedHeight;
    bool sameObject;
  };
  // Heights follow the width's scale, rounded and at least 1: 5 × 300 ÷ 1000 = 1.5 gives 2, 3333 ×
  // 0.3 = 999.9 gives 1000, and 0.3 is lifted to 1.
  const Case cases[] = {
      {300, 40, 300, 40, true},   {200, 40, 300, 40, true},  {301, 40, 300, 40, false},
      {1000, 1, 300, 1, false},   {1000, 5, 300, 2, false},  {1000, 3333, 300, 1000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " × " << c.height << " to " << c.target);
    auto image = std::make_shared<const Bitmap>(test::solidBitmap(c.width, c.height, {9, 8, 7, 255}));
    const auto result = CaptureImageEncoder::downsampled(image, c.target);
    ASSERT_TRUE(result);
    // This compares pointers: an image already narrow enough is handed back itself, without a
    // copy.
    EXPECT_EQ(result == image, c.sameObject);
    EXPECT_EQ(result->width(), std::min(c.width, c.target));
    EXPECT_EQ(result->height(), c.expectedHeight);
    EXPECT_EQ(*result, test::solidBitmap(result->width(), result->height(), {9, 8, 7, 255}));
  }
  // A null pointer and an empty bitmap both give null, so callers have one failure to test for.
  EXPECT_EQ(CaptureImageEncoder::downsampled(nullptr, 10), nullptr);
  EXPECT_EQ(CaptureImageEncoder::downsampled(std::make_shared<const Bitmap>(), 10), nullptr);
}

TEST_F(CaptureImageEncoderTest, DownsampledAveragesAreasAndFlattensOntoBlack) {
  // Alternating black and white columns average to mid grey instead of aliasing to one of
  // them; a transparent white pixel becomes black.
  auto stripes = std::make_shared<Bitmap>(test::solidBitmap(8, 2, {0, 0, 0, 255}));
  for (std::int64_t x = 1; x < 8; x += 2) {
    for (std::int64_t y = 0; y < 2; ++y) std::fill_n(stripes->row(y) + 4 * x, 3, 255);
  }
  // Each target pixel covers one black and one white column over two rows, and the mean of 127.5
  // rounds up to 128.
  EXPECT_EQ(*CaptureImageEncoder::downsampled(stripes, 4),
            test::solidBitmap(4, 1, {128, 128, 128, 255}));
  // White at alpha 0 contributes no colour once weighted by its alpha, and the result is opaque,
  // so it comes out as solid black.
  auto clear = std::make_shared<const Bitmap>(test::solidBitmap(4, 4, {255, 255, 255, 0}));
  EXPECT_EQ(*CaptureImageEncoder::downsampled(clear, 2), test::solidBitmap(2, 2, {0, 0, 0, 255}));
}

TEST_F(CaptureImageEncoderTest, EncodeOffMainRunsOnAWorkerWithTheQualityGivenAtTheStart) {
  auto image = std::make_shared<const Bitmap>(patterned(50, 40, true));
  for (const auto quality : {std::optional<Quality>(), std::optional(Quality::eco)}) {
    SCOPED_TRACE(quality ? std::string(quality->rawValue()) : std::string("lossless"));
    auto future = CaptureImageEncoder::encodeOffMain(image, quality);
    // The time limit makes a stuck worker fail the test instead of hanging it at `get`.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(future.get(), CaptureImageEncoder::encode(*image, quality));
  }

  std::stop_source cancelled;
  cancelled.request_stop();
  auto none = CaptureImageEncoder::encodeOffMain(image, std::nullopt, cancelled.get_token());
  // Waiting zero seconds demands a future that is ready on return, so a request cancelled
  // beforehand does not have to wait for a worker.
  ASSERT_EQ(none.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(none.get(), std::nullopt);
}

TEST_F(CaptureImageEncoderTest, EncodeOffMainHandsTheResultBackOnTheMainContextOnce) {
  GMainContext* context = g_main_context_new();
  // The context becomes this thread's default before any encoding starts, so that results are
  // delivered to it. A private context also keeps other sources on the global one out of the
  // count.
  g_main_context_push_thread_default(context);
  auto image = std::make_shared<const Bitmap>(patterned(20, 20, true));
  struct Case {
    const char* name;
    bool cancelled;
  };
  for (const Case c : {Case{"encoded", false}, Case{"cancelled before the start", true}}) {
    SCOPED_TRACE(c.name);
    std::stop_source stop;
    if (c.cancelled) stop.request_stop();
    // The callback writes these locals by reference and without a lock. That works because it runs
    // on this thread, inside the iterations below, while they are still in scope.
    int deliveries = 0;
    std::thread::id deliveredOn;
    std::optional<CaptureImageEncoder::EncodedImage> delivered;
    CaptureImageEncoder::encodeOffMain(image, std::nullopt, stop.get_token(), [&](auto result) {
      ++deliveries;
      deliveredOn = std::this_thread::get_id();
      delivered = std::move(result);
    });
    EXPECT_EQ(deliveries, 0);  // never synchronously, even when there is nothing to encode
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (deliveries == 0 && std::chrono::steady_clock::now() < deadline) {
      // FALSE keeps the iteration from blocking, so the loop gets back to its deadline even if no
      // result ever comes.
      g_main_context_iteration(context, FALSE);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Let any second delivery arrive before counting.
    for (int i = 0; i < 20; ++i) g_main_context_iteration(context, FALSE);
    EXPECT_EQ(deliveries, 1);
    // The encoding may run elsewhere, but the callback has to run on the thread that drives the
    // context.
    EXPECT_EQ(deliveredOn, std::this_thread::get_id());
    // Cancellation still delivers, with an empty result, so a caller waiting for the callback is
    // not left hanging.
    EXPECT_EQ(delivered.has_value(), !c.cancelled);
  }
  // The pop must come from the thread that pushed, and it precedes the release of the test's own
  // reference.
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
}

}  // namespace
}  // namespace kvn
