#include <gtest/gtest.h>

#include "ImageFixtureBuilders.hpp"
#include "KVNCaptureKit/Images/CaptureImageResourcePolicy.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace kvn {
namespace {

using test::Bytes;

TEST(CaptureImageResourcePolicy, SafeDimensionsAreInclusiveLimits) {
  struct Case {
    std::int64_t width, height;
    bool expected;
  };
  const Case cases[] = {
      {1, 1, true},           {8192, 12207, true},  {8192, 12208, false},
      {8193, 1, false},       {250, 400000, true},  {1, 400001, false},
      {0, 10, false},         {10, 0, false},       {10000, 10000, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CaptureImageResourcePolicy::isSafeDimensions(c.width, c.height), c.expected)
        << c.width << " × " << c.height;
  }
}

TEST(CaptureImageResourcePolicy, AcceptsOnlySingleImagesOfTheAllowedTypesAndSizes) {
  test::TemporaryDirectory folder;
  struct Case {
    const char* name;
    Bytes data;
    std::optional<ImageResourceDescriptor> expected;
  };
  const Case cases[] = {
      {"PNG", test::pngHeaderOnly(1280, 20000), ImageResourceDescriptor{1280, 20000, 1}},
      {"JPEG", test::jpegHeader(1280, 4000), ImageResourceDescriptor{1280, 4000, 1}},
      {"HEIC", test::heifFile("heic", 1, {{1, "hvc1", 1000, 3000}}),
       ImageResourceDescriptor{1000, 3000, 1}},
      {"HEIF", test::heifFile("mif1", 1, {{1, "hvc1", 1000, 3000}}),
       ImageResourceDescriptor{1000, 3000, 1}},
      {"PNG 8192 × 12,207", test::pngHeaderOnly(8192, 12207),
       ImageResourceDescriptor{8192, 12207, 1}},
      {"PNG 8192 × 12,208", test::pngHeaderOnly(8192, 12208), std::nullopt},
      {"PNG 8193 wide", test::pngHeaderOnly(8193, 10), std::nullopt},
      {"PNG 400,001 high", test::pngHeaderOnly(100, 400001), std::nullopt},
      {"animated PNG of two frames", test::pngHeaderOnly(100, 100, {test::acTL(2)}), std::nullopt},
      {"multi-image HEIF", test::heifFile("heic", 1, {{1, "hvc1", 100, 100}, {2, "hvc1", 100, 100}}),
       std::nullopt},
      {"GIF", test::gifFile(10, 10, {{}}), std::nullopt},
      {"WebP", test::webpLossy(10, 10), std::nullopt},
      {"AVIF", test::heifFile("avif", 1, {{1, "av01", 100, 100}}), std::nullopt},
      {"TIFF", test::tiffFile({{10, 10}}), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = folder / "capture";
    test::writeFile(path, c.data);
    EXPECT_EQ(CaptureImageResourcePolicy::inspect(path), c.expected);
  }
}

TEST(CaptureImageResourcePolicy, RefusesLinksAndEmptyOrOversizedFiles) {
  test::TemporaryDirectory folder;
  const auto image = folder / "capture-1280.png";
  test::writeFile(image, test::pngHeaderOnly(1280, 100));
  std::filesystem::create_symlink(image, folder / "link.png");
  test::writeFile(folder / "empty.png", {});
  EXPECT_TRUE(CaptureImageResourcePolicy::inspect(image));
  EXPECT_EQ(CaptureImageResourcePolicy::inspect(folder / "link.png"), std::nullopt);
  EXPECT_EQ(CaptureImageResourcePolicy::inspect(folder / "empty.png"), std::nullopt);
  EXPECT_EQ(CaptureImageResourcePolicy::inspect(folder.path()), std::nullopt);

  // 1 GiB exactly passes the size step (a sparse file: only its header is ever read); one byte
  // more is refused before the header is looked at.
  std::filesystem::resize_file(image, CaptureImageResourcePolicy::maximumFileBytes);
  EXPECT_EQ(CaptureImageResourcePolicy::inspect(image), (ImageResourceDescriptor{1280, 100, 1}));
  std::filesystem::resize_file(image, CaptureImageResourcePolicy::maximumFileBytes + 1);
  EXPECT_EQ(CaptureImageResourcePolicy::inspect(image), std::nullopt);
}

}  // namespace
}  // namespace kvn
