/*
 * Feeds the image decoder small hand-built PNGs and JPEGs and checks the RGBA rows it produces,
 * the sizes it refuses and the damage it notices. Helpers lay out raw scanlines so that each
 * expected pixel can be traced to an input byte. Whole-bitmap tests call `decode`; the streaming
 * tests go through a byte source into a recording sink, which shows how many rows arrived and
 * whether decoding began at all. Refusals over size must happen before the sink's `begin`, since
 * that is where a receiver would allocate.
 */
#include <gtest/gtest.h>

#include <limits>

#include "Support/SourcePaths.hpp"
#include "ImageFixtureBuilders.hpp"
#include "KVNCaptureKit/Images/CaptureImageDecoder.hpp"
#include "KVNCaptureKit/Images/ImageByteSource.hpp"

namespace kvn {
namespace {

using test::Bytes;

// The order is maximum width, maximum height, maximum pixel count. The images meant to decode stay
// well inside these, so a failure under `roomy` points to the data and not to a limit.
constexpr CaptureImageDecoder::Limits roomy{10000, 10000, 1'000'000};

// Raw scanlines of a non-interlaced image: a filter byte 0, then the row's bytes.
Bytes scanlines(const std::vector<Bytes>& rows) {
  Bytes raw;
  for (const auto& row : rows) {
    raw.push_back(0);
    test::append(raw, row);
  }
  return raw;
}

// Raw scanlines of an Adam7-interlaced RGBA image given as rows of 4-byte pixels.
Bytes adam7(const std::vector<Bytes>& rows, int width) {
  struct Pass { int x0, y0, dx, dy; };
  // Each pass takes the pixels starting at (x0, y0) in steps of dx and dy; together the seven
  // passes visit each pixel once. A 3 × 3 image yields 1, 0, 0, 1, 2, 2 and 3 pixels, nine in all.
  const Pass passes[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                         {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  Bytes raw;
  const int height = static_cast<int>(rows.size());
  for (const auto& p : passes) {
    // A pass without columns contributes nothing, not even filter bytes. In a 3-pixel-wide image
    // the second pass would start at column 4; writing its filter byte anyway would shift all the
    // data after it. Passes without rows drop out through the loop condition below.
    if (p.x0 >= width) continue;
    for (int y = p.y0; y < height; y += p.dy) {
      raw.push_back(0);
      for (int x = p.x0; x < width; x += p.dx) {
        raw.insert(raw.end(), rows[y].begin() + 4 * x, rows[y].begin() + 4 * x + 4);
      }
    }
  }
  return raw;
}

Bytes pixels(const Bitmap& bitmap) { return Bytes(bitmap.data(), bitmap.data() + bitmap.byteCount()); }

TEST(CaptureImageDecoder, ConvertsEveryPNGColourTypeToStraightRGBA) {
  Bytes plte = {255, 0, 0, 0, 255, 0, 0, 0, 255};
  struct Case {
    const char* name;
    Bytes png;
    std::int64_t width;
    Bytes expected;  // RGBA, row after row
  };
  // All 36 bytes differ, so a pixel that the interlaced case puts in the wrong place cannot go
  // unnoticed.
  const std::vector<Bytes> rgbaRows = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
                                       {13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24},
                                       {25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36}};
  Bytes rgbaAll;
  for (const auto& row : rgbaRows) test::append(rgbaAll, row);
  // Images without alpha get 255. Sixteen-bit samples shrink to eight, 0x1234 to 0x12, and the
  // one-bit samples 1, 0, 1 stretch to 255, 0, 255. The tRNS chunk lists two alphas for three
  // palette entries, so index 2 falls back to opaque while index 1 gets 128.
  const Case cases[] = {
      {"RGBA 8", test::makePNG(test::ihdr(2, 1), scanlines({{1, 2, 3, 4, 250, 251, 252, 0}})), 2,
       {1, 2, 3, 4, 250, 251, 252, 0}},
      {"RGB 8", test::makePNG(test::ihdr(2, 1, 8, 2), scanlines({{1, 2, 3, 4, 5, 6}})), 2,
       {1, 2, 3, 255, 4, 5, 6, 255}},
      {"grey 8", test::makePNG(test::ihdr(2, 1, 8, 0), scanlines({{0, 200}})), 2,
       {0, 0, 0, 255, 200, 200, 200, 255}},
      {"grey 16", test::makePNG(test::ihdr(3, 1, 16, 0), scanlines({{0, 0, 0xFF, 0xFF, 0x80, 0x80}})), 3,
       {0, 0, 0, 255, 255, 255, 255, 255, 0x80, 0x80, 0x80, 255}},
      {"grey 1", test::makePNG(test::ihdr(3, 1, 1, 0), scanlines({{0b10100000}})), 3,
       {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
      {"grey and alpha 8", test::makePNG(test::ihdr(1, 1, 8, 4), scanlines({{90, 30}})), 1,
       {90, 90, 90, 30}},
      {"palette with transparency",
       test::makePNG(test::ihdr(3, 1, 8, 3), scanlines({{2, 0, 1}}),
                     {{"PLTE", plte}, {"tRNS", {255, 128}}}),
       3, {0, 0, 255, 255, 255, 0, 0, 255, 0, 255, 0, 128}},
      {"RGB 16", test::makePNG(test::ihdr(1, 1, 16, 2), scanlines({{0xFF, 0xFF, 0, 0, 0x12, 0x34}})), 1,
       {255, 0, 0x12, 255}},
      {"RGBA 8 interlaced", test::makePNG(test::ihdr(3, 3, 8, 6, 1), adam7(rgbaRows, 3)), 3, rgbaAll},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bitmap = CaptureImageDecoder::decode(c.png, roomy);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->width(), c.width);
    EXPECT_EQ(pixels(*bitmap), c.expected);
  }
}

TEST(CaptureImageDecoder, RefusesSizesOutsideTheLimitsBeforeAllocating) {
  class CountingSink final : public CaptureImageDecoder::RowSink {
   public:
    // The comma expression counts the call and then accepts the image, so a nonzero count means
    // the decoder got past its size check.
    bool begin(std::int64_t, std::int64_t) override { return ++begun, true; }
    bool row(std::int64_t, const std::uint8_t*) override { return true; }
    int begun = 0;
  };
  // The IHDR claims far more than the tiny stored IDAT holds: the refusal must come from the
  // header, before the sink is asked for anything.
  struct Case {
    const char* name;
    std::uint32_t width, height;
    CaptureImageDecoder::Limits limits;
  };
  // The first three cases exceed exactly one limit by the smallest step: 101 against 100, or
  // 10,000 pixels against 9,999. The last has sides whose product still fits in a signed 64-bit
  // integer, but four bytes for each pixel would not.
  const Case cases[] = {
      {"too wide", 101, 1, {100, 100, 10000}},
      {"too high", 1, 101, {100, 100, 10000}},
      {"too many pixels", 100, 100, {100, 100, 9999}},
      {"the largest PNG sides", 0x7FFFFFFF, 0x7FFFFFFF, {8192, 400000, 100'000'000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CountingSink sink;
    const Bytes png = test::makePNG(test::ihdr(c.width, c.height), {0, 1, 2, 3, 4});
    EXPECT_FALSE(CaptureImageDecoder::decodeRows(png, c.limits, sink));
    EXPECT_EQ(sink.begun, 0);
  }
  // An image exactly at all three limits is accepted. Each of its 100 rows is 401 bytes: one
  // filter byte and 100 pixels of four bytes.
  const Bytes fits = test::makePNG(test::ihdr(100, 100), Bytes(100 * 401, 0));
  EXPECT_TRUE(CaptureImageDecoder::decode(fits, {100, 100, 10000}));
}

TEST(CaptureImageDecoder, FailsOnDamagedDataAndOnCancellation) {
  const Bytes good = test::makePNG(test::ihdr(4, 4), scanlines(std::vector<Bytes>(4, Bytes(16, 7))));
  ASSERT_TRUE(CaptureImageDecoder::decode(good, roomy));
  Bytes truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
  Bytes badZlib = good;
  // Offset 43 follows the 8-byte signature, the 25-byte IHDR chunk, the IDAT length and type (8)
  // and the zlib header (2). The low bits of 0x07 are 111: final block, type 3. A change in what
  // `makePNG` writes before the data would move this spot.
  badZlib[43] = 0x07;  // the first DEFLATE block claims the reserved block type
  Bytes badCRC = good;
  // IEND takes the last 12 bytes and the IDAT checksum the 4 before them, so this hits the first
  // of the data's last four bytes, where zlib keeps its own checksum.
  badCRC[good.size() - 20] ^= 0x55;  // inside IDAT data: its CRC no longer matches
  // The chunks and the compressed stream are complete here; the header simply promises four rows
  // where three are stored.
  Bytes shortRows = test::makePNG(test::ihdr(4, 4), scanlines(std::vector<Bytes>(3, Bytes(16, 7))));
  struct Case {
    const char* name;
    Bytes data;
  };
  const Case cases[] = {
      {"empty", {}},
      {"truncated", truncated},
      {"corrupt DEFLATE data", badZlib},
      {"IDAT failing its CRC", badCRC},
      {"fewer image bytes than rows", shortRows},
      {"a JPEG header without image data", test::jpegHeader(8, 8)},
      {"a GIF", test::gifFile(4, 4, {{}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CaptureImageDecoder::decode(c.data, roomy), std::nullopt);
  }
  // The same bytes decoded above, so the refusal comes from the stop request alone.
  std::stop_source stop;
  stop.request_stop();
  EXPECT_EQ(CaptureImageDecoder::decode(good, roomy, stop.get_token()), std::nullopt);
}

}  // namespace
}  // namespace kvn

namespace kvn {
namespace {

// A 16 × 8 JPEG (quality 95, no chroma subsampling): the left half (200, 100, 40), the right
// half (30, 100, 220).
const std::filesystem::path twoColoursJPEG =
    kvn::test::fixturesDirectory() / "images" / "two-colours-16x8.jpg";

TEST(CaptureImageDecoderJPEG, DecodesToOpaqueRGBAWithinLossyTolerance) {
  const auto data = test::readFile(twoColoursJPEG);
  const auto bitmap = CaptureImageDecoder::decode(data, roomy);
  ASSERT_TRUE(bitmap);
  ASSERT_EQ(bitmap->width(), 16);
  ASSERT_EQ(bitmap->height(), 8);
  struct Case {
    std::int64_t x, y;
    std::array<int, 3> rgb;
  };
  // One sample from each half, well away from the colour border at x = 8, where lossy compression
  // could mix the two colours.
  const Case cases[] = {{1, 1, {200, 100, 40}}, {14, 6, {30, 100, 220}}};
  for (const auto& c : cases) {
    const std::uint8_t* p = bitmap->row(c.y) + 4 * c.x;
    for (int channel = 0; channel < 3; ++channel) {
      EXPECT_NEAR(p[channel], c.rgb[static_cast<std::size_t>(channel)], 6) << c.x << "," << c.y;
    }
    EXPECT_EQ(p[3], 255);
  }
  // The picture is 16 wide, one more than this limit allows, which shows that the limits hold for
  // JPEG as well as PNG.
  EXPECT_EQ(CaptureImageDecoder::decode(data, {15, 100, 10000}), std::nullopt);
  Bytes truncatedHeader(data.begin(), data.begin() + 100);
  EXPECT_EQ(CaptureImageDecoder::decode(truncatedHeader, roomy), std::nullopt);
}

}  // namespace
}  // namespace kvn

namespace kvn {
namespace {

// Records what the decoder hands over; needs `needed` rows from the top.
class RecordingSink final : public CaptureImageDecoder::RowSink {
 public:
  // The default asks for more rows than any image here has, so the decoder must deliver the whole
  // picture.
  explicit RecordingSink(std::int64_t needed = std::numeric_limits<std::int64_t>::max())
      : needed_(needed) {}
  bool begin(std::int64_t width, std::int64_t height) override {
    size = {width, height};
    return true;
  }
  // Row numbers are kept and the pixels ignored; these tests are about how much is delivered, not
  // what it looks like.
  bool row(std::int64_t y, const std::uint8_t*) override {
    rows.push_back(y);
    return true;
  }
  std::int64_t rowsNeeded() const override { return needed_; }
  void orientation(int value) override { orientationSeen = value; }

  // Stays empty until `begin` is called, which lets a test tell a refusal up front from a failure
  // partway through.
  std::optional<std::pair<std::int64_t, std::int64_t>> size;
  std::vector<std::int64_t> rows;
  int orientationSeen = 0;

 private:
  std::int64_t needed_;
};

bool decodeFromSource(const Bytes& data, const CaptureImageDecoder::Limits& limits,
                      CaptureImageDecoder::RowSink& sink,
                      const CaptureImageDecoder::Reduction& reduction = {}) {
  auto source = ImageByteSource::memory(data);
  return CaptureImageDecoder::decodeRows(*source, limits, sink, reduction);
}

TEST(CaptureImageDecoderStreaming, StopsReadingAfterTheRowsTheSinkNeeds) {
  // Only the first half of the file is there: the rows at the top decode, the whole does not.
  // (libpng reads image data in pieces of 8 KiB, so the file is several times larger.)
  const Bytes whole = test::makePNG(test::ihdr(64, 100), Bytes(100 * 257, 0));
  // Each row is 1 + 64 × 4 = 257 bytes, so ten rows need 2,570 of the 25,700 image bytes, far less
  // than half. The same half must fail for a sink that wants all 100 rows, or a cut file would
  // pass as complete.
  const Bytes firstHalf(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
  RecordingSink top(10);
  EXPECT_TRUE(decodeFromSource(firstHalf, roomy, top));
  EXPECT_EQ(top.rows.size(), 10u);
  RecordingSink all;
  EXPECT_FALSE(decodeFromSource(firstHalf, roomy, all));
  RecordingSink allOfWhole;
  EXPECT_TRUE(decodeFromSource(whole, roomy, allOfWhole));
  EXPECT_EQ(allOfWhole.rows.size(), 100u);
}

TEST(CaptureImageDecoderStreaming, DecodesAJPEGAtTheSmallestScaleThatKeepsTheAskedSize) {
  const Bytes jpeg = test::jpegOf(test::solidBitmap(160, 80, {200, 100, 40, 255}));
  struct Case {
    CaptureImageDecoder::Reduction reduction;
    std::pair<std::int64_t, std::int64_t> decodedSize;
  };
  // JPEG scales go in eighths, and both sides must reach the minimum. Asking for 150 columns rules
  // out 7/8, which gives 140, so the full size is used. A minimum of 0 × 0 means no reduction, not
  // the smallest scale.
  const Case cases[] = {
      {{0, 0}, {160, 80}},
      {{20, 10}, {20, 10}},  // 1/8
      {{21, 1}, {40, 20}},   // 2/8: 1/8 is one column short
      {{1, 11}, {40, 20}},
      {{150, 10}, {160, 80}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.reduction.minimumWidth << "x" << c.reduction.minimumHeight);
    RecordingSink sink;
    ASSERT_TRUE(decodeFromSource(jpeg, roomy, sink, c.reduction));
    EXPECT_EQ(sink.size, c.decodedSize);
    EXPECT_EQ(static_cast<std::int64_t>(sink.rows.size()), c.decodedSize.second);
  }
  RecordingSink oriented;
  ASSERT_TRUE(decodeFromSource(test::jpegOf(test::solidBitmap(16, 8, {1, 2, 3, 255}), false, 6),
                               roomy, oriented));
  // Orientation 6 calls for a quarter turn, which would make the picture 8 × 16. The decoder
  // reports the value and leaves the turning to the sink.
  EXPECT_EQ(oriented.orientationSeen, 6);
  const std::pair<std::int64_t, std::int64_t> storedSize(16, 8);
  EXPECT_EQ(oriented.size, storedSize);  // the rows as stored
}

TEST(CaptureImageDecoderStreaming, RefusesWholeImageDecodesAboveTheBoundBeforeAllocating) {
  const std::vector<Bytes> rows(64, Bytes(64 * 4, 9));
  const Bytes interlaced = test::makePNG(test::ihdr(64, 64, 8, 6, 1), adam7(rows, 64));
  const Bytes plainPNG = test::makePNG(test::ihdr(64, 64), scanlines(rows));
  const Bitmap picture = test::solidBitmap(64, 64, {10, 200, 30, 255});
  const Bytes progressive = test::jpegOf(picture, true);
  const Bytes baseline = test::jpegOf(picture, false);
  // 64 × 64 pixels of 4 bytes; three components of 8 × 8 blocks of 64 two-byte coefficients.
  constexpr std::int64_t pixelBytes = 64 * 64 * 4;
  constexpr std::int64_t coefficientBytes = 3 * 8 * 8 * 128;
  struct Case {
    const char* name;
    const Bytes* data;
    std::int64_t bound;
    bool decodes;
  };
  // The bound concerns images that must be held whole: 16,384 bytes of pixels for the interlaced
  // PNG, 24,576 bytes of coefficients for the progressive JPEG. One byte less refuses each. The
  // other two decode under a bound of 1 because they never need the whole image at once.
  const Case cases[] = {
      {"interlaced PNG above", &interlaced, pixelBytes - 1, false},
      {"interlaced PNG at", &interlaced, pixelBytes, true},
      {"plain PNG, read row by row", &plainPNG, 1, true},
      {"progressive JPEG above", &progressive, coefficientBytes - 1, false},
      {"progressive JPEG at", &progressive, coefficientBytes, true},
      {"baseline JPEG, read row by row", &baseline, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureImageDecoder::Limits limits = roomy;
    limits.maximumWholeImageBytes = c.bound;
    RecordingSink sink;
    EXPECT_EQ(decodeFromSource(*c.data, limits, sink), c.decodes);
    // A refused image must not have reached `begin`, so the sink has no size to show.
    EXPECT_EQ(sink.size.has_value(), c.decodes);
  }
}

TEST(CaptureImageDecoderStreaming, AJPEGWhoseDataEndsBeforeItsImageFails) {
  const Bytes jpeg = test::jpegOf(test::solidBitmap(64, 64, {10, 200, 30, 255}));
  struct Case {
    const char* name;
    Bytes data;
  };
  // 640 × 640 is 409,600 pixels, still within `roomy`, so the enlarged header is not turned away
  // for its size; decoding has to notice that the scan runs out.
  const Case cases[] = {
      {"a frame header announcing 100 times the pixels", test::withDeclaredJPEGSize(jpeg, 640, 640)},
      {"cut in the middle of the scan",
       Bytes(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() * 3 / 4))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingSink sink;
    EXPECT_FALSE(decodeFromSource(c.data, roomy, sink));
  }
  // The unaltered JPEG decodes, which ties both failures above to the changes made to it.
  RecordingSink sink;
  EXPECT_TRUE(decodeFromSource(jpeg, roomy, sink));
}

}  // namespace
}  // namespace kvn
