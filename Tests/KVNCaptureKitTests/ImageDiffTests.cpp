/*
 * Checks the comparison of two page images: how both are scaled to one width, which pixels count
 * as changed, what the highlighted image looks like and when no result comes back. The tests go
 * from the size arithmetic, through a single pixel of highlightRow, to whole comparisons of
 * bitmaps in memory and of stored PNG files. Small helpers paint flat colours, so expected ratios
 * and pixels can be worked out by hand. File tests write into a temporary folder and then pass
 * paths with load limits to the same highlight call.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <stop_token>

#include "ImageFixtureBuilders.hpp"
#include "KVNCaptureKit/Comparison/ImageDiff.hpp"
#include "KVNCaptureKit/Comparison/ImageDiffGeometry.hpp"
#include "Support/BlankPNGFile.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace kvn {
namespace {

using test::Bytes;
using test::TemporaryDirectory;

// Alpha defaults to 255, so a colour given as three numbers is opaque; transparency has to be
// spelled out.
struct RGBA {
  std::uint8_t r, g, b, a = 255;
};

Bitmap filled(std::int64_t width, std::int64_t height, RGBA colour) {
  // The result of make is dereferenced unchecked, so callers must pass a size it accepts.
  Bitmap bitmap = *Bitmap::make(width, height, width * height * 4);
  for (std::int64_t y = 0; y < height; ++y) {
    for (std::int64_t x = 0; x < width; ++x) {
      std::uint8_t* p = bitmap.row(y) + 4 * x;
      p[0] = colour.r;
      p[1] = colour.g;
      p[2] = colour.b;
      p[3] = colour.a;
    }
  }
  return bitmap;
}

// Paints the half-open range from `from` up to but not including `to`. Nothing is clamped, so `to`
// must not exceed the bitmap's height.
void paintRows(Bitmap& bitmap, std::int64_t from, std::int64_t to, RGBA colour) {
  for (std::int64_t y = from; y < to; ++y) {
    for (std::int64_t x = 0; x < bitmap.width(); ++x) {
      std::uint8_t* p = bitmap.row(y) + 4 * x;
      p[0] = colour.r;
      p[1] = colour.g;
      p[2] = colour.b;
      p[3] = colour.a;
    }
  }
}

std::array<std::uint8_t, 4> pixel(const Bitmap& bitmap, std::int64_t x, std::int64_t y) {
  const std::uint8_t* p = bitmap.row(y) + 4 * x;
  return {p[0], p[1], p[2], p[3]};
}

// The colour of a changed pixel in the output; unchanged ones become a pale or dark grey, so
// comparing with this value tells the two apart.
constexpr std::array<std::uint8_t, 4> red{230, 40, 40, 255};
// Unchanged pixels become (30r + 59g + 11b) ÷ 200 + 24, rounded down. White gives 25,500 ÷ 200 =
// 127.5, so 127 + 24 = 151; black gives 0 + 24 = 24.
constexpr std::array<std::uint8_t, 4> whiteAsGrey{151, 151, 151, 255};
constexpr std::array<std::uint8_t, 4> blackAsGrey{24, 24, 24, 255};

std::filesystem::path writeFile(const std::filesystem::path& path, const Bytes& bytes) {
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before the path is returned and read.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// Both limits lie above the 600 that most tests pass as maximum width, so loading does not shrink
// the ordinary pages here; tests that need a tighter load limit lower it themselves.
ImageDiff::StoredImage stored(const std::filesystem::path& path) {
  return {.path = path, .maxPixelWidth = 1280, .absoluteMaxLongEdge = 50'000};
}

TEST(ImageDiffGeometry, ScalesBothImagesToTheCommonWidthAndRoundsHalvesAwayFromZero) {
  struct Case {
    CaptureImageLoader::PixelSize older, newer;
    std::int64_t maxWidth;
    std::optional<ImageDiffGeometry> expected;
  };
  // Expected values are common width, common height, older height and newer height. The width is
  // the smallest of both widths and the maximum, so nothing is enlarged. In the first case 15,000
  // × 600 ÷ 1920 = 4687.5 becomes 4688 and 16,000 rows become 5000; the common height is the
  // smaller.
  const Case cases[] = {
      {{1920, 15'000}, {1920, 16'000}, 600, ImageDiffGeometry{600, 4688, 4688, 5000}},
      {{1280, 2000}, {390, 1000}, 600, ImageDiffGeometry{390, 609, 609, 1000}},
      {{300, 100}, {300, 80}, 600, ImageDiffGeometry{300, 80, 100, 80}},
      {{4, 2}, {4, 3}, 1, ImageDiffGeometry{1, 1, 1, 1}},  // 0.75 rounds to 1
      {{1, 400'000}, {1, 400'000}, 600, ImageDiffGeometry{1, 400'000, 400'000, 400'000}},
      {{600, 100}, {600, 100}, 0, std::nullopt},
      {{0, 100}, {600, 100}, 600, std::nullopt},
      {{8, 1}, {8, 100}, 2, std::nullopt},  // 0.25 rows round to none
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.older.width << "×" << c.older.height << " / "
                                    << c.newer.width << "×" << c.newer.height);
    EXPECT_EQ(ImageDiffGeometry::make(c.older, c.newer, c.maxWidth), c.expected);
  }
}

TEST(ImageDiff, APixelChangesWhenItsChannelDifferencesAddUpToMoreThanTheThreshold) {
  struct Case {
    RGBA older, newer;
    std::array<std::uint8_t, 4> expected;
  };
  // The grey comes from the newer pixel: in the first case 11,370 ÷ 200 + 24 gives 80, whereas the
  // older pixel would give 74.
  const Case cases[] = {
      {{100, 100, 100}, {110, 120, 90}, {80, 80, 80, 255}},  // 10 + 20 + 10 = 40: unchanged
      {{100, 100, 100}, {111, 120, 90}, red},                   // 41: changed
      {{0, 0, 0, 0}, {0, 0, 0, 255}, blackAsGrey},              // alpha is not compared
      {{255, 255, 255}, {255, 255, 255}, whiteAsGrey},
      {{0, 0, 0}, {0, 0, 0}, blackAsGrey},
      {{200, 10, 10}, {200, 10, 10}, {57, 57, 57, 255}},  // 6700 ÷ 200 + 24
  };
  for (const auto& c : cases) {
    const std::array<std::uint8_t, 4> older{c.older.r, c.older.g, c.older.b, c.older.a};
    const std::array<std::uint8_t, 4> newer{c.newer.r, c.newer.g, c.newer.b, c.newer.a};
    std::array<std::uint8_t, 4> out{};
    const auto changed = ImageDiff::highlightRow(older.data(), newer.data(), out.data(), 1, 40);
    EXPECT_EQ(out, c.expected);
    // The return value counts changed pixels, which for a row of one pixel is 1 or 0.
    EXPECT_EQ(changed, c.expected == red ? 1 : 0);
  }
}

TEST(ImageDiff, IdenticalPagesAreAllGreyAndOppositePagesAllRed) {
  const Bitmap white = filled(800, 1000, {255, 255, 255});
  const Bitmap black = filled(800, 1000, {0, 0, 0});
  const auto same = ImageDiff::highlight(white, white, 40, 600);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->changedRatio, 0.0);
  EXPECT_EQ(same->image.width(), 600);
  EXPECT_EQ(same->image.height(), 750);
  EXPECT_EQ(pixel(same->image, 0, 0), whiteAsGrey);
  // The last pixel of the last row shows that the output is filled to its far corner.
  EXPECT_EQ(pixel(same->image, 599, 749), whiteAsGrey);

  const auto opposite = ImageDiff::highlight(white, black, 40, 600);
  ASSERT_TRUE(opposite);
  EXPECT_EQ(opposite->changedRatio, 1.0);
  EXPECT_EQ(pixel(opposite->image, 300, 400), red);
  EXPECT_EQ(ImageDiff::percentText(opposite->changedRatio), "100.0");
}

TEST(ImageDiff, TransparentPartsAreDrawnOverWhite) {
  const Bitmap transparent = filled(10, 10, {0, 0, 0, 0});
  const Bitmap white = filled(10, 10, {255, 255, 255});
  const Bitmap halfBlack = filled(10, 10, {0, 0, 0, 128});  // over white: 127 grey
  const auto clear = ImageDiff::highlight(transparent, white, 40, 600);
  ASSERT_TRUE(clear);
  EXPECT_EQ(clear->changedRatio, 0.0);
  // With a threshold of 0 a difference of one in any channel would count, so this passes only if
  // blending yields exactly 127.
  const auto half = ImageDiff::highlight(halfBlack, filled(10, 10, {127, 127, 127}), 0, 600);
  ASSERT_TRUE(half);
  EXPECT_EQ(half->changedRatio, 0.0);
}

TEST(ImageDiff, OnlyTheRowsBothPagesReachAreComparedAndTheNarrowerWidthIsKept) {
  // The newer page is longer and its extra rows are black: they lie below the common height.
  const Bitmap older = filled(390, 800, {255, 255, 255});
  Bitmap newer = filled(1280, 4000, {255, 255, 255});
  // The 800 older rows reach down to 800 × 1280 ÷ 390 = 2625.6 in the newer page, so black from
  // row 2627 stays just outside the compared part.
  paintRows(newer, 2627, 4000, {0, 0, 0});
  const auto result = ImageDiff::highlight(older, newer, 40, 600);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->image.width(), 390);
  EXPECT_EQ(result->image.height(), 800);  // 4000 × 390 ÷ 1280 = 1218.75 rows of the newer page
  EXPECT_EQ(result->changedRatio, 0.0);
}

TEST(ImageDiff, StoredCapturesStreamToTheSameResultAsDecodedImages) {
  TemporaryDirectory folder;
  // A quarter of the rows changes, at a width the comparison does not rescale.
  Bitmap older = filled(400, 800, {250, 250, 250});
  // This band is in both pages, because the newer one is copied afterwards; it must not count as
  // changed.
  paintRows(older, 0, 100, {20, 60, 200});
  Bitmap newer = older;
  paintRows(newer, 200, 400, {30, 30, 30});
  const auto olderFile = writeFile(folder.path() / "older.png", test::pngOf(older));
  const auto newerFile = writeFile(folder.path() / "newer.png", test::pngOf(newer));

  const auto fromFiles = ImageDiff::highlight(stored(olderFile), stored(newerFile), 40, 600);
  const auto fromBitmaps = ImageDiff::highlight(older, newer, 40, 600);
  ASSERT_TRUE(fromFiles);
  ASSERT_TRUE(fromBitmaps);
  EXPECT_EQ(fromFiles->changedRatio, 0.25);
  EXPECT_EQ(ImageDiff::percentText(fromFiles->changedRatio), "25.0");
  EXPECT_EQ(fromFiles->image, fromBitmaps->image);
  // Rows 199, 200, 399 and 400 pin both edges of the changed band, so a shift by one row would
  // show.
  EXPECT_NE(pixel(fromFiles->image, 0, 199), red);
  EXPECT_EQ(pixel(fromFiles->image, 10, 200), red);
  EXPECT_EQ(pixel(fromFiles->image, 10, 399), red);
  EXPECT_NE(pixel(fromFiles->image, 10, 400), red);

  // The stored sizes follow the load limits the compare view uses: a narrower load limit
  // compares at that width.
  ImageDiff::StoredImage narrow = stored(olderFile);
  // Only the older page is limited, yet both are compared at 200. The changed band shrinks to rows
  // 100 to 199 of 400, so the ratio stays 0.25.
  narrow.maxPixelWidth = 200;
  const auto narrowed = ImageDiff::highlight(narrow, stored(newerFile), 40, 600);
  ASSERT_TRUE(narrowed);
  EXPECT_EQ(narrowed->image.width(), 200);
  EXPECT_EQ(narrowed->image.height(), 400);
  EXPECT_EQ(narrowed->changedRatio, 0.25);
}

TEST(ImageDiff, UnreadableStoredCapturesGiveNoResult) {
  TemporaryDirectory folder;
  const Bitmap page = filled(64, 256, {200, 200, 200});
  const Bytes png = test::pngOf(page);
  const auto good = writeFile(folder.path() / "good.png", png);
  // The scanlines take 256 × 257 = 65,792 bytes, so half the file keeps the header intact and
  // breaks off inside the pixel data.
  const auto truncated =
      writeFile(folder.path() / "truncated.png", Bytes(png.begin(), png.begin() + png.size() / 2));
  // The header announces 8,000 × 300,000 pixels that the data does not hold.
  const auto lying = writeFile(folder.path() / "lying.png", test::pngHeaderOnly(8000, 300'000));
  const auto notAnImage = writeFile(folder.path() / "text.png", Bytes{'h', 'e', 'l', 'l', 'o'});
  const auto missing = folder.path() / "missing.png";
  // The link points at the valid image, so its failure below comes from being a link and not from
  // its content.
  std::filesystem::create_symlink(good, folder.path() / "link.png");

  const std::filesystem::path link = folder.path() / "link.png";
  // Each bad file takes both positions, since either side failing to load must void the
  // comparison.
  for (const auto& bad : {truncated, lying, notAnImage, missing, link}) {
    SCOPED_TRACE(bad.filename().string());
    EXPECT_FALSE(ImageDiff::highlight(stored(good), stored(bad), 40, 600));
    EXPECT_FALSE(ImageDiff::highlight(stored(bad), stored(good), 40, 600));
  }
  // The good file succeeds against itself, which ties the failures above to the bad files and the
  // ones below to the zero width and the stop request.
  EXPECT_TRUE(ImageDiff::highlight(stored(good), stored(good), 40, 600));
  EXPECT_FALSE(ImageDiff::highlight(stored(good), stored(good), 40, 0));

  std::stop_source stop;
  // The stop is requested before the call, so the outcome does not depend on timing.
  stop.request_stop();
  EXPECT_FALSE(ImageDiff::highlight(stored(good), stored(good), 40, 600, stop.get_token()));
}

TEST(ImageDiff, AOnePixelWidePageOfTheLargestHeightIsComparedWithinItsLoadLimit) {
  TemporaryDirectory folder;
  const auto tall = folder.path() / "tall.png";
  test::BlankPNGFile::write(tall, 1, 400'000);
  const auto result = ImageDiff::highlight(stored(tall), stored(tall), 40, 600);
  ASSERT_TRUE(result);
  // The load caps the long edge at 50,000 rows, so the canvas is 1 × 50,000.
  EXPECT_EQ(result->image.width(), 1);
  EXPECT_EQ(result->image.height(), 50'000);
  EXPECT_EQ(result->changedRatio, 0.0);
  EXPECT_EQ(pixel(result->image, 0, 49'999), whiteAsGrey);  // transparent black over white
}

TEST(ImageDiff, PercentTextHasOneDecimal) {
  struct Case {
    double ratio;
    const char* expected;
  };
  // Rounding happens after multiplying by 100: 0.00049 is 0.049 % and reads "0.0" although
  // something changed, and 0.9996 is 99.96 % and reads "100.0".
  const Case cases[] = {{0.1234, "12.3"}, {0.25, "25.0"}, {0.0, "0.0"}, {1.0, "100.0"},
                        {0.00049, "0.0"}, {0.9996, "100.0"}};
  for (const auto& c : cases) EXPECT_EQ(ImageDiff::percentText(c.ratio), c.expected) << c.ratio;
}

}  // namespace
}  // namespace kvn
