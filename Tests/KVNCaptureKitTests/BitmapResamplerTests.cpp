#include <gtest/gtest.h>

#include <algorithm>

#include "KVNCaptureKit/Images/BitmapResampler.hpp"

namespace kvn {
namespace {

// A bitmap whose rows and columns all differ, half of it translucent.
Bitmap patterned(std::int64_t width, std::int64_t height) {
  auto bitmap = *Bitmap::make(width, height, width * height * 4);
  for (std::int64_t y = 0; y < height; ++y) {
    for (std::int64_t x = 0; x < width; ++x) {
      std::uint8_t* p = bitmap.row(y) + 4 * x;
      p[0] = static_cast<std::uint8_t>(y * 7 + x);
      p[1] = static_cast<std::uint8_t>(y * 3);
      p[2] = static_cast<std::uint8_t>(x * 11);
      p[3] = (x + y) % 2 ? 255 : 120;
    }
  }
  return bitmap;
}

TEST(BitmapResampler, TheTopOfATargetIsTheTopOfTheWholeTargetFromTheRowsThatReachIt) {
  struct Case {
    std::int64_t sourceHeight, targetHeight, keptHeight;
    std::int64_t expectedRowsNeeded;
  };
  const Case cases[] = {
      {100, 10, 3, 30},  // whole source rows per target row
      {100, 30, 7, 24},  // 7 × 100 ÷ 30 = 23.3: the 24th source row reaches the 7th row
      {10, 25, 5, 2},    // enlarging
      {97, 13, 13, 97},  // everything kept
      {1, 1, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.sourceHeight << " to " << c.targetHeight << " keeping " << c.keptHeight);
    const Bitmap source = patterned(9, c.sourceHeight);
    auto whole = *BitmapResampler::resampled(source, 4, c.targetHeight, 1 << 20);
    auto top =
        *BitmapResampler::makeTop(9, c.sourceHeight, 4, c.targetHeight, c.keptHeight, 1 << 20);
    EXPECT_EQ(top.sourceRowsNeeded(), c.expectedRowsNeeded);
    for (std::int64_t y = 0; y < top.sourceRowsNeeded(); ++y) top.addRow(source.row(y));
    whole.cropToHeight(c.keptHeight);
    EXPECT_EQ(top.finish(), whole);

    // Streaming hands over the same rows, each once and in order, and keeps none of them.
    auto streamed = *Bitmap::make(4, c.keptHeight, 1 << 20);
    std::int64_t nextRow = 0;
    auto streaming = *BitmapResampler::makeStreaming(
        9, c.sourceHeight, 4, c.targetHeight, c.keptHeight,
        [&](std::int64_t y, const std::uint8_t* row) {
          EXPECT_EQ(y, nextRow++);
          std::copy(row, row + 16, streamed.row(y));
        });
    EXPECT_EQ(streaming.sourceRowsNeeded(), c.expectedRowsNeeded);
    for (std::int64_t y = 0; y < streaming.sourceRowsNeeded(); ++y) streaming.addRow(source.row(y));
    EXPECT_TRUE(streaming.finish().isEmpty());
    EXPECT_EQ(nextRow, c.keptHeight);
    EXPECT_EQ(streamed, whole);
  }
  EXPECT_FALSE(BitmapResampler::makeTop(9, 10, 4, 5, 6, 1 << 20));
  EXPECT_FALSE(BitmapResampler::makeTop(9, 10, 4, 5, 0, 1 << 20));
}

}  // namespace
}  // namespace kvn
