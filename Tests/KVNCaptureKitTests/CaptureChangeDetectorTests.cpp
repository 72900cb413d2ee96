/*
 * Checks how two captures are judged the same or different. Both are redrawn 480 pixels wide,
 * pixels that differ beyond a tolerance are counted, and the rounded share decides the verdict.
 * The first tests call the bitmap overload with sizes whose redraw is exact, so the expected
 * ratios can be worked out by hand. The fixture tests then go through PNG bytes and a stored file,
 * where anything unreadable must give no result instead of "unchanged".
 */
#include <gtest/gtest.h>

#include "ImageFixtureBuilders.hpp"
#include "KVNCaptureKit/Images/CaptureChangeDetector.hpp"
#include "KVNCaptureKit/Images/CaptureImageEncoder.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace kvn {
namespace {

using Result = CaptureChangeDetector::Result;
using test::Bytes;

// Changes the first `count` pixels (row by row) of a bitmap by adding `delta` to red.
Bitmap withChangedPixels(Bitmap bitmap, std::int64_t count, int delta) {
  // The index runs straight through the buffer, so this relies on rows lying back to back with no
  // padding, and on `count` not exceeding width × height. The bitmap is taken by value, so the
  // caller's base image stays as it was.
  for (std::int64_t i = 0; i < count; ++i) {
    std::uint8_t* p = bitmap.data() + 4 * i;
    p[0] = static_cast<std::uint8_t>(p[0] + delta);
  }
  return bitmap;
}

// A channel may be off by 16 without counting; 17 counts. The ratio is rounded to three decimals
// before the verdict: 456 ÷ 48,000 = 0.0095 becomes 0.01 and means changed, while 455 ÷ 48,000 =
// 0.00948 becomes 0.009 and does not.
TEST(CaptureChangeDetector, CountsPixelsBeyondTheToleranceAndRoundsTheRatio) {
  // Both images are 480 wide, so the redraw keeps every pixel: 48,000 in all.
  const Bitmap base = test::solidBitmap(480, 100, {100, 100, 100, 255});
  struct Case {
    const char* name;
    std::int64_t changedPixels;
    int delta;
    Result expected;
  };
  const Case cases[] = {
      {"identical", 0, 0, {false, 0.0}},
      {"every pixel off by 16", 48000, 16, {false, 0.0}},
      {"every pixel off by 17", 48000, 17, {true, 1.0}},
      {"480 pixels", 480, 40, {true, 0.01}},
      {"456 pixels (0.0095 rounds up)", 456, 40, {true, 0.01}},
      {"455 pixels", 455, 40, {false, 0.009}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bitmap changed = withChangedPixels(base, c.changedPixels, c.delta);
    EXPECT_EQ(CaptureChangeDetector::compare(changed, base), c.expected);
  }
}

TEST(CaptureChangeDetector, ComparesPremultipliedColourAndCountsExtraRows) {
  struct Case {
    const char* name;
    Bitmap newImage;
    Bitmap oldImage;
    Result expected;
  };
  // When the heights differ, the share is taken of the taller redraw: 240 × 50 becomes 480 × 100,
  // so 100 of the 200 rows have no counterpart, giving 0.5. One extra row is 480 of 48,480 pixels,
  // 0.0099, rounded to 0.01. The two black images differ in alpha alone, which does not count by
  // itself.
  const Case cases[] = {
      {"black that differs only in alpha", test::solidBitmap(480, 10, {0, 0, 0, 255}),
       test::solidBitmap(480, 10, {0, 0, 0, 0}), {false, 0.0}},
      {"white that premultiplication turns black", test::solidBitmap(480, 10, {255, 255, 255, 255}),
       test::solidBitmap(480, 10, {255, 255, 255, 0}), {true, 1.0}},
      {"one row taller adds 480 differing pixels", test::solidBitmap(480, 101, {5, 5, 5, 255}),
       test::solidBitmap(480, 100, {5, 5, 5, 255}), {true, 0.01}},
      {"redrawn at 480 wide first", test::solidBitmap(1280, 2000, {5, 5, 5, 255}),
       test::solidBitmap(960, 1500, {5, 5, 5, 255}), {false, 0.0}},
      {"a narrow image is enlarged to 480", test::solidBitmap(240, 50, {5, 5, 5, 255}),
       test::solidBitmap(480, 200, {5, 5, 5, 255}), {true, 0.5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CaptureChangeDetector::compare(c.newImage, c.oldImage), c.expected);
  }
}

TEST(CaptureChangeDetector, OneChangedBlockOfATallCaptureGivesItsShare) {
  // A 1280 × 4000 page with a 640 × 400 block repainted: 1/20 of the page.
  Bitmap oldImage = test::solidBitmap(1280, 4000, {250, 250, 250, 255});
  Bitmap newImage = oldImage;
  // The redraw scales by 480 ÷ 1280 = 3/8, which puts the block's edges on whole pixels (320 to
  // 120, 1200 to 450). No blended border pixels blur the count: 240 × 150 of 480 × 1500 is exactly
  // 0.05. Changing blue alone is enough to count a pixel.
  for (std::int64_t y = 1200; y < 1600; ++y) {
    for (std::int64_t x = 320; x < 960; ++x) newImage.row(y)[4 * x + 2] = 20;
  }
  EXPECT_EQ(CaptureChangeDetector::compare(newImage, oldImage), (Result{true, 0.05}));
}

TEST(CaptureChangeDetector, RedrawnHeightIsRoundedAndBounded) {
  struct Case {
    std::int64_t width, height;
    std::optional<std::int64_t> expected;
  };
  // Heights round to the nearest row but never below 1: 3 × 480 ÷ 960 = 1.5 gives 2, and 1 × 480 ÷
  // 1000 = 0.48 gives 1. The last pair brackets the bound on the redraw: 480 × 208,333 =
  // 99,999,840 pixels pass, 480 × 208,334 = 100,000,320 do not.
  const Case cases[] = {
      {1280, 20000, 7500},  {480, 7, 7},        {1000, 1, 1},     {960, 3, 2},
      {0, 10, std::nullopt}, {10, 0, std::nullopt},
      // A narrow, very tall image would need a redraw of 480 × 96,000,000 pixels.
      {1, 200000, std::nullopt},
      {480, 208333, 208333}, {480, 208334, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CaptureChangeDetector::redrawnHeight(c.width, c.height), c.expected)
        << c.width << " × " << c.height;
  }
  // Even an image compared with itself gives no result when its redraw is refused, so callers must
  // handle "no comparison" apart from "unchanged".
  const Bitmap needle = test::solidBitmap(1, 300000, {1, 2, 3, 255});
  EXPECT_EQ(CaptureChangeDetector::downscaledRGBA(needle), std::nullopt);
  EXPECT_EQ(CaptureChangeDetector::compare(needle, needle), std::nullopt);
}

class CaptureChangeDetectorFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = test::solidBitmap(600, 300, {90, 120, 150, 255});
    basePNG_ = *CaptureImageEncoder::encodePNG(base_);
    previous_ = folder_ / "capture-1280.png";
    test::writeFile(previous_, basePNG_);
  }

  test::TemporaryDirectory folder_;
  Bitmap base_;
  Bytes basePNG_;
  std::filesystem::path previous_;
};

TEST_F(CaptureChangeDetectorFiles, ComparesTheNewBytesWithTheStoredFile) {
  EXPECT_EQ(CaptureChangeDetector::compare(basePNG_, previous_), (Result{false, 0.0}));
  // Thirty of 300 rows change, and the 0.8 scale maps them to exactly 24 of 240, hence 0.1.
  const Bitmap changed = withChangedPixels(base_, 600 * 30, 60);
  EXPECT_EQ(CaptureChangeDetector::compare(*CaptureImageEncoder::encodePNG(changed), previous_),
            (Result{true, 0.1}));
}

TEST_F(CaptureChangeDetectorFiles, AnythingUnreadableMeansNoComparison) {
  // The closing IEND chunk takes 12 bytes, so cutting 30 also reaches into the chunk before it.
  Bytes truncated(basePNG_.begin(), basePNG_.begin() + static_cast<std::ptrdiff_t>(basePNG_.size() - 30));
  // The link leads to a readable PNG, so a refusal can come only from its being a link.
  std::filesystem::create_symlink(previous_, folder_ / "link.png");
  struct Case {
    const char* name;
    Bytes previousFile;  // written to "previous.png" unless `path` is given
    std::filesystem::path path;
    Bytes newData;
  };
  const Bytes good = basePNG_;
  // The two header-only files sit on either side of the size bound: 8192 × 12,208 is 100,007,936
  // pixels, while 8000 × 12,000 is 96,000,000 and has to fail for its absent image data instead.
  const Case cases[] = {
      {"previous file is a symbolic link", {}, folder_ / "link.png", good},
      {"previous file is missing", {}, folder_ / "missing.png", good},
      {"previous file is a folder", {}, folder_.path(), good},
      {"previous file is truncated", truncated, {}, good},
      {"previous file is empty", Bytes{}, {}, good},
      {"previous file is a GIF", test::gifFile(10, 10, {{}}), {}, good},
      {"previous file announces a decompression bomb", test::pngHeaderOnly(8192, 12208), {}, good},
      {"previous file announces an image it does not hold", test::pngHeaderOnly(8000, 12000), {}, good},
      {"new bytes do not decode", {}, previous_, Bytes{1, 2, 3}},
      {"new bytes announce a huge image", {}, previous_, test::pngHeaderOnly(100000, 100000)},
      {"new bytes are empty", {}, previous_, Bytes{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = c.path;
    if (path.empty()) {
      path = folder_ / "previous.png";
      test::writeFile(path, c.previousFile);
    }
    EXPECT_EQ(CaptureChangeDetector::compare(c.newData, path), std::nullopt);
  }
  // A stop requested beforehand suppresses the answer in both overloads, even for inputs that
  // would otherwise compare as equal.
  std::stop_source cancelled;
  cancelled.request_stop();
  EXPECT_EQ(CaptureChangeDetector::compare(good, previous_, cancelled.get_token()), std::nullopt);
  EXPECT_EQ(CaptureChangeDetector::compare(base_, base_, cancelled.get_token()), std::nullopt);
}

}  // namespace
}  // namespace kvn
