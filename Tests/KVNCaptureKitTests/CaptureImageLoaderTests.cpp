#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "Support/SourcePaths.hpp"
#include "ImageFixtureBuilders.hpp"
#include "KVNCaptureKit/Images/CaptureImageLoader.hpp"
#include "KVNCaptureKit/Images/ImageResourcePolicy.hpp"
#include "Support/BlankPNGFile.hpp"
#include "Support/PeakMemory.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace kvn {
namespace {

namespace fs = std::filesystem;
using test::BlankPNGFile;
using test::Bytes;

// The four loaders with the arguments their callers use, each as one call on a path.
using Load = std::function<std::optional<Bitmap>(const fs::path&)>;

std::optional<Bitmap> metadataImage(const fs::path& path, std::int64_t size) {
  auto result = CaptureImageLoader::loadMetadataThumbnail(
      path, size, ImageResourcePolicy::maximumStoredMetadataBytes);
  if (!result) return std::nullopt;
  return std::move(result->image);
}

const Load card = [](const fs::path& path) {
  return CaptureImageLoader::loadCardThumbnail(path, 640, 360, 3000);
};
const Load widthConstrained = [](const fs::path& path) {
  return CaptureImageLoader::loadWidthConstrained(path, 640, 3000);
};
const Load downsampled = [](const fs::path& path) {
  return CaptureImageLoader::loadDownsampled(path, 2560);
};
const Load favicon = [](const fs::path& path) { return metadataImage(path, 64); };

const std::array<std::pair<const char*, Load>, 4> everyLoader = {{
    {"card", card},
    {"width-constrained", widthConstrained},
    {"downsampled", downsampled},
    {"metadata", favicon},
}};

using Size = std::pair<std::int64_t, std::int64_t>;

std::optional<Size> sizeOf(const std::optional<Bitmap>& bitmap) {
  if (!bitmap) return std::nullopt;
  return Size(bitmap->width(), bitmap->height());
}

std::array<int, 4> pixelAt(const Bitmap& bitmap, std::int64_t x, std::int64_t y) {
  const std::uint8_t* p = bitmap.row(y) + 4 * x;
  return {p[0], p[1], p[2], p[3]};
}

void expectColourNear(const Bitmap& bitmap, std::int64_t x, std::int64_t y,
                      std::array<int, 4> expected, int tolerance) {
  const auto seen = pixelAt(bitmap, x, y);
  for (int c = 0; c < 4; ++c) {
    EXPECT_NEAR(seen[c], expected[c], tolerance) << "channel " << c << " at " << x << "," << y;
  }
}

TEST(CaptureImageLoader, SizesFollowTheWidthAndLongEdgeRules) {
  test::TemporaryDirectory folder;
  const auto blank = [&](std::uint32_t width, std::uint32_t height) {
    const fs::path path = folder / (std::to_string(width) + "x" + std::to_string(height) + ".png");
    if (!fs::exists(path)) BlankPNGFile::write(path, width, height, BlankPNGFile::Colour::rgb);
    return path;
  };
  struct Case {
    const char* name;
    fs::path file;
    std::function<std::optional<Bitmap>(const fs::path&)> load;
    std::optional<Size> expected;
  };
  const Case cases[] = {
      {"half the width of a short page", blank(1280, 2400), widthConstrained, Size(640, 1200)},
      {"a tall page capped at the long edge", blank(1280, 40000), widthConstrained, Size(96, 3000)},
      {"the card of a tall page", blank(1280, 40000), card, Size(96, 360)},
      {"the card of a page of ordinary height", blank(1280, 2400), card, Size(640, 360)},
      {"a narrower image keeps its width", blank(300, 200), widthConstrained, Size(300, 200)},
      {"a card lower than the crop is whole", blank(640, 300), card, Size(640, 300)},
      {"width 0 gives a long edge of 1", blank(300, 200),
       [](const fs::path& p) { return CaptureImageLoader::loadWidthConstrained(p, 0, 3000); },
       Size(1, 1)},
      {"a crop of 0 rows is no crop", blank(1280, 2400),
       [](const fs::path& p) { return CaptureImageLoader::loadCardThumbnail(p, 640, 0, 3000); },
       Size(640, 1200)},
      {"the card of a 1 × 400,000 capture", blank(1, 400'000), card, Size(1, 360)},
      {"downsampled to the given long edge", blank(100, 3000),
       [](const fs::path& p) { return CaptureImageLoader::loadDownsampled(p, 600); },
       Size(20, 600)},
      {"downsampled to 0", blank(100, 3000),
       [](const fs::path& p) { return CaptureImageLoader::loadDownsampled(p, 0); }, std::nullopt},
      {"a favicon of a wide image", blank(256, 128), favicon, Size(64, 32)},
      {"a page image wider than its policy", blank(8193, 10), favicon, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sizeOf(c.load(c.file)), c.expected);
  }
}

TEST(CaptureImageLoader, MetadataThumbnailsCarryTheSourceSizeAndNeedAPositiveSize) {
  test::TemporaryDirectory folder;
  const fs::path path = folder / "og.png";
  BlankPNGFile::write(path, 1200, 630);
  const auto image = CaptureImageLoader::loadMetadataThumbnail(path, 512, 10'485'760);
  ASSERT_TRUE(image);
  EXPECT_EQ(sizeOf(image->image), Size(512, 269));
  EXPECT_EQ(image->sourcePixelWidth, 1200);
  EXPECT_EQ(image->sourcePixelHeight, 630);
  // A size of 0 gives nothing before the file is looked at: a missing file gives the same.
  EXPECT_FALSE(CaptureImageLoader::loadMetadataThumbnail(path, 0, 10'485'760));
  EXPECT_FALSE(CaptureImageLoader::loadMetadataThumbnail(folder / "missing.png", 64, 10'485'760));
  // The byte limit is the caller's.
  EXPECT_FALSE(CaptureImageLoader::loadMetadataThumbnail(path, 64, 100));
  EXPECT_FALSE(CaptureImageLoader::loadMetadataThumbnail(path, 64, -1));
}

TEST(CaptureImageLoader, AveragesAreasIntoStraightAlpha) {
  // 4 × 2: the left half opaque red; the right half opaque blue over transparent white, one
  // pixel of each in every row. Halved, the right pixel is half-covered blue: a white that
  // bled in, or colour left premultiplied, would show.
  auto bitmap = *Bitmap::make(4, 2, 32);
  const std::array<std::uint8_t, 4> red = {255, 0, 0, 255}, blue = {0, 0, 255, 255},
                                    clearWhite = {255, 255, 255, 0};
  for (std::int64_t y = 0; y < 2; ++y) {
    std::copy(red.begin(), red.end(), bitmap.row(y));
    std::copy(red.begin(), red.end(), bitmap.row(y) + 4);
    std::copy(blue.begin(), blue.end(), bitmap.row(y) + 8);
    std::copy(clearWhite.begin(), clearWhite.end(), bitmap.row(y) + 12);
  }
  test::TemporaryDirectory folder;
  const fs::path path = folder / "halves.png";
  test::writeFile(path, test::pngOf(bitmap));
  const auto image = CaptureImageLoader::loadDownsampled(path, 2);
  ASSERT_TRUE(image);
  ASSERT_EQ(sizeOf(image), Size(2, 1));
  EXPECT_EQ(pixelAt(*image, 0, 0), (std::array<int, 4>{255, 0, 0, 255}));
  expectColourNear(*image, 1, 0, {0, 0, 255, 128}, 1);
}

TEST(CaptureImageLoader, TurnsAJPEGUprightByItsExifOrientation) {
  // 16 × 8, the left half red and the right half blue, as stored.
  auto bitmap = test::solidBitmap(16, 8, {220, 20, 20, 255});
  for (std::int64_t y = 0; y < 8; ++y) {
    for (std::int64_t x = 8; x < 16; ++x) {
      std::uint8_t* p = bitmap.row(y) + 4 * x;
      p[0] = 20, p[1] = 20, p[2] = 220;
    }
  }
  const std::array<int, 4> red = {220, 20, 20, 255}, blue = {20, 20, 220, 255};
  struct Case {
    std::optional<int> orientation;
    Size size;
    std::array<int, 4> topLeft, bottomRight;
  };
  const Case cases[] = {
      {std::nullopt, {16, 8}, red, blue},
      {1, {16, 8}, red, blue},
      {3, {16, 8}, blue, red},  // half a turn
      {6, {8, 16}, red, blue},  // a quarter clockwise: the stored left half becomes the top
      {8, {8, 16}, blue, red},  // a quarter anticlockwise: the stored right half becomes the top
  };
  test::TemporaryDirectory folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.orientation.value_or(0));
    const fs::path path = folder / "photo.jpg";
    test::writeFile(path, test::jpegOf(bitmap, false, c.orientation));
    const auto image = metadataImage(path, 64);
    ASSERT_TRUE(image);
    ASSERT_EQ(sizeOf(image), c.size);
    expectColourNear(*image, 1, 1, c.topLeft, 12);
    expectColourNear(*image, c.size.first - 2, c.size.second - 2, c.bottomRight, 12);
  }
  // The card crop takes the top of the upright image: a quarter turn clockwise puts the stored
  // left (red) half on top.
  const fs::path path = folder / "turned.jpg";
  test::writeFile(path, test::jpegOf(bitmap, false, 6));
  const auto top = CaptureImageLoader::loadCardThumbnail(path, 640, 6, 3000);
  ASSERT_TRUE(top);
  ASSERT_EQ(sizeOf(top), Size(8, 6));
  expectColourNear(*top, 4, 5, red, 12);
}

TEST(CaptureImageLoader, ShrinksALargeJPEGToTheLimit) {
  test::TemporaryDirectory folder;
  const fs::path path = folder / "large.jpg";
  test::writeFile(path, test::jpegOf(test::solidBitmap(2048, 1024, {30, 160, 90, 255})));
  const auto image = metadataImage(path, 64);
  ASSERT_TRUE(image);
  EXPECT_EQ(sizeOf(image), Size(64, 32));
  expectColourNear(*image, 10, 10, {30, 160, 90, 255}, 4);
  EXPECT_EQ(sizeOf(card(path)), Size(640, 320));
}

TEST(CaptureImageLoader, DecodesPageIconsThroughGdkPixbuf) {
  test::TemporaryDirectory folder;
  const fs::path path = folder / "favicon.ico";
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 32, 32);
  gdk_pixbuf_fill(pixbuf, 0x2080C0FF);
  ASSERT_TRUE(gdk_pixbuf_save(pixbuf, path.c_str(), "ico", nullptr, nullptr));
  g_object_unref(pixbuf);
  const auto image = metadataImage(path, 16);
  ASSERT_TRUE(image);
  EXPECT_EQ(sizeOf(image), Size(16, 16));
  EXPECT_EQ(pixelAt(*image, 8, 8), (std::array<int, 4>{0x20, 0x80, 0xC0, 0xFF}));
  // A stored capture is never an icon.
  EXPECT_FALSE(card(path));

  // Damaged icons that the header check admits: GdkPixbuf's icon loader reads what is there
  // (an icon cut inside its pixels comes out partly blank), gives nothing where it cannot, and
  // the loader is handed back without a complaint from GdkPixbuf either way.
  struct Case {
    const char* name;
    Bytes bytes;
    bool givesImage;
  };
  const Bytes whole = test::readFile(path);
  const auto cut = [&](std::size_t size) { return Bytes(whole.begin(), whole.begin() + size); };
  const Case damaged[] = {
      {"icons whose images stop after their headers", test::icoWithPNGs({{16, 16}, {32, 32}}),
       false},
      {"an icon cut inside its image's header", cut(30), false},
      {"an icon cut inside its pixels", cut(1000), true},
  };
  static int complaints = 0;
  const GLogFunc previous = g_log_set_default_handler(
      [](const gchar*, GLogLevelFlags level, const gchar*, gpointer) {
        if (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) ++complaints;
      },
      nullptr);
  for (const auto& c : damaged) {
    SCOPED_TRACE(c.name);
    complaints = 0;
    test::writeFile(path, c.bytes);
    EXPECT_EQ(metadataImage(path, 16).has_value(), c.givesImage);
    EXPECT_EQ(complaints, 0);
  }
  g_log_set_default_handler(previous, nullptr);
}

TEST(CaptureImageLoader, BadFilesGiveNothingWithinBoundedMemory) {
  test::TemporaryDirectory folder;
  const auto blank = [&](const char* name, std::uint32_t width, std::uint32_t height,
                         bool interlaced = false) {
    const fs::path path = folder / name;
    BlankPNGFile::write(path, width, height, BlankPNGFile::Colour::rgba, interlaced);
    return path;
  };
  const auto written = [&](const char* name, const Bytes& bytes) {
    const fs::path path = folder / name;
    test::writeFile(path, bytes);
    return path;
  };
  // A page picture of real rows, cut where only its top rows remain.
  const Bitmap page = test::solidBitmap(200, 2000, {90, 90, 200, 255});
  const Bytes pagePNG = test::pngOf(page);
  const fs::path truncated = written(
      "truncated.png",
      Bytes(pagePNG.begin(), pagePNG.begin() + static_cast<std::ptrdiff_t>(pagePNG.size() / 20)));
  const fs::path good = written("good.png", pagePNG);
  const fs::path link = folder / "link.png";
  fs::create_symlink(good, link);
  const Bytes jpeg = test::jpegOf(test::solidBitmap(64, 64, {10, 200, 30, 255}));
  const Bytes progressiveJPEG = test::jpegOf(test::solidBitmap(64, 64, {10, 200, 30, 255}), true);
  fs::create_directory(folder / "folder.png");

  struct Case {
    const char* name;
    fs::path file;
  };
  const Case cases[] = {
      {"8,192 × 400,000 PNG", blank("huge.png", 8192, 400'000)},
      {"interlaced PNG above the whole-image budget", blank("interlaced.png", 4096, 4097, true)},
      {"truncated PNG", truncated},
      {"JPEG announcing 8,000 × 12,000 pixels",
       written("bomb.jpg", test::withDeclaredJPEGSize(jpeg, 8000, 12000))},
      {"progressive JPEG announcing 8,000 × 8,000 pixels",
       written("bomb-progressive.jpg", test::withDeclaredJPEGSize(progressiveJPEG, 8000, 8000))},
      {"JPEG announcing 65,000 × 65,000 pixels",
       written("huge.jpg", test::withDeclaredJPEGSize(jpeg, 65000, 65000))},
      {"symbolic link to a good PNG", link},
      {"empty file", written("empty.png", {})},
      {"missing file", folder / "missing.png"},
      {"folder", folder / "folder.png"},
  };
  for (const auto& [loaderName, load] : everyLoader) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << loaderName << ": " << c.name);
      ASSERT_TRUE(test::PeakMemory::reset());
      const auto before = test::PeakMemory::currentBytes();
      EXPECT_EQ(sizeOf(load(c.file)), std::nullopt);
      // Each is refused from its header or stops at its damage: no large allocation, so no
      // decoding of made-up rows.
      EXPECT_LT(*test::PeakMemory::peakBytes() - *before, 32 << 20);
    }
  }
  // The good file and small interlaced and progressive ones do give pictures.
  EXPECT_EQ(sizeOf(card(good)), Size(200, 360));
  EXPECT_EQ(sizeOf(card(blank("small-interlaced.png", 64, 64, true))), Size(64, 64));
  EXPECT_EQ(sizeOf(favicon(written("progressive.jpg", progressiveJPEG))), Size(64, 64));
}

TEST(CaptureImageLoader, TheCardOfALargeCaptureReadsOnlyItsTopWithinATenthOfAWholeDecode) {
  test::TemporaryDirectory folder;
  // 99,999,744 pixels, just within the capture policy: 400 MB once decoded whole.
  const fs::path large = folder / "large.png";
  BlankPNGFile::write(large, 8192, 12207);
  constexpr std::int64_t wholeDecodeBytes = std::int64_t{8192} * 12207 * 4;
  ASSERT_TRUE(test::PeakMemory::reset());
  const auto before = test::PeakMemory::currentBytes();
  const auto image = card(large);
  const auto peak = test::PeakMemory::peakBytes();
  ASSERT_TRUE(image);
  EXPECT_EQ(sizeOf(image), Size(640, 360));
  EXPECT_LT(*peak - *before, wholeDecodeBytes / 10);

  // A capture whose file ends after the rows its card needs: the card comes out, the whole
  // image does not. 640 × 4,000 shrinks to 480 × 3,000, whose top 360 rows take the top 480
  // source rows, an eighth of the file.
  const Bitmap page = test::solidBitmap(640, 4000, {200, 180, 20, 255});
  const Bytes png = test::pngOf(page);
  const fs::path cut = folder / "cut.png";
  test::writeFile(cut,
                  Bytes(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 4)));
  const auto top = card(cut);
  ASSERT_TRUE(top);
  EXPECT_EQ(sizeOf(top), Size(480, 360));
  expectColourNear(*top, 100, 359, {200, 180, 20, 255}, 0);
  EXPECT_FALSE(widthConstrained(cut));
}

TEST(CaptureImageLoader, EveryCrasherFixtureReturnsWithinTheAskedSize) {
  const fs::path folder = kvn::test::fixturesDirectory() / "crashers";
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename() == "README.md") continue;
    for (const auto& [loaderName, load] : everyLoader) {
      SCOPED_TRACE(testing::Message() << loaderName << ": " << entry.path().filename());
      const auto image = load(entry.path());
      if (!image) continue;
      EXPECT_LE(std::max(image->width(), image->height()), 3000);
    }
  }
}

TEST(CaptureImageLoader, AStopTokenEndsTheDecoding) {
  test::TemporaryDirectory folder;
  const fs::path path = folder / "page.png";
  BlankPNGFile::write(path, 1280, 4000);
  std::stop_source stop;
  stop.request_stop();
  EXPECT_FALSE(CaptureImageLoader::loadCardThumbnail(path, 640, 360, 3000, stop.get_token()));
  EXPECT_TRUE(CaptureImageLoader::loadCardThumbnail(path, 640, 360, 3000));
}

}  // namespace
}  // namespace kvn
