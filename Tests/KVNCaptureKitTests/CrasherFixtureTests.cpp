#include <gtest/gtest.h>

#include <map>
#include <set>

#include "Support/SourcePaths.hpp"
#include "ImageFixtureBuilders.hpp"
#include "KVNCaptureKit/Images/CaptureChangeDetector.hpp"
#include "KVNCaptureKit/Images/CaptureImageDecoder.hpp"
#include "KVNCaptureKit/Images/CaptureImageEncoder.hpp"
#include "KVNCaptureKit/Images/CaptureImageResourcePolicy.hpp"
#include "KVNCaptureKit/Images/ImageResourcePolicy.hpp"
#include "KVNCaptureKit/Images/PNGImageSplitter.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace kvn {
namespace {

// What each file of Tests/Fixtures/crashers gives. Every entry point must return (never crash,
// never allocate without bound); these are the results it must return.
struct Expectation {
  bool pageImageAccepted;     // ImageResourcePolicy::inspect
  bool captureImageAccepted;  // CaptureImageResourcePolicy::inspect
  bool decodes;               // CaptureImageDecoder::decode within the capture limits
};

const std::map<std::string, Expectation>& expectations() {
  static const std::map<std::string, Expectation> table = {
      {"png-largest-sides.png", {false, false, false}},
      {"png-header-bomb-8192x12208.png", {false, false, false}},
      {"png-zero-width.png", {false, false, false}},
      {"png-truncated-in-idat.png", {true, true, false}},
      {"png-invalid-deflate.png", {true, true, false}},
      // Ancillary chunks that inflate to 50 MB are dropped; the image itself is fine.
      {"png-iccp-bomb.png", {true, true, true}},
      {"png-ztxt-bomb.png", {true, true, true}},
      // 20 MB of image data for one pixel: only the pixel is read.
      {"png-idat-overflow.png", {true, true, true}},
      // A text chunk that announces 2 GiB in a file of 45 bytes: refused from its header, and the
      // decoder skips such chunks instead of allocating their announced length.
      {"png-text-chunk-2gib.png", {false, false, false}},
      {"png-bad-filter-type.png", {true, true, false}},
      {"png-palette-index-out-of-range.png", {true, true, true}},
      {"png-chunk-length-overflow.png", {false, false, false}},
      {"png-actl-huge-frame-count.png", {false, false, true}},
      {"png-interlaced-short.png", {true, true, false}},
      {"jpeg-huge-sof.jpg", {false, false, false}},
      {"jpeg-sof-without-scan.jpg", {true, true, false}},
      {"jpeg-segment-length-past-end.jpg", {false, false, false}},
      {"jpeg-fill-bytes-only.jpg", {false, false, false}},
      {"gif-huge-screen.gif", {false, false, false}},
      {"gif-sub-block-past-end.gif", {false, false, false}},
      {"gif-many-frames.gif", {false, false, false}},
      {"ico-count-65535.ico", {false, false, false}},
      {"ico-offset-past-end.ico", {false, false, false}},
      {"ico-dib-int-min-height.ico", {false, false, false}},
      {"bmp-int-min-height.bmp", {false, false, false}},
      {"webp-chunk-size-overflow.webp", {false, false, false}},
      {"webp-vp8-bad-start-code.webp", {false, false, false}},
      {"tiff-directory-loop.tif", {false, false, false}},
      {"tiff-entry-count-past-end.tif", {false, false, false}},
      {"heif-box-size-past-end.heic", {false, false, false}},
      {"heif-ipma-huge-entry-count.heic", {false, false, false}},
      {"heif-largesize-zero.heic", {false, false, false}},
      {"heif-deeply-nested.heic", {false, false, false}},
      {"jp2-offset-beyond-size.j2k", {false, false, false}},
  };
  return table;
}

constexpr CaptureImageDecoder::Limits captureLimits{
    CaptureImageResourcePolicy::maximumPixelWidth, CaptureImageResourcePolicy::maximumPixelHeight,
    CaptureImageResourcePolicy::maximumPixelCount};

TEST(CrasherFixtures, EveryFixtureGivesItsExpectedResultEverywhere) {
  const std::filesystem::path folder = kvn::test::fixturesDirectory() / "crashers";
  test::TemporaryDirectory scratch;
  const Bitmap reference = test::solidBitmap(64, 64, {10, 20, 30, 255});
  const auto referencePNG = *CaptureImageEncoder::encodePNG(reference);
  const auto referencePath = scratch / "reference.png";
  test::writeFile(referencePath, referencePNG);

  std::set<std::string> seen;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name == "README.md") continue;
    SCOPED_TRACE(name);
    seen.insert(name);
    const auto expected = expectations().find(name);
    ASSERT_NE(expected, expectations().end()) << "a fixture without a row in the table";
    const auto& e = expected->second;
    const auto data = test::readFile(entry.path());

    EXPECT_EQ(ImageResourcePolicy::inspect(data).has_value(), e.pageImageAccepted);
    EXPECT_EQ(ImageResourcePolicy::inspect(entry.path(), ImageResourcePolicy::maximumStoredMetadataBytes)
                  .has_value(),
              e.pageImageAccepted);
    EXPECT_EQ(CaptureImageResourcePolicy::inspect(entry.path()).has_value(), e.captureImageAccepted);
    EXPECT_EQ(CaptureImageDecoder::decode(data, captureLimits).has_value(), e.decodes);

    // As the new capture and as the stored previous image: a comparison only when the fixture
    // both passes the stored-image gate (previous) and decodes.
    EXPECT_EQ(CaptureChangeDetector::compare(data, referencePath).has_value(), e.decodes);
    EXPECT_EQ(CaptureChangeDetector::compare(referencePNG, entry.path()).has_value(),
              e.captureImageAccepted && e.decodes);

    const auto outputs = scratch / name;
    std::filesystem::create_directory(outputs);
    const bool splittable = e.captureImageAccepted && e.decodes;
    try {
      PNGImageSplitter::split(entry.path(), outputs, 2,
                              [](std::int64_t i, std::int64_t) { return std::to_string(i) + ".png"; });
      EXPECT_TRUE(splittable);
    } catch (const PNGImageSplitter::SplitError& error) {
      EXPECT_FALSE(splittable);
      EXPECT_EQ(error, PNGImageSplitter::SplitError::sourceUnreadable());
    }
  }
  EXPECT_EQ(seen.size(), expectations().size()) << "a row in the table without its fixture";
}

}  // namespace
}  // namespace kvn
