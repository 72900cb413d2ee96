#include <gtest/gtest.h>

#include "ImageFixtureBuilders.hpp"
#include "KVNCaptureKit/Images/ImageOrientation.hpp"

namespace kvn {
namespace {

using test::Bytes;

TEST(ImageOrientation, ReadsTheOrientationOfAnExifSegmentInEitherByteOrder) {
  // The same one-entry directory as a little-endian TIFF structure.
  Bytes littleEndian;
  test::append(littleEndian, std::string_view("Exif\0\0", 6));
  test::append(littleEndian, "II");
  test::appendLE16(littleEndian, 42);
  test::appendLE32(littleEndian, 8);
  test::appendLE16(littleEndian, 1);
  test::appendLE16(littleEndian, 0x0112);
  test::appendLE16(littleEndian, 3);
  test::appendLE32(littleEndian, 1);
  test::appendLE16(littleEndian, 6);
  test::appendLE16(littleEndian, 0);
  test::appendLE32(littleEndian, 0);
  Bytes notExif = test::exifOrientationSegment(3);
  notExif[0] = 'X';
  Bytes cutInsideTheEntry = test::exifOrientationSegment(3);
  cutInsideTheEntry.resize(20);  // the entry starts at byte 16
  Bytes directoryPastEnd = test::exifOrientationSegment(3);
  directoryPastEnd[13] = 0xF0;  // the directory offset's low byte
  struct Case {
    const char* name;
    Bytes segment;
    std::optional<int> expected;
  };
  const Case cases[] = {
      {"big-endian 3", test::exifOrientationSegment(3), 3},
      {"big-endian 8", test::exifOrientationSegment(8), 8},
      {"little-endian 6", littleEndian, 6},
      {"orientation 0", test::exifOrientationSegment(0), std::nullopt},
      {"orientation 9", test::exifOrientationSegment(9), std::nullopt},
      {"not EXIF", notExif, std::nullopt},
      {"directory past the end", directoryPastEnd, std::nullopt},
      {"cut inside the entry", cutInsideTheEntry, std::nullopt},
      {"empty", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ImageOrientation::fromExifSegment(c.segment), c.expected);
  }
}

TEST(ImageOrientation, TurnsEveryOrientationUpright) {
  // A 3 × 2 image whose pixels are numbered 1 to 6 row by row (the number in the red byte):
  //   1 2 3
  //   4 5 6
  auto stored = *Bitmap::make(3, 2, 24);
  for (int i = 0; i < 6; ++i) stored.data()[4 * i] = static_cast<std::uint8_t>(i + 1);
  struct Case {
    int orientation;
    std::int64_t width;
    std::vector<int> upright;  // the numbers seen, row by row
  };
  const Case cases[] = {
      {1, 3, {1, 2, 3, 4, 5, 6}}, {2, 3, {3, 2, 1, 6, 5, 4}},  // mirrored left to right
      {3, 3, {6, 5, 4, 3, 2, 1}},                              // turned half a turn
      {4, 3, {4, 5, 6, 1, 2, 3}},                              // mirrored top to bottom
      {5, 2, {1, 4, 2, 5, 3, 6}},                              // mirrored along the main diagonal
      {6, 2, {4, 1, 5, 2, 6, 3}},                              // turned a quarter clockwise
      {7, 2, {6, 3, 5, 2, 4, 1}},                              // mirrored along the other diagonal
      {8, 2, {3, 6, 2, 5, 1, 4}},                              // turned a quarter anticlockwise
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.orientation);
    const Bitmap upright = ImageOrientation::upright(stored, c.orientation);
    ASSERT_EQ(upright.width(), c.width);
    ASSERT_EQ(upright.height(), 6 / c.width);
    std::vector<int> seen;
    for (int i = 0; i < 6; ++i) seen.push_back(upright.data()[4 * i]);
    EXPECT_EQ(seen, c.upright);
    EXPECT_EQ(ImageOrientation::swapsSides(c.orientation), c.width == 2);
  }
}

}  // namespace
}  // namespace kvn
