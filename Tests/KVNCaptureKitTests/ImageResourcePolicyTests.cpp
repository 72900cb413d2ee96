/*
 * Pins what the page-image policy accepts, both for bytes in memory and for files on disk. An
 * accepted image yields a descriptor of width, height and number of images; anything else yields
 * an empty optional, with no reason given. The tests go from whole headers of each format, through
 * types and headers to refuse, to the bare limits on the sides. The file tests then cover what is
 * decided before the headers matter: the kind of file and its length against the caller's limit.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "ImageFixtureBuilders.hpp"
#include "KVNCaptureKit/Images/ImageResourcePolicy.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace kvn {
namespace {

using test::Bytes;

// Repeats one frame. The parentheses matter: they pick the constructor taking a count and a value,
// where braces would be read as a list of frames. With the default frame the GIF keeps its screen
// size, as the 120 × 90 row shows.
std::vector<test::GIFFrame> gifFrames(int count, test::GIFFrame frame = {}) {
  return std::vector<test::GIFFrame>(static_cast<std::size_t>(count), frame);
}

// One image over the limit refuses the whole file, wherever it stands, and too many images do the
// same: 32 GIF frames pass and 33 do not. The size reported is the first image's, except in HEIF,
// where it is the primary item's: with item 2 as primary, 200 × 150 is given although 100 × 100 is
// listed first. A thumbnail is not counted, so that HEIC has one image.
TEST(ImageResourcePolicy, InspectsEveryListedFormatFromItsHeadersAlone) {
  struct Case {
    const char* name;
    Bytes data;
    // Empty means that the policy refuses the data.
    std::optional<ImageResourceDescriptor> expected;
  };
  auto thirdFrameWide = gifFrames(3);
  // Only the last frame breaks the limit, 9000 against 8192, while the screen is 50 × 50. Checking
  // the screen or the first frame alone would let this file through.
  thirdFrameWide[2] = {0, 0, 9000, 10};
  // The icon row with a 9000-pixel PNG needs the embedded header to be read: a directory entry
  // stores each side in one byte, with 0 standing for 256, and so cannot express 9000.
  const Case cases[] = {
      {"PNG", test::pngHeaderOnly(100, 50), ImageResourceDescriptor{100, 50, 1}},
      {"animated PNG", test::pngHeaderOnly(40, 30, {test::acTL(3)}),
       ImageResourceDescriptor{40, 30, 3}},
      {"JPEG", test::jpegHeader(640, 480), ImageResourceDescriptor{640, 480, 1}},
      {"JPEG with its height left to a later marker", test::jpegHeader(640, 0), std::nullopt},
      {"GIF of 32 frames", test::gifFile(120, 90, gifFrames(32)),
       ImageResourceDescriptor{120, 90, 32}},
      {"GIF of 33 frames", test::gifFile(120, 90, gifFrames(33)), std::nullopt},
      {"GIF whose third frame is 9000 wide", test::gifFile(50, 50, thirdFrameWide), std::nullopt},
      {"GIF without frames", test::gifFile(50, 50, {}), std::nullopt},
      {"BMP stored top down", test::bmpHeader(10, -20), ImageResourceDescriptor{10, 20, 1}},
      {"BMP of negative width", test::bmpHeader(-10, 20), std::nullopt},
      {"ICO of two PNG icons", test::icoWithPNGs({{16, 16}, {32, 32}}),
       ImageResourceDescriptor{16, 16, 2}},
      {"ICO whose PNG icon is 9000 wide behind a 256 directory entry",
       test::icoWithPNGs({{16, 16}, {9000, 10}}), std::nullopt},
      {"lossy WebP", test::webpLossy(320, 200), ImageResourceDescriptor{320, 200, 1}},
      {"lossless WebP", test::webpLossless(64, 48), ImageResourceDescriptor{64, 48, 1}},
      {"animated WebP", test::webpAnimated(100, 80, {{100, 80}, {50, 50}, {100, 80}}),
       ImageResourceDescriptor{100, 80, 3}},
      {"animated WebP with a frame beyond the limit",
       test::webpAnimated(100, 80, {{100, 80}, {8193, 80}}), std::nullopt},
      {"TIFF of two pages", test::tiffFile({{300, 200}, {10, 10}}),
       ImageResourceDescriptor{300, 200, 2}},
      {"TIFF whose second page is too large", test::tiffFile({{300, 200}, {9000, 10}}),
       std::nullopt},
      {"HEIC with a thumbnail", test::heifFile("heic", 1, {{1, "hvc1", 4032, 3024}, {2, "hvc1", 320, 240}}, {{2, 1}}),
       ImageResourceDescriptor{4032, 3024, 1}},
      {"HEIC whose primary item is listed last",
       test::heifFile("heic", 2, {{1, "hvc1", 100, 100}, {2, "hvc1", 200, 150}}),
       ImageResourceDescriptor{200, 150, 2}},
      {"AVIF", test::heifFile("avif", 1, {{1, "av01", 800, 600}}), ImageResourceDescriptor{800, 600, 1}},
      {"HEIF item without a size", test::heifFile("mif1", 1, {{1, "hvc1", 0, 0}}), std::nullopt},
      {"JPEG 2000", test::jpeg2000File(500, 400), ImageResourceDescriptor{500, 400, 1}},
      {"8192 × 4882", test::pngHeaderOnly(8192, 4882), ImageResourceDescriptor{8192, 4882, 1}},
      {"8192 × 4883", test::pngHeaderOnly(8192, 4883), std::nullopt},
      {"8193 × 1", test::pngHeaderOnly(8193, 1), std::nullopt},
      {"1 × 8193", test::pngHeaderOnly(1, 8193), std::nullopt},
      {"zero width", test::pngHeaderOnly(0, 10), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ImageResourcePolicy::inspect(c.data), c.expected);
  }
}

TEST(ImageResourcePolicy, RefusesTypesOutsideTheListAndBrokenHeaders) {
  Bytes corruptCRC = test::pngHeaderOnly(10, 10);
  // The signature takes 8 bytes, the chunk's length and type 8 and its data 13, so the checksum
  // fills bytes 29 to 32. Flipping byte 30 damages the checksum alone and leaves the sides intact.
  corruptCRC[30] ^= 0xFF;
  Bytes truncated = test::pngHeaderOnly(10, 10);
  // Cuts after the width, which fills bytes 16 to 19, so the height is gone.
  truncated.resize(20);
  Bytes svg;
  test::append(svg, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>");
  Bytes pdf;
  test::append(pdf, "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  // MP4 opens with the same kind of box as HEIF and AVIF. Only the brand inside tells them apart,
  // so the box type alone must not be enough to accept a file.
  Bytes mp4 = test::box("ftyp", [] {
    Bytes brands;
    test::append(brands, "isom");
    test::appendBE32(brands, 0);
    test::append(brands, "isom");
    return brands;
  }());
  struct Case {
    const char* name;
    Bytes data;
  };
  // Mixes data of unlisted types with data that has a listed signature but no usable header. Both
  // must end in the same empty result.
  const Case cases[] = {
      {"empty", {}},
      {"SVG", svg},
      {"PDF", pdf},
      {"MP4", mp4},
      {"PNG whose IHDR fails its CRC", corruptCRC},
      {"PNG cut inside IHDR", truncated},
      {"PNG signature alone", test::pngSignature},
      {"JPEG start of image alone", {0xFF, 0xD8, 0xFF}},
      {"RIFF that is not WebP", [] { Bytes b; test::append(b, "RIFF\x04\x00\x00\x00WAVEfmt "); return b; }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ImageResourcePolicy::inspect(c.data), std::nullopt);
  }
}

// Each side may be 1 to 8192, and the area is limited too. 8192 × 4882 is 39,993,344 pixels and
// passes; 8192 × 4883 is 40,001,536 and does not. The square pair tests the same area limit with
// sides well below 8192: 6324 squared is 39,992,976, 6325 squared is 40,005,625.
TEST(ImageResourcePolicy, SafeDimensionsAreInclusiveLimits) {
  struct Case {
    std::int64_t width, height;
    bool expected;
  };
  const Case cases[] = {
      {1, 1, true},        {8192, 4882, true},  {4882, 8192, true}, {8192, 4883, false},
      {0, 5, false},       {5, 0, false},       {-1, 5, false},     {8193, 1, false},
      {1, 8193, false},    {6324, 6324, true},  {6325, 6325, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ImageResourcePolicy::isSafeDimensions(c.width, c.height), c.expected)
        << c.width << " × " << c.height;
  }
}

TEST(ImageResourcePolicyFile, ChecksTheFileBeforeItsHeaders) {
  test::TemporaryDirectory folder;
  const Bytes png = test::pngHeaderOnly(64, 32);
  // Taken from the bytes themselves, so the limit rows stay exact if the fixture builder changes.
  const auto size = static_cast<std::int64_t>(png.size());
  test::writeFile(folder / "image.png", png);
  test::writeFile(folder / "empty.png", {});
  // The link's target is accepted under the same limit in the first row, so a refusal here can
  // only come from the link itself.
  std::filesystem::create_symlink(folder / "image.png", folder / "link.png");
  std::filesystem::create_directory(folder / "folder.png");
  // Opening a pipe for reading normally blocks until a writer appears, so a policy that opened it
  // that way would hang the test. Without the assertion, a failed mkfifo would leave no pipe, and
  // the row would pass as a missing file.
  ASSERT_EQ(::mkfifo((folder / "pipe.png").c_str(), 0600), 0);

  struct Case {
    const char* name;
    std::filesystem::path path;
    std::int64_t maximumFileBytes;
    bool accepted;
  };
  const Case cases[] = {
      {"exactly the limit", folder / "image.png", size, true},
      {"one byte over the limit", folder / "image.png", size - 1, false},
      {"negative limit", folder / "image.png", -1, false},
      {"empty file", folder / "empty.png", 100, false},
      {"symbolic link to a valid image", folder / "link.png", size, false},
      {"folder", folder / "folder.png", size, false},
      {"named pipe (must not wait for a writer)", folder / "pipe.png", size, false},
      {"missing file", folder / "missing.png", size, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = ImageResourcePolicy::inspect(c.path, c.maximumFileBytes);
    EXPECT_EQ(result.has_value(), c.accepted);
    if (c.accepted) EXPECT_EQ(*result, (ImageResourceDescriptor{64, 32, 1}));
  }
}

TEST(ImageResourcePolicyFile, ReadsOnlyTheHeaderOfALargeFile) {
  // A 10 MiB file whose header is a small PNG; the rest is never read (a sparse file).
  test::TemporaryDirectory folder;
  const auto path = folder / "large.png";
  test::writeFile(path, test::pngHeaderOnly(16, 16));
  // Extends the file with zeros to exactly the limit, which is still accepted. The zeros are not
  // valid PNG chunks, so acceptance also shows that the header was enough.
  std::filesystem::resize_file(path, ImageResourcePolicy::maximumStoredMetadataBytes);
  EXPECT_EQ(ImageResourcePolicy::inspect(path, ImageResourcePolicy::maximumStoredMetadataBytes),
            (ImageResourceDescriptor{16, 16, 1}));
  // Only the length changes, by one byte, so the refusal comes from the size and not from the
  // header.
  std::filesystem::resize_file(path, ImageResourcePolicy::maximumStoredMetadataBytes + 1);
  EXPECT_EQ(ImageResourcePolicy::inspect(path, ImageResourcePolicy::maximumStoredMetadataBytes),
            std::nullopt);
}

}  // namespace
}  // namespace kvn
