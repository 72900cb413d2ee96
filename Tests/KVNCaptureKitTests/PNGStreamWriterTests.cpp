// The streaming, parallel PNG writer: its files are read back by libpng (and pngcheck, when
// installed) as independent readers, against the pixels handed in and against a plain encode of
// one block on one thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include <pthread.h>
#include <time.h>

#include "KVNCaptureKit/Images/CaptureImageEncoder.hpp"
#include "KVNCaptureKit/Images/PNGStreamWriter.hpp"
#include "Support/PNGCheck.hpp"
#include "Support/StoredPNGReader.hpp"

namespace kvn {
namespace {

using Bytes = std::vector<std::uint8_t>;
using PixelFormat = PNGStreamWriter::PixelFormat;
using Settings = PNGStreamWriter::Settings;
using Clock = std::chrono::steady_clock;

// The writer's settings as the capture encoder uses them, with a thread count and block size.
Settings settingsWith(int threadCount,
                      std::size_t blockBytes = PNGStreamWriter::defaultBlockBytes) {
  Settings settings = CaptureImageEncoder::losslessSettings;
  settings.threadCount = threadCount;
  settings.blockBytes = blockBytes;
  return settings;
}

// One block on one thread: the plain encode the others are compared with.
const Settings plain = settingsWith(1, SIZE_MAX);

std::uint32_t nextRandom(std::uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

// A page of bands that repeat down the image: a horizontal gradient, a vertical one, noise,
// a flat area with a few hard edges, and thin text-like strokes. Alpha varies unless `opaque`.
Bitmap variedImage(std::int64_t width, std::int64_t height, bool opaque) {
  Bitmap image = *Bitmap::make(width, height, INT64_MAX);
  std::uint32_t random = 12345;
  for (std::int64_t y = 0; y < height; ++y) {
    std::uint8_t* row = image.row(y);
    const std::int64_t band = (y / 97) % 5;
    for (std::int64_t x = 0; x < width; ++x) {
      std::uint8_t* p = row + 4 * x;
      switch (band) {
        case 0:
          p[0] = static_cast<std::uint8_t>(x * 255 / std::max<std::int64_t>(1, width - 1));
          p[1] = static_cast<std::uint8_t>(128 + y % 64);
          p[2] = static_cast<std::uint8_t>(255 - p[0]);
          break;
        case 1:
          p[0] = p[1] = static_cast<std::uint8_t>(y % 256);
          p[2] = static_cast<std::uint8_t>(y % 97 * 2);
          break;
        case 2: {
          const std::uint32_t noise = nextRandom(random);
          p[0] = static_cast<std::uint8_t>(noise);
          p[1] = static_cast<std::uint8_t>(noise >> 8);
          p[2] = static_cast<std::uint8_t>(noise >> 16);
          break;
        }
        case 3:
          p[0] = x % 300 < 150 ? 250 : 20;
          p[1] = 250;
          p[2] = x % 300 < 150 ? 250 : 120;
          break;
        default: {
          const bool ink = (x * 7 + y * 3) % 11 < 3 && y % 16 < 10;
          p[0] = p[1] = p[2] = ink ? 30 : 255;
          break;
        }
      }
      p[3] = opaque ? 255 : static_cast<std::uint8_t>(x * 31 + y * 17);
    }
  }
  return image;
}

// Writes the image's rows in bands of the given sizes, taken in turn and repeated.
std::optional<Bytes> writeInBands(const Bitmap& image, PixelFormat format, const Settings& settings,
                                  const std::vector<std::int64_t>& bands,
                                  std::stop_token stopToken = {}) {
  PNGStreamWriter writer({.width = image.width(), .pixelFormat = format}, settings, stopToken);
  std::size_t next = 0;
  for (std::int64_t row = 0; row < image.height();) {
    const std::int64_t count = std::min(bands[next++ % bands.size()], image.height() - row);
    if (!writer.appendRows(image, row, count)) return std::nullopt;
    row += count;
  }
  return writer.finish();
}

// The samples a file of this image holds: RGB for the opaque layout, else RGBA.
Bytes expectedSamples(const Bitmap& image, PixelFormat format) {
  if (format == PixelFormat::rgba) return Bytes(image.data(), image.data() + image.byteCount());
  Bytes samples;
  samples.reserve(image.byteCount() / 4 * 3);
  for (std::size_t i = 0; i < image.byteCount(); i += 4) {
    samples.insert(samples.end(), image.data() + i, image.data() + i + 3);
  }
  return samples;
}

// The lengths of the file's IDAT chunks, in order.
std::vector<std::uint32_t> idatLengths(const Bytes& file) {
  std::vector<std::uint32_t> lengths;
  for (std::size_t at = 8; at + 8 <= file.size();) {
    const std::uint32_t length = std::uint32_t(file[at]) << 24 | std::uint32_t(file[at + 1]) << 16 |
                                 std::uint32_t(file[at + 2]) << 8 | file[at + 3];
    if (std::string_view(reinterpret_cast<const char*>(&file[at + 4]), 4) == "IDAT") {
      lengths.push_back(length);
    }
    at += 12 + std::size_t(length);
  }
  return lengths;
}

int threadsOfThisProcess() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/self/task")) {
    ++count;
  }
  return count;
}

// The number of threads once those already joined have left /proc, which the kernel does
// shortly after a join returns; at most 20 seconds are waited for `limit` to be reached.
int threadsOnceSettled(int limit) {
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  int count = threadsOfThisProcess();
  while (count > limit && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    count = threadsOfThisProcess();
  }
  return count;
}

// The CPU time `clock` (a thread's CPU-time clock) has counted.
std::chrono::nanoseconds cpuTime(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

TEST(PNGStreamWriter, ParallelAndStreamedFilesDecodeToThePixelsOfThePlainEncode) {
  struct Case {
    const char* name;
    std::int64_t width, height;
    bool opaque;
    std::size_t blockBytes;
  };
  const Case cases[] = {
      {"capture-like page", 1280, 30000, true, PNGStreamWriter::defaultBlockBytes},
      {"with transparency", 1280, 1500, false, PNGStreamWriter::defaultBlockBytes},
      // Blocks far shorter than the 32 KiB dictionary, which then spans many blocks.
      {"one pixel wide", 1, 20000, true, 100},
      {"one pixel high", 5000, 1, false, PNGStreamWriter::defaultBlockBytes},
      {"one pixel", 1, 1, true, PNGStreamWriter::defaultBlockBytes},
      // Rows longer than the dictionary and than a block: one row a block.
      {"rows wider than a block", 9000, 40, false, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bitmap image = variedImage(c.width, c.height, c.opaque);
    const PixelFormat format = c.opaque ? PixelFormat::opaqueRGBA : PixelFormat::rgba;
    const auto single = writeInBands(image, format, plain, {c.height});
    const auto parallel = writeInBands(image, format, settingsWith(0, c.blockBytes), {c.height});
    ASSERT_TRUE(single && parallel);

    // The bytes depend only on the rows and the block size, not on threads or bands.
    EXPECT_EQ(writeInBands(image, format, settingsWith(0, c.blockBytes), {1, 7, 333, 64, 4099}),
              parallel);
    EXPECT_EQ(writeInBands(image, format, settingsWith(1, c.blockBytes), {c.height}), parallel);

    test::StoredPNG fromSingle, fromParallel;
    ASSERT_TRUE(test::readStoredPNG(*single, fromSingle));
    ASSERT_TRUE(test::readStoredPNG(*parallel, fromParallel));
    EXPECT_EQ(fromParallel.width, c.width);
    EXPECT_EQ(fromParallel.height, c.height);
    EXPECT_EQ(fromParallel.bitDepth, 8);
    EXPECT_EQ(fromParallel.colourType, c.opaque ? 2 : 6);
    EXPECT_EQ(fromParallel.interlace, 0);
    EXPECT_FALSE(fromParallel.hasTransparency);
    EXPECT_TRUE(fromParallel.samples == fromSingle.samples);
    EXPECT_TRUE(fromParallel.samples == expectedSamples(image, format));
    for (const auto length : idatLengths(*parallel)) {
      EXPECT_LE(length, PNGStreamWriter::idatChunkBytes);
    }
    test::expectPngcheckAccepts(*parallel);
  }
}

TEST(PNGStreamWriter, EveryFilterChoiceDecodesToThePixels) {
  const Bitmap image = variedImage(61, 700, false);
  using Choice = PNGRowFilter::Choice;
  for (const auto filters :
       {Choice::none, Choice::sub, Choice::up, Choice::average, Choice::paeth, Choice::adaptive}) {
    for (const auto format : {PixelFormat::rgba, PixelFormat::opaqueRGBA}) {
      SCOPED_TRACE(testing::Message() << "filter " << static_cast<int>(filters) << ", format "
                                      << static_cast<int>(format));
      Bitmap pixels = image;
      if (format == PixelFormat::opaqueRGBA) {
        for (std::size_t i = 3; i < pixels.byteCount(); i += 4) pixels.data()[i] = 0xFF;
      }
      Settings settings = settingsWith(0, 2000);
      settings.filters = filters;
      const auto file = writeInBands(pixels, format, settings, {pixels.height()});
      ASSERT_TRUE(file);
      test::StoredPNG stored;
      ASSERT_TRUE(test::readStoredPNG(*file, stored));
      EXPECT_TRUE(stored.samples == expectedSamples(pixels, format));
    }
  }
}

TEST(PNGStreamWriter, PaletteIndicesAreWrittenWithThePaletteAndItsTransparency) {
  struct Case {
    const char* name;
    std::vector<PNGStreamWriter::PaletteColour> palette;
    std::size_t transparencyEntries;  // 0: no tRNS chunk
  };
  const Case cases[] = {
      {"opaque palette", {{10, 20, 30}, {200, 100, 50}, {0, 0, 0}}, 0},
      // tRNS stops after the last entry that is not opaque.
      {"transparent entry", {{10, 20, 30}, {200, 100, 50, 0}, {1, 2, 3, 128}, {9, 9, 9}}, 3},
      {"one entry", {{7, 7, 7}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int64_t width = 37, height = 900;
    Bytes indices(width * height);
    std::uint32_t random = 99;
    for (std::size_t i = 0; i < indices.size(); ++i) {
      indices[i] = static_cast<std::uint8_t>((i / 50 % 3 == 0 ? nextRandom(random) : i / 200) %
                                             c.palette.size());
    }
    PNGStreamWriter writer(
        {.width = width, .pixelFormat = PixelFormat::paletteIndices, .palette = c.palette},
        settingsWith(0, 500), {});
    ASSERT_TRUE(writer.appendRows(indices.data(), 1, width));
    ASSERT_TRUE(writer.appendRows(indices.data() + width, height - 1, width));
    const auto file = writer.finish();
    ASSERT_TRUE(file);
    test::StoredPNG stored;
    ASSERT_TRUE(test::readStoredPNG(*file, stored));
    EXPECT_EQ(stored.colourType, 3);
    EXPECT_EQ(stored.bitDepth, 8);
    ASSERT_EQ(stored.palette.size(), c.palette.size());
    for (std::size_t i = 0; i < c.palette.size(); ++i) {
      EXPECT_EQ(stored.palette[i],
                (PNGQuantizer::RGB{c.palette[i].red, c.palette[i].green, c.palette[i].blue}));
    }
    EXPECT_EQ(stored.hasTransparency, c.transparencyEntries > 0);
    EXPECT_TRUE(stored.samples == indices);
    test::expectPngcheckAccepts(*file);
  }
}

TEST(PNGStreamWriter, RowsOrSetupsThatDoNotFitTheFormatGiveNoFile) {
  const Bitmap opaque = variedImage(40, 300, true);
  Bitmap oneTranslucentPixel = opaque;
  oneTranslucentPixel.row(250)[4 * 39 + 3] = 254;
  const Bytes indices(40 * 3, 2);
  using Colour = PNGStreamWriter::PaletteColour;
  struct Case {
    const char* name;
    PNGStreamWriter::ImageFormat format;
    int level;
    std::function<bool(PNGStreamWriter&)> feed;  // false: a call failed, as it should
  };
  const auto bitmapRows = [](const Bitmap& bitmap) {
    return [&bitmap](PNGStreamWriter& writer) {
      return writer.appendRows(bitmap, 0, 200) && writer.appendRows(bitmap, 200, 100);
    };
  };
  const auto indexRows = [&indices](PNGStreamWriter& writer) {
    return writer.appendRows(indices.data(), 3, 40);
  };
  const Case cases[] = {
      {"a pixel that is not opaque",
       {40, PixelFormat::opaqueRGBA},
       4,
       bitmapRows(oneTranslucentPixel)},
      {"an index past the palette",
       {40, PixelFormat::paletteIndices, {Colour{}, Colour{}}},
       4,
       indexRows},
      {"an empty palette", {40, PixelFormat::paletteIndices, {}}, 4, indexRows},
      {"a palette of 257",
       {40, PixelFormat::paletteIndices, std::vector<Colour>(257)},
       4,
       indexRows},
      {"a bitmap of another width", {41, PixelFormat::rgba}, 4, bitmapRows(opaque)},
      {"rows of a bitmap past its end",
       {40, PixelFormat::rgba},
       4,
       [&opaque](PNGStreamWriter& writer) { return writer.appendRows(opaque, 250, 51); }},
      {"a width of 0", {0, PixelFormat::rgba}, 4, bitmapRows(opaque)},
      {"zlib level 10", {40, PixelFormat::rgba}, 10, bitmapRows(opaque)},
      {"no rows", {40, PixelFormat::rgba}, 4, [](PNGStreamWriter&) { return false; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Settings settings = settingsWith(0, 1000);
    settings.compressionLevel = c.level;
    PNGStreamWriter writer(c.format, settings, {});
    EXPECT_FALSE(c.feed(writer));
    EXPECT_EQ(writer.finish(), std::nullopt);
    // A failed writer stays failed.
    EXPECT_FALSE(writer.appendRows(opaque, 0, 1));
  }

  // A finished writer is spent.
  PNGStreamWriter writer({40, PixelFormat::opaqueRGBA}, settingsWith(0), {});
  ASSERT_TRUE(writer.appendRows(opaque, 0, 300));
  ASSERT_TRUE(writer.finish());
  EXPECT_FALSE(writer.appendRows(opaque, 0, 1));
  EXPECT_EQ(writer.finish(), std::nullopt);
}

TEST(PNGStreamWriter, CancellingMidEncodeGivesNothingPromptlyAndLeavesNoThread) {
  const Bitmap page = variedImage(1280, 30000, true);
  const int threadsBefore = threadsOfThisProcess();
  struct Case {
    const char* name;
    int threadCount;
    std::size_t blockBytes;
    // None: stopped on this thread after half the rows. Otherwise stopped from another thread
    // once `finish` has spent this much CPU time on its own thread, which it does only while it
    // compresses, far less than the whole encoding takes.
    std::optional<std::chrono::milliseconds> stopAfterFinishCPU;
  };
  using std::chrono::milliseconds;
  const Case cases[] = {
      // Blocks in flight on the workers when the stop comes.
      {"while rows are handed over", 0, PNGStreamWriter::defaultBlockBytes, std::nullopt},
      // One block compressed by `finish` on this thread, for seconds; stopped once filtering
      // and compression are under way, so the stop must be noticed inside the block.
      {"inside one large block", 1, SIZE_MAX, milliseconds(50)},
      // Blocks so large that the whole page is still in flight when `finish` starts, each
      // taking a few hundred milliseconds; stopped while `finish` compresses the last one.
      {"on the workers during finish", 0, 16 * 1024 * 1024, milliseconds(20)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::stop_source stop;
    {
      PNGStreamWriter writer({.width = 1280, .pixelFormat = PixelFormat::opaqueRGBA},
                             settingsWith(c.threadCount, c.blockBytes), stop.get_token());
      std::optional<Bytes> result;
      if (c.stopAfterFinishCPU) {
        ASSERT_TRUE(writer.appendRows(page, 0, page.height()));
        clockid_t finishingThread{};
        ASSERT_EQ(pthread_getcpuclockid(pthread_self(), &finishingThread), 0);
        const auto before = cpuTime(finishingThread);
        std::jthread stopper([&] {
          while (cpuTime(finishingThread) - before < *c.stopAfterFinishCPU) {
            std::this_thread::sleep_for(milliseconds(1));
          }
          stop.request_stop();
        });
        result = writer.finish();
      } else {
        ASSERT_TRUE(writer.appendRows(page, 0, page.height() / 2));
        stop.request_stop();
        EXPECT_FALSE(writer.appendRows(page, page.height() / 2, 1));
        result = writer.finish();
      }
      EXPECT_EQ(result, std::nullopt);
    }
    EXPECT_LE(threadsOnceSettled(threadsBefore), threadsBefore);
  }

  // A writer dropped with blocks in flight, never finished, takes its threads with it.
  auto dropped = std::make_unique<PNGStreamWriter>(
      PNGStreamWriter::ImageFormat{.width = 1280, .pixelFormat = PixelFormat::opaqueRGBA},
      settingsWith(0, 16 * 1024 * 1024), std::stop_token());
  ASSERT_TRUE(dropped->appendRows(page, 0, page.height()));
  dropped.reset();
  EXPECT_LE(threadsOnceSettled(threadsBefore), threadsBefore);
}

}  // namespace
}  // namespace kvn
