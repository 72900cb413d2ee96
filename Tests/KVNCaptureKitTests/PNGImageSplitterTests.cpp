/*
 * Splits generated PNGs into horizontal bands and checks the rows, names, colour types and errors
 * that result. The fixture writes a source file whose pixels encode their row number; after the
 * split, the bands are decoded to see which rows they hold. One form of split writes into a given
 * folder, while the other hands each band's bytes to a caller's writer, which returns the path.
 * Failures arrive as SplitError and a requested stop as CancellationError.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstring>
#include <stop_token>

#include "ImageFixtureBuilders.hpp"
#include "KVNCaptureKit/Images/CaptureImageDecoder.hpp"
#include "KVNCaptureKit/Images/CaptureImageEncoder.hpp"
#include "KVNCaptureKit/Images/PNGImageSplitter.hpp"
#include "KVNPlatform/Tasks/Cancellation.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace kvn {
namespace {

using SplitError = PNGImageSplitter::SplitError;

// Larger than any band made here, so a band that fails to decode is broken and not merely over a
// limit.
constexpr CaptureImageDecoder::Limits roomy{10000, 10000, 10'000'000};

// Row y of the image has red = y mod 256 and green = y div 256, so every band shows which rows
// it holds.
Bitmap rowNumbered(std::int64_t width, std::int64_t height) {
  auto bitmap = *Bitmap::make(width, height, width * height * 4);
  for (std::int64_t y = 0; y < height; ++y) {
    for (std::int64_t x = 0; x < width; ++x) {
      std::uint8_t* p = bitmap.row(y) + 4 * x;
      // Row 666, for example, gets red 154 and green 2, since 2 × 256 + 154 = 666. Alpha stays
      // 255, so an unmodified image is opaque throughout.
      p[0] = static_cast<std::uint8_t>(y % 256);
      p[1] = static_cast<std::uint8_t>(y / 256);
      p[2] = 0;
      p[3] = 255;
    }
  }
  return bitmap;
}

// Serves both as the naming callback given to split and as the expected name; index counts from 1.
std::string partName(std::int64_t index, std::int64_t total) {
  return fmt::format("part-{}-of-{}.png", index, total);
}

class PNGImageSplitterTest : public ::testing::Test {
 protected:
  // The name is the same on every call, so a later source replaces the earlier one in the folder.
  std::filesystem::path writeSource(const Bitmap& image) {
    const auto path = folder_ / "capture-1280.png";
    test::writeFile(path, *CaptureImageEncoder::encodePNG(image));
    return path;
  }

  test::TemporaryDirectory folder_;
};

TEST_F(PNGImageSplitterTest, CutsBandsAtTheFlooredBoundaries) {
  struct Case {
    std::int64_t height, parts;
    std::vector<std::pair<std::int64_t, std::int64_t>> bands;  // (first row, height)
  };
  // Counting from 0, band i runs from floor(i × height / parts) to the next such boundary. Ten
  // rows in four parts give 0, 2, 5, 7 and 10, hence heights 2, 3, 2 and 3. Two rows in four parts
  // give 0, 0, 1, 1 and 2; the empty bands are raised to one row, so rows repeat.
  const Case cases[] = {
      {1000, 3, {{0, 333}, {333, 333}, {666, 334}}},
      {1000, 2, {{0, 500}, {500, 500}}},
      {10, 4, {{0, 2}, {2, 3}, {5, 2}, {7, 3}}},
      // Fewer rows than parts: degenerate bands are one row high, never empty.
      {2, 4, {{0, 1}, {0, 1}, {1, 1}, {1, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.height << " rows in " << c.parts);
    const Bitmap image = rowNumbered(3, c.height);
    const auto source = writeSource(image);
    // Two cases have four parts and thus the same part names; separate folders keep their files
    // apart.
    const auto outputFolder = folder_ / fmt::format("out-{}-{}", c.height, c.parts);
    std::filesystem::create_directory(outputFolder);
    const auto outputs = PNGImageSplitter::split(source, outputFolder, c.parts, partName);
    ASSERT_EQ(outputs.size(), c.bands.size());
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      const auto index = static_cast<std::int64_t>(i) + 1;
      const auto [top, height] = c.bands[i];
      EXPECT_EQ(outputs[i], (PNGImageSplitter::Output{outputFolder / partName(index, c.parts),
                                                      index, c.parts, 3, height}));
      const auto band = CaptureImageDecoder::decode(test::readFile(outputs[i].url), roomy);
      ASSERT_TRUE(band);
      EXPECT_EQ(band->height(), height);
      // Turns the colour of the band's first row back into a source row number; the third band of
      // the first case gives 154 + 256 × 2 = 666.
      EXPECT_EQ(band->row(0)[0] + 256 * band->row(0)[1], top) << "band " << index;
    }
  }
}

TEST_F(PNGImageSplitterTest, RefusesBadPartCountsAndUnreadableSources) {
  const auto source = writeSource(rowNumbered(4, 20));
  std::filesystem::create_symlink(source, folder_ / "link.png");
  test::writeFile(folder_ / "anim.gif", test::gifFile(4, 4, {{}}));
  test::writeFile(folder_ / "wide.png", test::pngHeaderOnly(8193, 4));
  // The size in this header is acceptable, so the failure appears only when the missing image data
  // is read.
  test::writeFile(folder_ / "broken.png", test::pngHeaderOnly(4, 20));
  struct Case {
    const char* name;
    std::filesystem::path source;
    std::int64_t parts;
    SplitError expected;
  };
  // Part counts 0, 1 and 5 are refused, and the error carries the count. The missing file with 0
  // parts shows the order of checks: reading first would give sourceUnreadable instead.
  const Case cases[] = {
      {"one part", source, 1, SplitError::invalidParts(1)},
      {"five parts", source, 5, SplitError::invalidParts(5)},
      {"parts checked before the source is read", folder_ / "missing.png", 0,
       SplitError::invalidParts(0)},
      {"symbolic link to a valid PNG", folder_ / "link.png", 2, SplitError::sourceUnreadable()},
      {"GIF", folder_ / "anim.gif", 2, SplitError::sourceUnreadable()},
      {"PNG 8193 wide", folder_ / "wide.png", 2, SplitError::sourceUnreadable()},
      {"PNG without image data", folder_ / "broken.png", 2, SplitError::sourceUnreadable()},
      {"missing file", folder_ / "missing.png", 2, SplitError::sourceUnreadable()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      PNGImageSplitter::split(c.source, folder_.path(), c.parts, partName);
      // Records the failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << "no error";
    } catch (const SplitError& error) {
      EXPECT_EQ(error, c.expected);
    }
  }
  // All the unreadable sources were split in two, so this one name would reveal a first band left
  // by any of them.
  EXPECT_FALSE(std::filesystem::exists(folder_ / partName(1, 2)));
}

TEST_F(PNGImageSplitterTest, AFailedWriteNamesItsFileAndKeepsTheEarlierBands) {
  const auto source = writeSource(rowNumbered(4, 30));
  // A folder where the third band should go: the atomic writer refuses to replace it.
  std::filesystem::create_directory(folder_ / partName(3, 3));
  try {
    PNGImageSplitter::split(source, folder_.path(), 3, partName);
    FAIL() << "no error";
  } catch (const SplitError& error) {
    // The error holds the bare file name, not the full path.
    EXPECT_EQ(error, SplitError::encodeFailed(partName(3, 3)));
  }
  // Bands already written are not rolled back, so a caller may find part of a set after a failure.
  EXPECT_TRUE(std::filesystem::is_regular_file(folder_ / partName(1, 3)));
  EXPECT_TRUE(std::filesystem::is_regular_file(folder_ / partName(2, 3)));
}

// The rows stream through the band writers: every band reaches the caller's writer in order,
// opaque bands are written as RGB and bands from the first transparent row on as RGBA, and the
// pixels (alpha included) come out as they went in.
TEST_F(PNGImageSplitterTest, StreamsBandsToTheWriterAndKeepsTransparency) {
  Bitmap image = rowNumbered(4, 40);
  // Changes the alpha byte of the third pixel in rows 25 to 29. With ten rows per band these lie
  // in the third band; the fourth is opaque again but is still written as RGBA.
  for (std::int64_t y = 25; y < 30; ++y) image.row(y)[4 * 2 + 3] = 128;
  const auto source = writeSource(image);
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> written;
  // Keeps the bytes in memory and writes no file; the returned path is only what split receives as
  // the band's location.
  const PNGImageSplitter::BandWriter write = [&](const std::string& name,
                                                 const std::vector<std::uint8_t>& png) {
    written.emplace_back(name, png);
    return folder_ / name;
  };
  const auto outputs = PNGImageSplitter::split(source, 4, partName, write);
  ASSERT_EQ(outputs.size(), 4u);
  ASSERT_EQ(written.size(), 4u);
  // The colour type in the header: 2 for RGB, 6 for RGBA.
  const std::uint8_t colourTypes[] = {2, 2, 6, 6};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(written[i].first, partName(static_cast<std::int64_t>(i) + 1, 4));
    ASSERT_GT(written[i].second.size(), 25u);
    // Offset 25 follows the 8-byte signature, the chunk's length and type (4 + 4), width and
    // height (4 + 4) and the bit depth (1).
    EXPECT_EQ(written[i].second[25], colourTypes[i]);
    const auto band = CaptureImageDecoder::decode(written[i].second, roomy);
    ASSERT_TRUE(band);
    ASSERT_EQ(band->height(), 10);
    for (std::int64_t y = 0; y < 10; ++y) {
      // Compares 16 bytes, four pixels of four bytes, with source row 10 × i + y; row 5 of the
      // third band is source row 25, the first with altered alpha.
      EXPECT_EQ(std::memcmp(band->row(y), image.row(10 * static_cast<std::int64_t>(i) + y), 16), 0)
          << "row " << y;
    }
  }
}

TEST_F(PNGImageSplitterTest, AStopEndsTheSplitWithoutABand) {
  const auto source = writeSource(rowNumbered(4, 40));
  std::stop_source stop;
  // The stop is requested before split starts, so it must be noticed before the first band reaches
  // the writer.
  stop.request_stop();
  int writes = 0;
  const PNGImageSplitter::BandWriter write = [&](const std::string& name,
                                                 const std::vector<std::uint8_t>&) {
    ++writes;
    return folder_ / name;
  };
  EXPECT_THROW(PNGImageSplitter::split(source, 2, partName, write, stop.get_token()),
               CancellationError);
  EXPECT_EQ(writes, 0);
}

TEST(PNGImageSplitterError, DescribesEachCaseInJapanese) {
  struct Case {
    SplitError error;
    std::string text;
  };
  const Case cases[] = {
      {SplitError::invalidParts(7), "分割数が不正です。"},
      {SplitError::cropFailed(2), "画像の分割範囲を作成できませんでした。"},
      {SplitError::encodeFailed("part-2.png"), "part-2.png を PNG として保存できませんでした。"},
      {SplitError::sourceUnreadable(), "元画像を読み込めませんでした。"},
  };
  // The expected text is a std::string, so characters are compared and not pointers.
  for (const auto& c : cases) EXPECT_EQ(c.error.what(), c.text);
  // The messages for these two cases leave out the number, so number() is how a caller gets it.
  EXPECT_EQ(SplitError::invalidParts(7).number(), 7);
  EXPECT_EQ(SplitError::cropFailed(2).number(), 2);
  EXPECT_EQ(SplitError::encodeFailed("x.png").fileName(), "x.png");
}

}  // namespace
}  // namespace kvn
