#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "ImageFixtureBuilders.hpp"
#include "KVNCaptureKit/Images/PixelConversion.hpp"

namespace kvn {
namespace {

using test::Bytes;
using PixelConversion::SnapshotFormat;

// One Cairo ARGB32 pixel as the machine stores the 32-bit word.
Bytes cairoPixel(std::uint32_t argb) {
  Bytes out(4);
  std::memcpy(out.data(), &argb, 4);
  return out;
}

Bytes pixels(const Bitmap& bitmap) { return Bytes(bitmap.data(), bitmap.data() + bitmap.byteCount()); }

TEST(PixelConversion, UnpremultipliesEachSnapshotFormatIntoStraightRGBA) {
  struct Case {
    const char* name;
    SnapshotFormat format;
    Bytes source;  // one row
    Bytes expected;
  };
  Bytes argbRow;
  test::append(argbRow, cairoPixel(0xFF102030));  // opaque
  test::append(argbRow, cairoPixel(0x80402010));  // half transparent, premultiplied
  test::append(argbRow, cairoPixel(0x00000000));  // fully transparent
  test::append(argbRow, cairoPixel(0x10FF0000));  // corrupt: colour above alpha
  Bytes rgb24Row;
  test::append(rgb24Row, cairoPixel(0x00102030));  // the unused byte is not alpha
  const Case cases[] = {
      {"Cairo ARGB32", SnapshotFormat::cairoARGB32, argbRow,
       {0x10, 0x20, 0x30, 255, 0x80, 0x40, 0x20, 0x80, 0, 0, 0, 0, 255, 0, 0, 0x10}},
      {"Cairo RGB24", SnapshotFormat::cairoRGB24, rgb24Row, {0x10, 0x20, 0x30, 255}},
      {"GDK B8G8R8A8 premultiplied", SnapshotFormat::premultipliedBGRA8,
       {10, 20, 30, 255, 32, 16, 64, 128}, {30, 20, 10, 255, 128, 32, 64, 128}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto width = static_cast<std::int64_t>(c.source.size() / 4);
    const auto bitmap = PixelConversion::bitmapFromSnapshot(c.source, width, 1, width * 4,
                                                            c.format, 1 << 20);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(pixels(*bitmap), c.expected);
  }
}

TEST(PixelConversion, HonoursTheStrideAndFlipsBottomUpBuffers) {
  // Two rows of one pixel each, padded to 8 bytes; the padding must be skipped.
  const Bytes buffer = {1, 2, 3, 255, 0xEE, 0xEE, 0xEE, 0xEE, 4, 5, 6, 255};
  const auto topDown = PixelConversion::bitmapFromSnapshot(
      buffer, 1, 2, 8, SnapshotFormat::premultipliedBGRA8, 1 << 20);
  const auto bottomUp = PixelConversion::bitmapFromSnapshot(
      buffer, 1, 2, 8, SnapshotFormat::premultipliedBGRA8, 1 << 20,
      PixelConversion::RowOrder::bottomUp);
  ASSERT_TRUE(topDown && bottomUp);
  EXPECT_EQ(pixels(*topDown), (Bytes{3, 2, 1, 255, 6, 5, 4, 255}));
  EXPECT_EQ(pixels(*bottomUp), (Bytes{6, 5, 4, 255, 3, 2, 1, 255}));
}

TEST(PixelConversion, RefusesBuffersThatDoNotHoldTheirRows) {
  const Bytes twelve(12, 0xFF);
  struct Case {
    const char* name;
    std::int64_t width, height, stride, maximumBytes;
  };
  const Case cases[] = {
      {"zero width", 0, 1, 4, 1 << 20},
      {"negative height", 1, -1, 4, 1 << 20},
      {"stride shorter than a row", 2, 1, 4, 1 << 20},
      {"more rows than the buffer holds", 1, 2, 12, 1 << 20},
      {"last row runs past the end", 2, 2, 8, 1 << 20},
      {"over the memory budget", 3, 1, 12, 11},
      {"stride times height overflows", 1, 2, std::int64_t{1} << 62, 1 << 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PixelConversion::bitmapFromSnapshot(twelve, c.width, c.height, c.stride,
                                                  SnapshotFormat::cairoARGB32, c.maximumBytes),
              std::nullopt);
  }
  // The last row needs no padding after it.
  EXPECT_TRUE(PixelConversion::bitmapFromSnapshot(twelve, 1, 2, 8, SnapshotFormat::cairoARGB32, 1 << 20));
}

TEST(PixelConversion, FlipsBottomLeftRectanglesAndClipsThem) {
  struct Case {
    CapturePixelRect bottomLeft;
    std::int64_t canvasHeight;
    CapturePixelRect topLeft;
    std::optional<CapturePixelRect> clipped;  // in a 100-wide canvas
  };
  const Case cases[] = {
      // The first tile: its lower edge 700 px up a 1000 px canvas puts its top at row 0.
      {{0, 700, 100, 300}, 1000, {0, 0, 100, 300}, CapturePixelRect{0, 0, 100, 300}},
      {{0, 0, 100, 300}, 1000, {0, 700, 100, 300}, CapturePixelRect{0, 700, 100, 300}},
      // A last tile running past the page's end has a negative lower edge; the canvas clips it.
      {{0, -120, 100, 300}, 1000, {0, 820, 100, 300}, CapturePixelRect{0, 820, 100, 180}},
      {{0, 1000, 100, 50}, 1000, {0, -50, 100, 50}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto flipped = PixelConversion::topLeftOriginRect(c.bottomLeft, c.canvasHeight);
    EXPECT_EQ(flipped, c.topLeft);
    EXPECT_EQ(PixelConversion::clippedToCanvas(flipped, 100, c.canvasHeight), c.clipped);
  }
}

}  // namespace
}  // namespace kvn
