#include <filesystem>
#include <random>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "KVNCaptureKit/Video/GIFWriter.hpp"
#include "Support/GIFFrames.hpp"
#include "Support/ProgramOutput.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace kvn {
namespace {

using RGB = PNGQuantizer::RGB;

struct Descriptor {
  int value;
  explicit Descriptor(const std::filesystem::path& path)
      : value(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)) {}
  ~Descriptor() { ::close(value); }
};

// Every frame our writer writes decodes in gdk-pixbuf's GIF reader to exactly the palette
// colours of its indices: palettes of every width of code (2 to 256 colours, sizes that are not
// a power of two among them) and frames long enough to fill the LZW table many times over.
TEST(GIFWriter, FramesDecodeToTheirPaletteColoursInAnIndependentReader) {
  struct Case {
    int width;
    int height;
    std::size_t paletteSize;
    enum class Pattern { noise, runs, single } pattern;
  };
  const Case cases[] = {
      {1, 1, 1, Case::Pattern::single},    {7, 5, 2, Case::Pattern::noise},
      {31, 17, 3, Case::Pattern::noise},   {64, 64, 5, Case::Pattern::runs},
      {300, 200, 16, Case::Pattern::noise}, {257, 131, 200, Case::Pattern::noise},
      {400, 300, 256, Case::Pattern::noise}, {600, 375, 256, Case::Pattern::runs},
  };
  std::mt19937 random(23);
  for (const auto& c : cases) {
    test::TemporaryDirectory folder;
    const auto path = folder / "frames.gif";
    std::vector<std::vector<RGB>> palettes;
    std::vector<std::vector<std::uint8_t>> frames;
    {
      Descriptor file(path);
      GIFWriter writer(file.value, c.width, c.height, true);
      for (int frame = 0; frame < 3; ++frame) {
        std::vector<RGB> palette(c.paletteSize);
        for (std::size_t i = 0; i < palette.size(); ++i)
          palette[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                        static_cast<std::uint8_t>((i * 37 + frame * 11) % 256)};
        std::vector<std::uint8_t> indices(static_cast<std::size_t>(c.width * c.height));
        for (std::size_t i = 0; i < indices.size(); ++i) {
          switch (c.pattern) {
            case Case::Pattern::noise: indices[i] = static_cast<std::uint8_t>(random() % c.paletteSize); break;
            case Case::Pattern::runs: indices[i] = static_cast<std::uint8_t>((i / 97 + frame) % c.paletteSize); break;
            case Case::Pattern::single: indices[i] = 0; break;
          }
        }
        writer.addFrame(indices, palette, 4 + frame);
        palettes.push_back(std::move(palette));
        frames.push_back(std::move(indices));
      }
      writer.finish();
    }
    const auto decoded = test::GIFFrames::read(path, 3);
    ASSERT_EQ(decoded.width, c.width);
    ASSERT_EQ(decoded.height, c.height);
    ASSERT_EQ(decoded.frames.size(), 3u);
    for (std::size_t frame = 0; frame < 3; ++frame) {
      EXPECT_EQ(decoded.frames[frame].delayMilliseconds, static_cast<int>(40 + 10 * frame));
      int mismatches = 0;
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
          const RGB expected = palettes[frame][frames[frame][static_cast<std::size_t>(y * c.width + x)]];
          const auto actual = decoded.colour(frame, x, y);
          if (actual != std::array<int, 3>{expected.red, expected.green, expected.blue}) ++mismatches;
        }
      EXPECT_EQ(mismatches, 0) << c.width << "x" << c.height << " palette " << c.paletteSize
                               << " frame " << frame;
    }
  }
}

// A frame that draws a region leaves the rest of the screen as the frames before it drew it,
// and an unchanged frame changes no pixel, as an independent reader composes them.
TEST(GIFWriter, RegionsAndUnchangedFramesKeepWhatIsOutsideThem) {
  test::TemporaryDirectory folder;
  const auto path = folder / "regions.gif";
  const std::vector<RGB> first = {{10, 20, 30}};
  const std::vector<RGB> second = {{200, 0, 0}, {0, 200, 0}, {0, 0, 200}};
  {
    Descriptor file(path);
    GIFWriter writer(file.value, 8, 6, true);
    writer.addFrame(std::vector<std::uint8_t>(48, 0), first, 5);
    std::vector<std::uint8_t> region(3 * 2);
    for (std::size_t i = 0; i < region.size(); ++i) region[i] = static_cast<std::uint8_t>(i % 3);
    writer.addFrame(region, second, 6, {.x = 4, .y = 3, .width = 3, .height = 2});
    writer.addUnchangedFrame(7);
    EXPECT_THROW(writer.addFrame(region, second, 6, {.x = 6, .y = 3, .width = 3, .height = 2}),
                 std::invalid_argument);
    writer.finish();
  }
  const auto decoded = test::GIFFrames::read(path, 3);
  ASSERT_EQ(decoded.frames.size(), 3u);
  for (std::size_t frame = 1; frame < 3; ++frame) {
    EXPECT_EQ(decoded.frames[frame].delayMilliseconds, static_cast<int>(50 + 10 * frame));
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x) {
        const bool inside = x >= 4 && x < 7 && y >= 3 && y < 5;
        const RGB expected = inside ? second[static_cast<std::size_t>(((y - 3) * 3 + (x - 4)) % 3)] : first[0];
        EXPECT_EQ(decoded.colour(frame, x, y),
                  (std::array<int, 3>{expected.red, expected.green, expected.blue}))
            << "frame " << frame << " at " << x << "," << y;
      }
  }
}

TEST(GIFWriter, LoopsForEverOnlyWhenAsked) {
  for (const bool loop : {true, false}) {
    test::TemporaryDirectory folder;
    const auto path = folder / "loop.gif";
    {
      Descriptor file(path);
      GIFWriter writer(file.value, 4, 4, loop);
      const std::vector<RGB> palette = {{0, 0, 0}, {255, 255, 255}};
      const std::vector<std::uint8_t> indices(16, 1);
      writer.addFrame(indices, palette, 10);
      writer.addFrame(indices, palette, 10);
      writer.finish();
    }
    const auto info = test::runProgram({"/usr/bin/gifsicle", "--info", path.string()});
    ASSERT_TRUE(info.exitedWithZero) << info.standardError;
    EXPECT_EQ(info.standardOutput.find("loop forever") != std::string::npos, loop)
        << info.standardOutput;
    EXPECT_EQ(info.standardOutput.find("loop count") != std::string::npos, false);
  }
}

TEST(GIFWriter, RefusesFramesThatDoNotFit) {
  test::TemporaryDirectory folder;
  Descriptor file(folder / "refused.gif");
  GIFWriter writer(file.value, 2, 2, false);
  const std::vector<RGB> two = {{0, 0, 0}, {1, 1, 1}};
  struct Case {
    const char* name;
    std::vector<std::uint8_t> indices;
    std::vector<RGB> palette;
    int delay;
  };
  const Case cases[] = {
      {"too few indices", {0, 0, 0}, two, 10},
      {"an index beyond the palette", {0, 1, 2, 0}, two, 10},
      {"no palette", {0, 0, 0, 0}, {}, 10},
      {"a palette of 257", {0, 0, 0, 0}, std::vector<RGB>(257), 10},
      {"a negative delay", {0, 0, 0, 0}, two, -1},
  };
  for (const auto& c : cases)
    EXPECT_THROW(writer.addFrame(c.indices, c.palette, c.delay), std::invalid_argument) << c.name;
}

TEST(GIFWriter, AWriteThatFailsThrows) {
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  EXPECT_THROW(GIFWriter(full, 2, 2, true), std::system_error);
  ::close(full);
}

}  // namespace
}  // namespace kvn
