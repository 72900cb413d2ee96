#include <glib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "KVNCaptureKit/Images/PNGQuantizer.hpp"
#include "Support/PNGCheck.hpp"
#include "Support/StoredPNGReader.hpp"

namespace kvn {
namespace {

using RGB = PNGQuantizer::RGB;
using Palette = PNGQuantizer::Palette;
using Quality = PNGQuantizer::Quality;

TEST(PNGQuantizerQuality, RawTextsRoundTripAndOnlyExactTextsAreKnown) {
  ASSERT_EQ(Quality::allCases.size(), 3u);
  EXPECT_EQ(Quality::allCases[0], Quality::high);
  EXPECT_EQ(Quality::allCases[1], Quality::standard);
  EXPECT_EQ(Quality::allCases[2], Quality::eco);

  struct Case {
    const char* text;
    std::optional<Quality> expected;
  };
  const Case cases[] = {
      {"high", Quality::high},   {"standard", Quality::standard}, {"eco", Quality::eco},
      {"High", std::nullopt},    {" eco", std::nullopt},         {"", std::nullopt},
      {"lossless", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Quality::fromRawValue(c.text), c.expected);
    if (c.expected) {
      EXPECT_EQ(c.expected->rawValue(), c.text);
    }
  }
}

// ---- Helpers: bitmaps in, PNG files out, read back with libpng and zlib ----

struct RGBA {
  std::uint8_t r, g, b, a = 0xFF;
};

Bitmap makeBitmap(std::int64_t width, std::int64_t height,
                  const std::function<RGBA(std::int64_t, std::int64_t)>& pixel) {
  auto bitmap = Bitmap::make(width, height, std::int64_t{1} << 30);
  EXPECT_TRUE(bitmap.has_value());
  for (std::int64_t y = 0; y < height; ++y) {
    for (std::int64_t x = 0; x < width; ++x) {
      const RGBA p = pixel(x, y);
      std::uint8_t* out = bitmap->row(y) + x * 4;
      out[0] = p.r;
      out[1] = p.g;
      out[2] = p.b;
      out[3] = p.a;
    }
  }
  return std::move(*bitmap);
}

// A small deterministic generator, so that every run tests the same images.
std::uint32_t nextRandom(std::uint32_t& state) {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

// The pixels as libpng's simplified reader composes them, palette applied: RGB, 3 bytes each.
std::optional<std::vector<std::uint8_t>> decodeRGB(const std::vector<std::uint8_t>& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return std::nullopt;
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return std::nullopt;
  return pixels;
}

struct Chunk {
  std::string type;
  std::vector<std::uint8_t> data;
};

std::uint32_t bigEndian(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The chunks of a PNG file, each CRC checked with zlib's own CRC-32; fails the test on a bad
// signature, a truncated chunk, a wrong CRC or bytes after IEND.
std::vector<Chunk> chunksOf(const std::vector<std::uint8_t>& file) {
  const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<Chunk> chunks;
  if (file.size() < 8 || std::memcmp(file.data(), signature, 8) != 0) {
    ADD_FAILURE() << "no PNG signature";
    return chunks;
  }
  std::size_t offset = 8;
  while (offset < file.size()) {
    if (file.size() - offset < 12) {
      ADD_FAILURE() << "truncated chunk at " << offset;
      return chunks;
    }
    const std::uint32_t length = bigEndian(file.data() + offset);
    if (file.size() - offset - 12 < length) {
      ADD_FAILURE() << "chunk longer than the file at " << offset;
      return chunks;
    }
    const std::uint8_t* typeAndData = file.data() + offset + 4;
    const std::uint32_t storedCRC = bigEndian(typeAndData + 4 + length);
    EXPECT_EQ(storedCRC, ::crc32(0, typeAndData, 4 + length)) << "chunk at " << offset;
    chunks.push_back({std::string(typeAndData, typeAndData + 4),
                      std::vector<std::uint8_t>(typeAndData + 4, typeAndData + 4 + length)});
    offset += 12 + length;
    if (chunks.back().type == "IEND") break;
  }
  EXPECT_EQ(offset, file.size()) << "bytes after IEND";
  return chunks;
}

// The raw image data an indexed PNG of these indices holds: filter byte 0 before every row.
std::vector<std::uint8_t> rawImageData(const std::vector<std::uint8_t>& indices,
                                       std::int64_t width, std::int64_t height) {
  std::vector<std::uint8_t> raw;
  for (std::int64_t y = 0; y < height; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), indices.begin() + y * width, indices.begin() + (y + 1) * width);
  }
  return raw;
}

// ---- The indexed PNG writer ----

TEST(PNGQuantizerWriter, LibpngReadsBackTheWrittenIndicesAndPalette) {
  struct Case {
    std::int64_t width;
    std::int64_t height;
    std::size_t paletteSize;
  };
  const Case cases[] = {
      {1, 1, 1},      // The smallest image and palette.
      {3, 2, 2},      // A palette of two still says bit depth 8.
      {13, 7, 100},   // A width that is a multiple of nothing in particular.
      {257, 3, 256},  // Every index value; rows longer than 256 bytes.
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", " << c.paletteSize);
    std::uint32_t state = 12345;
    Palette palette;
    for (std::size_t i = 0; i < c.paletteSize; ++i) {
      palette.push_back({static_cast<std::uint8_t>(nextRandom(state)),
                         static_cast<std::uint8_t>(nextRandom(state)),
                         static_cast<std::uint8_t>(nextRandom(state))});
    }
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(c.width * c.height));
    for (std::size_t i = 0; i < indices.size(); ++i) {
      indices[i] = static_cast<std::uint8_t>(i < c.paletteSize ? i : nextRandom(state) % c.paletteSize);
    }

    const auto file = PNGQuantizer::encodeIndexedPNG(indices, c.width, c.height, palette);
    ASSERT_TRUE(file.has_value());

    test::StoredPNG decoded;
    ASSERT_TRUE(test::readStoredPNG(*file, decoded));
    EXPECT_EQ(decoded.width, c.width);
    EXPECT_EQ(decoded.height, c.height);
    EXPECT_EQ(decoded.bitDepth, 8);
    EXPECT_EQ(decoded.colourType, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(decoded.interlace, PNG_INTERLACE_NONE);
    EXPECT_FALSE(decoded.hasTransparency);
    EXPECT_EQ(decoded.palette, palette);
    EXPECT_EQ(decoded.samples, indices);

    const auto rgb = decodeRGB(*file);
    ASSERT_TRUE(rgb.has_value());
    for (std::size_t i = 0; i < indices.size(); ++i) {
      const RGB& expected = palette[indices[i]];
      ASSERT_EQ((RGB{(*rgb)[3 * i], (*rgb)[3 * i + 1], (*rgb)[3 * i + 2]}), expected) << i;
    }

    const auto chunks = chunksOf(*file);
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(chunks[0].type, "IHDR");
    EXPECT_EQ(chunks[0].data.size(), 13u);
    EXPECT_EQ(chunks[1].type, "PLTE");
    EXPECT_EQ(chunks[1].data.size(), 3 * c.paletteSize);
    EXPECT_EQ(chunks[2].type, "IDAT");
    EXPECT_EQ(chunks[3].type, "IEND");
    EXPECT_TRUE(chunks[3].data.empty());

    // The zlib stream: the fixed header, and the Adler-32 of the raw rows, filter bytes included.
    const auto& idat = chunks[2].data;
    ASSERT_GE(idat.size(), 6u);
    EXPECT_EQ(idat[0], 0x78);
    EXPECT_EQ(idat[1], 0x5E);
    const auto raw = rawImageData(indices, c.width, c.height);
    EXPECT_EQ(bigEndian(idat.data() + idat.size() - 4), ::adler32(1, raw.data(), raw.size()));
    std::vector<std::uint8_t> inflated(raw.size());
    uLongf inflatedSize = inflated.size();
    ASSERT_EQ(uncompress(inflated.data(), &inflatedSize, idat.data(), idat.size()), Z_OK);
    EXPECT_EQ(inflated, raw) << "every row is filter type None";
  }
}

TEST(PNGQuantizerWriter, PngcheckAcceptsTheFile) {
  const Palette palette{{0, 0, 0}, {255, 128, 7}, {10, 20, 30}};
  std::vector<std::uint8_t> indices(31 * 9);
  for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<std::uint8_t>(i % 3);
  const auto file = PNGQuantizer::encodeIndexedPNG(indices, 31, 9, palette);
  ASSERT_TRUE(file.has_value());
  test::expectPngcheckAccepts(*file, "writer.png");
}

TEST(PNGQuantizerWriter, RefusesMismatchedInputAndCancellation) {
  const Palette one{{1, 2, 3}};
  const Palette tooLarge(257, RGB{1, 2, 3});
  const std::vector<std::uint8_t> twelve(12, 0);
  const std::vector<std::uint8_t> eleven(11, 0);
  const std::vector<std::uint8_t> thirteen(13, 0);
  const PNGQuantizer::CancellationCheck never;
  const PNGQuantizer::CancellationCheck always = [] { return true; };
  struct Case {
    const char* name;
    const std::vector<std::uint8_t>& indices;
    std::int64_t width;
    std::int64_t height;
    const Palette& palette;
    const PNGQuantizer::CancellationCheck& isCancelled;
    bool written;
  };
  const Case cases[] = {
      {"matching", twelve, 4, 3, one, never, true},
      {"one index short", eleven, 4, 3, one, never, false},
      {"one index too many", thirteen, 4, 3, one, never, false},
      {"257 colours", twelve, 4, 3, tooLarge, never, false},
      {"no colours", twelve, 4, 3, Palette{}, never, false},
      {"no width", twelve, 0, 3, one, never, false},
      {"negative height", twelve, 4, -3, one, never, false},
      {"cancelled", twelve, 4, 3, one, always, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PNGQuantizer::encodeIndexedPNG(c.indices, c.width, c.height, c.palette, c.isCancelled)
                  .has_value(),
              c.written);
  }
}

TEST(PNGQuantizerWriter, StreamsCompressedInBlocksInflateToTheirInput) {
  // Long inputs are compressed in blocks on several threads; the blocks must join into one
  // zlib stream. Lengths around the block size and several blocks long, of runs (long matches
  // that reach back across a block's start) mixed with noise.
  const std::size_t block = 128 * 1024;
  const std::size_t lengths[] = {0, 1, block - 1, block, block + 1, 3 * block + 77, 2'000'000};
  for (const std::size_t length : lengths) {
    SCOPED_TRACE(length);
    std::uint32_t state = 5;
    std::vector<std::uint8_t> input(length);
    for (std::size_t i = 0; i < length; ++i) {
      input[i] = (i / 4096) % 2 ? static_cast<std::uint8_t>(nextRandom(state) % 7)
                                : static_cast<std::uint8_t>(i / 4096);
    }
    const auto stream = PNGQuantizer::zlibCompress(input);
    ASSERT_TRUE(stream.has_value());
    ASSERT_GE(stream->size(), 6u);
    EXPECT_EQ((*stream)[0], 0x78);
    EXPECT_EQ((*stream)[1], 0x5E);
    EXPECT_EQ(bigEndian(stream->data() + stream->size() - 4), ::adler32(1, input.data(), input.size()));
    std::vector<std::uint8_t> inflated(length + 1);
    uLongf inflatedSize = inflated.size();
    ASSERT_EQ(uncompress(inflated.data(), &inflatedSize, stream->data(), stream->size()), Z_OK);
    inflated.resize(inflatedSize);
    EXPECT_TRUE(inflated == input);
  }
}

TEST(PNGQuantizerWriter, ChecksumsAgreeWithZlib) {
  // Lengths around zlib's 5552-byte block of Adler-32, with all-ones bytes as the worst case
  // for the running sums, and random bytes.
  const std::size_t lengths[] = {0, 1, 5551, 5552, 5553, 200'000};
  for (const std::size_t length : lengths) {
    SCOPED_TRACE(length);
    std::uint32_t state = 99;
    std::vector<std::uint8_t> random(length);
    for (auto& byte : random) byte = static_cast<std::uint8_t>(nextRandom(state));
    const std::vector<std::uint8_t> ones(length, 0xFF);
    const std::vector<std::uint8_t>* inputs[] = {&random, &ones};
    for (const auto* bytes : inputs) {
      EXPECT_EQ(PNGQuantizer::adler32(*bytes), ::adler32(1, bytes->data(), bytes->size()));
      EXPECT_EQ(PNGQuantizer::crc32(*bytes), ::crc32(0, bytes->data(), bytes->size()));
    }
  }
  // The check value of the PNG CRC-32 on "123456789".
  const std::string check = "123456789";
  EXPECT_EQ(PNGQuantizer::crc32({reinterpret_cast<const std::uint8_t*>(check.data()), check.size()}),
            0xCBF43926u);
}

// ---- The steps of the quantizer ----

TEST(PNGQuantizerSteps, SamplingTakesEveryPixelUpToTwiceTheBudget) {
  struct Case {
    std::int64_t pixelCount;
    std::size_t sampleCount;
    std::int64_t step;
  };
  const Case cases[] = {
      {1, 1, 1},
      {239'999, 239'999, 1},
      {240'000, 120'000, 2},
      {360'001, 120'001, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pixelCount);
    // Pixel p holds p in its three colour bytes, so that each sample tells which pixel it is.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(c.pixelCount) * 4);
    for (std::int64_t p = 0; p < c.pixelCount; ++p) {
      pixels[p * 4] = static_cast<std::uint8_t>(p >> 16);
      pixels[p * 4 + 1] = static_cast<std::uint8_t>(p >> 8);
      pixels[p * 4 + 2] = static_cast<std::uint8_t>(p);
    }
    const PNGQuantizer::RGBABuffer rgba(pixels.data(), c.pixelCount, 1);
    const auto samples = PNGQuantizer::samplePixels(rgba, c.pixelCount);
    ASSERT_EQ(samples.size(), c.sampleCount);
    for (std::size_t i = 0; i < samples.size(); i += 997) {
      const std::int64_t pixel = samples[i].red << 16 | samples[i].green << 8 | samples[i].blue;
      ASSERT_EQ(pixel, static_cast<std::int64_t>(i) * c.step);
    }
  }
}

TEST(PNGQuantizerSteps, MedianCutSplitsAlongTheWidestChannelAndTheEarliestWidestBox) {
  // The palette lists the boxes in list order, which shows how each split was made: the lower
  // half of a sorted box keeps its place and the upper half goes to the end of the list.
  const RGB a{0, 0, 0}, b{0, 10, 0}, c{200, 0, 0}, d{200, 10, 0}, dWide{200, 20, 0};
  struct Case {
    const char* name;
    std::vector<RGB> samples;
    Palette expected;
  };
  const Case cases[] = {
      // Red and green ranges 60, blue 30: red wins, so A (red 0) comes first.
      {"red ties green", {{60, 0, 0}, {0, 60, 30}}, {{0, 60, 30}, {60, 0, 0}}},
      // Green and blue 60, red 10: green wins, so the sample with green 0 comes first.
      {"green ties blue", {{10, 60, 0}, {0, 0, 60}}, {{0, 0, 60}, {10, 60, 0}}},
      {"blue widest", {{0, 0, 50}, {5, 5, 0}}, {{5, 5, 0}, {0, 0, 50}}},
      // After the red split, boxes {a, b} and {c, d} both have range 10: the earlier one is
      // split first, so b is appended before d.
      {"tie goes to the earlier box", {a, b, c, d}, {a, c, b, d}},
      {"a strictly wider later box goes first", {a, b, c, dWide}, {a, c, dWide, b}},
      // Five samples split into the first two (kept in place) and the last three (appended);
      // both halves are then single colours and the cut stops.
      {"five samples split two and three",
       {{100, 0, 0}, {0, 0, 0}, {100, 0, 0}, {0, 0, 0}, {100, 0, 0}},
       {{0, 0, 0}, {100, 0, 0}}},
      {"one colour", {{7, 8, 9}, {7, 8, 9}, {7, 8, 9}}, {{7, 8, 9}}},
      {"no samples", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PNGQuantizer::medianCut(c.samples), c.expected);
  }
}

TEST(PNGQuantizerSteps, MedianCutStopsAt256BoxesAndAveragesRoundingDown) {
  // 257 distinct colours, each a neighbour of the next by one step of one channel: the cut
  // stops at 256 boxes, so exactly one box holds two neighbours, and its mean (half a step
  // above the lower one) rounds down to the lower neighbour.
  std::vector<RGB> samples;
  for (int red = 0; red < 256; ++red) samples.push_back({static_cast<std::uint8_t>(red), 0, 0});
  samples.push_back({255, 1, 0});
  const Palette palette = PNGQuantizer::medianCut(samples);
  ASSERT_EQ(palette.size(), 256u);
  std::vector<RGB> missing;
  for (const RGB& sample : samples) {
    if (std::find(palette.begin(), palette.end(), sample) == palette.end()) missing.push_back(sample);
  }
  ASSERT_EQ(missing.size(), 1u);
  const RGB upper = missing.front();
  const RGB lower = upper.green == 1 ? RGB{255, 0, 0} : RGB{static_cast<std::uint8_t>(upper.red - 1), 0, 0};
  EXPECT_NE(std::find(palette.begin(), palette.end(), lower), palette.end());

  EXPECT_TRUE(PNGQuantizer::medianCut(samples, [] { return true; }).empty());
}

TEST(PNGQuantizerSteps, LookupsUseTheExactColourOrTheCellCentre) {
  // (7, 7, 7) is nearer to (9, 9, 9), but its cell's centre (4, 4, 4) is nearer to black.
  // (12, 12, 12) is both exact entries' neighbour: its cell centre (12, 12, 12) picks (9, 9, 9).
  // The duplicate (9, 9, 9) at index 2 wins over index 1 in the exact table.
  // (4, 4, 4)'s cell centre is equally far from (0, 0, 0) and (8, 8, 8): the lower index wins.
  const Palette palette{{0, 0, 0}, {9, 9, 9}, {9, 9, 9}, {8, 8, 8}};
  const auto nearest = PNGQuantizer::makeNearestLookup(palette);
  ASSERT_TRUE(nearest.has_value());
  ASSERT_EQ(nearest->size(), 32'768u);
  const auto exact = PNGQuantizer::makeExactPaletteLookup(palette);

  struct Case {
    RGB colour;
    std::uint8_t expected;
  };
  const Case cases[] = {
      {{7, 7, 7}, 0},    {{9, 9, 9}, 2},    {{8, 8, 8}, 3},   {{0, 0, 0}, 0},
      {{4, 4, 4}, 0},    {{12, 12, 12}, 1}, {{255, 255, 255}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.colour.red));
    EXPECT_EQ(PNGQuantizer::paletteIndex(c.colour.red, c.colour.green, c.colour.blue, exact, *nearest),
              c.expected);
  }

  EXPECT_FALSE(PNGQuantizer::makeNearestLookup(palette, [] { return true; }).has_value());
}

TEST(PNGQuantizerSteps, ExactTableHoldsAFullPalette) {
  // 256 colours, white last: every colour finds its own index, white included (its key and
  // index together fill 32 bits), and a colour beside one of them in the same cell finds none.
  Palette palette;
  for (int i = 0; i < 255; ++i) {
    palette.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 3), 7});
  }
  palette.push_back({255, 255, 255});
  const auto exact = PNGQuantizer::makeExactPaletteLookup(palette);
  EXPECT_EQ(exact.size(), 256u);
  for (std::size_t i = 0; i < palette.size(); ++i) {
    const RGB& c = palette[i];
    ASSERT_EQ(exact.find(PNGQuantizer::colourKey(c.red, c.green, c.blue)), static_cast<int>(i));
  }
  EXPECT_EQ(exact.find(PNGQuantizer::colourKey(255, 255, 254)), -1);
  EXPECT_EQ(exact.find(PNGQuantizer::colourKey(10, 30, 6)), -1);
}

TEST(PNGQuantizerSteps, MeanSquaredErrorAndTheQualityLimits) {
  // The first two samples map to the palette's only colour, grey 13, 3 away in each channel:
  // (9 + 9 + 9) / 3 = 9 each; the third is exact. The mean is 18 / 3 = 6.
  const Palette palette{{13, 13, 13}};
  const auto nearest = PNGQuantizer::makeNearestLookup(palette);
  const auto exact = PNGQuantizer::makeExactPaletteLookup(palette);
  const std::vector<RGB> samples{{10, 10, 10}, {16, 16, 16}, {13, 13, 13}};
  EXPECT_DOUBLE_EQ(*PNGQuantizer::meanSquaredError(samples, palette, *nearest, exact), 6.0);
  EXPECT_EQ(PNGQuantizer::meanSquaredError({}, palette, *nearest, exact),
            std::numeric_limits<double>::infinity());
  EXPECT_FALSE(PNGQuantizer::meanSquaredError(samples, palette, *nearest, exact, [] { return true; })
                   .has_value());

  struct Case {
    double error;
    Quality quality;
    bool accepted;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {40.0, Quality::high, true},          {40.5, Quality::high, false},
      {140.0, Quality::standard, true},     {140.001, Quality::standard, false},
      {400.0, Quality::eco, true},          {400.001, Quality::eco, false},
      {0.0, Quality::high, true},           {nan, Quality::eco, false},
      {infinity, Quality::eco, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.error << " " << c.quality.rawValue());
    EXPECT_EQ(PNGQuantizer::acceptsError(c.error, c.quality), c.accepted);
  }
}

TEST(PNGQuantizerSteps, DitheringDiffusesTruncatedErrorsRightAndDown) {
  const Palette blackAndWhite{{0, 0, 0}, {255, 255, 255}};
  const auto nearest = PNGQuantizer::makeNearestLookup(blackAndWhite);
  const auto exact = PNGQuantizer::makeExactPaletteLookup(blackAndWhite);
  struct Case {
    const char* name;
    std::int64_t width;
    std::int64_t height;
    std::vector<std::uint8_t> greys;
    std::vector<std::uint8_t> expected;
  };
  const Case cases[] = {
      // 101 → black, 7 × 101 = 707 to the right: 101 + 44 = 145 → white, 7 × (−110) = −770 to
      // the right: −770 / 16 truncates to −48, so 176 becomes 128 (cell centre 132 → white);
      // rounding down to −49 would give 127 (cell centre 124 → black).
      {"truncation toward zero", 3, 1, {101, 101, 176}, {0, 1, 1}},
      // 100 → black, 5 × 100 = 500 below: 100 + 31 = 131 → white.
      {"error goes down", 1, 2, {100, 100}, {0, 1}},
      {"exact colours carry no error", 2, 2, {255, 0, 0, 255}, {1, 0, 0, 1}},
      // 120 → black, 7 × 120 / 16 = 52 to the right: 250 + 52 clamps to 255, exact white with
      // no error, so 110 stays black (an unclamped 302 would pass 7 × 47 / 16 = 20 on and
      // make it 130, white).
      {"values clamp to 255", 3, 1, {120, 250, 110}, {0, 1, 0}},
      // Each row starts with only the errors its upper row passed down: a row's own leftovers
      // to the right must not reach the row after next (which would turn the last pixel white).
      {"rows start from fresh errors", 2, 3, {100, 100, 100, 100, 100, 100}, {0, 1, 0, 0, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> pixels;
    for (std::uint8_t grey : c.greys) pixels.insert(pixels.end(), {grey, grey, grey, 0});
    const PNGQuantizer::RGBABuffer rgba(pixels.data(), c.width, c.height);
    const auto indices =
        PNGQuantizer::ditheredIndices(rgba, c.width, c.height, blackAndWhite, *nearest, exact);
    ASSERT_TRUE(indices.has_value());
    EXPECT_EQ(*indices, c.expected);
  }
}

// ---- Whole runs ----

// Quantizes and reads the result back with libpng; fails the test when libpng disagrees with
// itself about the indices and the colours.
struct QuantizedImage {
  test::StoredPNG indexed;
  std::vector<std::uint8_t> rgb;
  std::vector<std::uint8_t> file;
};

std::optional<QuantizedImage> quantizeAndDecode(const Bitmap& bitmap, Quality quality) {
  auto file = PNGQuantizer::quantizedPNG(bitmap, quality);
  if (!file) return std::nullopt;
  QuantizedImage result;
  result.file = std::move(*file);
  EXPECT_TRUE(test::readStoredPNG(result.file, result.indexed));
  EXPECT_EQ(result.indexed.bitDepth, 8);
  EXPECT_EQ(result.indexed.colourType, PNG_COLOR_TYPE_PALETTE);
  EXPECT_FALSE(result.indexed.hasTransparency);
  EXPECT_EQ(result.indexed.width, bitmap.width());
  EXPECT_EQ(result.indexed.height, bitmap.height());
  auto rgb = decodeRGB(result.file);
  EXPECT_TRUE(rgb.has_value());
  if (rgb) result.rgb = std::move(*rgb);
  const auto chunks = chunksOf(result.file);
  std::vector<std::string> types;
  for (const auto& chunk : chunks) types.push_back(chunk.type);
  EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}));
  return result;
}

// The mean over all pixels of (dR² + dG² + dB²) / 3 between an opaque bitmap and decoded RGB.
double wholeImageError(const Bitmap& bitmap, const std::vector<std::uint8_t>& rgb) {
  double sum = 0;
  const std::int64_t count = bitmap.width() * bitmap.height();
  for (std::int64_t i = 0; i < count; ++i) {
    int squares = 0;
    for (int c = 0; c < 3; ++c) {
      const int d = bitmap.data()[i * 4 + c] - rgb[i * 3 + c];
      squares += d * d;
    }
    sum += squares / 3.0;
  }
  return sum / static_cast<double>(count);
}

TEST(PNGQuantizerRun, ImagesOfAtMost256ColoursComeBackExactly) {
  struct Case {
    const char* name;
    std::int64_t width;
    std::int64_t height;
    std::function<RGBA(std::int64_t, std::int64_t)> pixel;
    std::size_t paletteSize;
  };
  const Case cases[] = {
      {"1 x 1", 1, 1, [](auto, auto) { return RGBA{12, 34, 56}; }, 1},
      {"one colour, odd width", 17, 5, [](auto, auto) { return RGBA{200, 10, 90}; }, 1},
      {"256 colours, one pixel each", 16, 16,
       [](std::int64_t x, std::int64_t y) {
         return RGBA{static_cast<std::uint8_t>(x * 16 + y), static_cast<std::uint8_t>(255 - y * 9),
                     static_cast<std::uint8_t>(x * 7)};
       },
       256},
      {"exact white and black stripes", 9, 4,
       [](std::int64_t x, auto) { return x % 3 ? RGBA{255, 255, 255} : RGBA{0, 0, 0}; }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bitmap bitmap = makeBitmap(c.width, c.height, c.pixel);
    const auto quantized = quantizeAndDecode(bitmap, Quality::high);
    ASSERT_TRUE(quantized.has_value());
    if (c.paletteSize != 0) {
      EXPECT_EQ(quantized->indexed.palette.size(), c.paletteSize);
    }
    EXPECT_EQ(wholeImageError(bitmap, quantized->rgb), 0.0);
    test::expectPngcheckAccepts(quantized->file, "exact.png");
  }
}

TEST(PNGQuantizerRun, TwoColoursMapToTheirLastPaletteEntry) {
  // 24 samples of two colours split until each box holds one colour; boxes of the same colour
  // give the same entry more than once, and the exact table sends each colour to its last one.
  const RGBA red{220, 20, 20}, blue{20, 20, 220};
  const Bitmap bitmap = makeBitmap(6, 4, [&](std::int64_t x, std::int64_t y) {
    return (x + y) % 3 == 0 ? red : blue;
  });
  const auto quantized = quantizeAndDecode(bitmap, Quality::high);
  ASSERT_TRUE(quantized.has_value());
  const Palette& palette = quantized->indexed.palette;
  int lastRed = -1;
  int lastBlue = -1;
  for (std::size_t i = 0; i < palette.size(); ++i) {
    if (palette[i] == RGB{220, 20, 20}) {
      lastRed = static_cast<int>(i);
    } else if (palette[i] == RGB{20, 20, 220}) {
      lastBlue = static_cast<int>(i);
    } else {
      ADD_FAILURE() << "a colour that is in no box: entry " << i;
    }
  }
  for (std::int64_t y = 0; y < 4; ++y) {
    for (std::int64_t x = 0; x < 6; ++x) {
      EXPECT_EQ(quantized->indexed.samples[y * 6 + x], (x + y) % 3 == 0 ? lastRed : lastBlue);
    }
  }
}

TEST(PNGQuantizerRun, ManyColoursStayWithinTheErrorLimit) {
  // A smooth gradient with more than 256 colours and a width that is a multiple of nothing:
  // accepted at every quality, and its sampled, undithered error against the best palette
  // colour stays within the limit (the lookup can only be worse than the best colour).
  const Bitmap bitmap = makeBitmap(37, 29, [](std::int64_t x, std::int64_t y) {
    return RGBA{static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 8),
                static_cast<std::uint8_t>((x + y) * 3)};
  });
  for (const Quality quality : Quality::allCases) {
    SCOPED_TRACE(quality.rawValue());
    const auto quantized = quantizeAndDecode(bitmap, quality);
    ASSERT_TRUE(quantized.has_value());
    const Palette& palette = quantized->indexed.palette;
    EXPECT_EQ(palette.size(), 256u);
    double sum = 0;
    for (std::int64_t i = 0; i < bitmap.width() * bitmap.height(); ++i) {
      const std::uint8_t* p = bitmap.data() + i * 4;
      int best = std::numeric_limits<int>::max();
      for (const RGB& colour : palette) {
        const int dr = p[0] - colour.red, dg = p[1] - colour.green, db = p[2] - colour.blue;
        best = std::min(best, dr * dr + dg * dg + db * db);
      }
      sum += best / 3.0;
    }
    EXPECT_LE(sum / static_cast<double>(bitmap.width() * bitmap.height()),
              PNGQuantizer::errorLimit(quality));
    // Every written index names a palette entry.
    for (std::uint8_t index : quantized->indexed.samples) ASSERT_LT(index, palette.size());
  }
  const auto quantized = quantizeAndDecode(bitmap, Quality::standard);
  ASSERT_TRUE(quantized.has_value());
  test::expectPngcheckAccepts(quantized->file, "gradient.png");
}

TEST(PNGQuantizerRun, NoiseIsRefusedAtHighQualityAndAcceptedAtEco) {
  // Uniform noise leaves each of 256 boxes about 40 levels wide per channel, an error of well
  // over 40 but under 400.
  std::uint32_t state = 7;
  const Bitmap bitmap = makeBitmap(64, 64, [&](auto, auto) {
    const std::uint32_t v = nextRandom(state);
    return RGBA{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                static_cast<std::uint8_t>(v >> 16)};
  });
  EXPECT_FALSE(PNGQuantizer::quantizedPNG(bitmap, Quality::high).has_value());
  EXPECT_TRUE(PNGQuantizer::quantizedPNG(bitmap, Quality::eco).has_value());
}

TEST(PNGQuantizerRun, RefusesEmptyAndOversizedBitmaps) {
  EXPECT_FALSE(PNGQuantizer::quantizedPNG(Bitmap(), Quality::eco).has_value());

  struct Case {
    std::int64_t width;
    std::int64_t height;
    bool accepted;
  };
  const Case cases[] = {
      {10'000, 12'000, true},  {10'000, 12'001, false},
      {120'000'000, 1, true},  {1, 120'000'001, false},
      {0, 5, false},           {5, 0, false},
      {-1, -5, false},         {std::numeric_limits<std::int64_t>::max(), 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    EXPECT_EQ(PNGQuantizer::acceptsSize(c.width, c.height), c.accepted);
  }
}

TEST(PNGQuantizerRun, TransparencyIsFlattenedOntoBlack) {
  // Straight-alpha colours composited over black: (200, 100, 50) at alpha 128 becomes
  // (100, 50, 25); a fully transparent pixel becomes black.
  const Bitmap bitmap = makeBitmap(5, 3, [](std::int64_t x, auto) {
    return x < 3 ? RGBA{200, 100, 50, 128} : RGBA{90, 90, 90, 0};
  });
  const auto quantized = quantizeAndDecode(bitmap, Quality::high);
  ASSERT_TRUE(quantized.has_value());
  for (std::int64_t y = 0; y < 3; ++y) {
    for (std::int64_t x = 0; x < 5; ++x) {
      const std::uint8_t* p = quantized->rgb.data() + (y * 5 + x) * 3;
      const RGB expected = x < 3 ? RGB{100, 50, 25} : RGB{0, 0, 0};
      EXPECT_EQ((RGB{p[0], p[1], p[2]}), expected) << x << "," << y;
    }
  }
}

TEST(PNGQuantizerRun, EveryCancellationPointEndsTheRunWithoutResult) {
  // A four-colour image whose run is cheap: first count the polls of a whole run, then cancel
  // at each of them in turn.
  const Bitmap bitmap = makeBitmap(8, 6, [](std::int64_t x, std::int64_t y) {
    return RGBA{static_cast<std::uint8_t>(x % 2 * 200), static_cast<std::uint8_t>(y % 2 * 200), 50};
  });
  int polls = 0;
  ASSERT_TRUE(PNGQuantizer::quantizedPNG(bitmap, Quality::high, [&] {
                ++polls;
                return false;
              }).has_value());
  // Start, after rendering, the median cut, 32 planes, the error measurement, 6 rows and the
  // writer's three at least.
  EXPECT_GE(polls, 1 + 1 + 1 + 32 + 1 + 6 + 3);
  for (int cancelAt = 1; cancelAt <= polls; ++cancelAt) {
    SCOPED_TRACE(cancelAt);
    int count = 0;
    EXPECT_FALSE(PNGQuantizer::quantizedPNG(bitmap, Quality::high, [&] { return ++count >= cancelAt; })
                     .has_value());
  }
}

// ---- The indices the algorithm prescribes, whatever the implementation's speed-ups ----

// A page-like image in four bands: a two-way gradient, a photograph-like smooth field with
// grain, anti-aliased dark strokes on white (text), and flat blocks with borders. Rows in the
// last eighth are half transparent when `withTransparency` is set.
Bitmap pageLikeImage(std::int64_t width, std::int64_t height, bool withTransparency) {
  std::uint32_t state = 2024;
  return makeBitmap(width, height, [&](std::int64_t x, std::int64_t y) {
    const auto byte = [](double v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0)); };
    const double u = static_cast<double>(x) / static_cast<double>(width);
    const double v = static_cast<double>(y) / static_cast<double>(height);
    RGBA pixel{255, 255, 255};
    switch (std::min<std::int64_t>(3, y * 4 / height)) {
      case 0:
        pixel = {byte(30 + 200 * u), byte(60 + 150 * v), byte(220 - 120 * u * v)};
        break;
      case 1: {
        const double grain = static_cast<double>(nextRandom(state) % 25) - 12;
        const double field = 50 * std::sin(x / 37.0) * std::cos(y / 23.0);
        pixel = {byte(120 + field + grain), byte(100 + 0.5 * field - grain), byte(80 + 40 * u + grain)};
        break;
      }
      case 2: {
        // Strokes 2 pixels wide every 7 pixels, with a third pixel at partial coverage.
        const int phase = static_cast<int>((x + y / 9) % 7);
        const double coverage = phase < 2 ? 1.0 : phase == 2 ? 0.4 : 0.0;
        const bool line = (y / 12) % 2 == 0;
        pixel = line ? RGBA{byte(255 - 200 * coverage), byte(255 - 190 * coverage),
                            byte(255 - 170 * coverage)}
                     : RGBA{255, 255, 255};
        break;
      }
      default: {
        const bool border = x % 50 == 0 || y % 40 == 0;
        const std::uint8_t tone = static_cast<std::uint8_t>(40 * ((x / 50 + y / 40) % 6));
        pixel = border ? RGBA{209, 213, 219} : RGBA{tone, static_cast<std::uint8_t>(255 - tone), 200};
        break;
      }
    }
    if (withTransparency && y * 8 >= height * 7) pixel.a = static_cast<std::uint8_t>(x % 256);
    return pixel;
  });
}

// The run written out plainly as the algorithm reads: every pixel composited over black, a map
// of exact colours (a later index replacing an earlier one), a search of the whole palette from
// the centre of each colour's grid cell, and two rows of 64-bit errors, the current one cleared
// after every row. Returns the indices for `palette`.
std::vector<std::uint8_t> plainDitheredIndices(const Bitmap& bitmap, const Palette& palette) {
  const std::int64_t width = bitmap.width();
  std::map<std::uint32_t, std::uint8_t> exact;
  for (std::size_t i = 0; i < palette.size(); ++i) {
    exact[PNGQuantizer::colourKey(palette[i].red, palette[i].green, palette[i].blue)] =
        static_cast<std::uint8_t>(i);
  }
  std::vector<int> nearest(32'768, -1);
  const auto indexOf = [&](int r, int g, int b) {
    const auto found = exact.find(PNGQuantizer::colourKey(r, g, b));
    if (found != exact.end()) return found->second;
    int& known = nearest[PNGQuantizer::nearestCell(r, g, b)];
    if (known >= 0) return static_cast<std::uint8_t>(known);
    std::size_t best = 0;
    int bestDistance = std::numeric_limits<int>::max();
    for (std::size_t i = 0; i < palette.size(); ++i) {
      const int dr = (r & ~7) + 4 - palette[i].red;
      const int dg = (g & ~7) + 4 - palette[i].green;
      const int db = (b & ~7) + 4 - palette[i].blue;
      if (dr * dr + dg * dg + db * db < bestDistance) {
        best = i;
        bestDistance = dr * dr + dg * dg + db * db;
      }
    }
    known = static_cast<int>(best);
    return static_cast<std::uint8_t>(best);
  };
  std::vector<std::uint8_t> indices;
  std::vector<std::int64_t> current(static_cast<std::size_t>(width + 2) * 3, 0);
  std::vector<std::int64_t> next(current.size(), 0);
  for (std::int64_t y = 0; y < bitmap.height(); ++y) {
    for (std::int64_t x = 0; x < width; ++x) {
      const std::uint8_t* p = bitmap.row(y) + x * 4;
      int value[3];
      for (int c = 0; c < 3; ++c) {
        const int flattened = (p[c] * p[3] + 127) / 255;
        value[c] = static_cast<int>(
            std::clamp<std::int64_t>(flattened + current[(x + 1) * 3 + c] / 16, 0, 255));
      }
      const std::uint8_t index = indexOf(value[0], value[1], value[2]);
      indices.push_back(index);
      const int chosen[3] = {palette[index].red, palette[index].green, palette[index].blue};
      for (int c = 0; c < 3; ++c) {
        const std::int64_t e = value[c] - chosen[c];
        current[(x + 2) * 3 + c] += 7 * e;
        next[x * 3 + c] += 3 * e;
        next[(x + 1) * 3 + c] += 5 * e;
        next[(x + 2) * 3 + c] += e;
      }
    }
    std::fill(current.begin(), current.end(), 0);
    current.swap(next);
  }
  return indices;
}

// FNV-1a over bytes, to record a long result in one number.
std::uint64_t fingerprint(std::span<const std::uint8_t> bytes) {
  std::uint64_t hash = 0xCBF29CE484222325ull;
  for (std::uint8_t byte : bytes) hash = (hash ^ byte) * 0x100000001B3ull;
  return hash;
}

std::vector<std::uint8_t> paletteBytes(const Palette& palette) {
  std::vector<std::uint8_t> bytes;
  for (const RGB& colour : palette) bytes.insert(bytes.end(), {colour.red, colour.green, colour.blue});
  return bytes;
}

TEST(PNGQuantizerRun, WrittenIndicesAreThoseOfThePlainAlgorithm) {
  // Sizes around the sampling step (every pixel up to 239,999, then every second), a single
  // column and row, widths that are no multiple of anything, and pages taller than wide; with
  // and without transparency to flatten. The palette is the median cut of the prescribed
  // samples; the written indices are those of the plain dithering with that palette.
  struct Case {
    std::int64_t width;
    std::int64_t height;
    bool withTransparency;
  };
  const Case cases[] = {
      {1, 1, false},       {1, 700, false},     {700, 1, false},   {613, 391, false},
      {613, 391, true},    {480, 500, false},   {1001, 2000, true}, {1600, 1500, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height
                                    << (c.withTransparency ? " with transparency" : ""));
    const Bitmap bitmap = pageLikeImage(c.width, c.height, c.withTransparency);
    const auto rgba = PNGQuantizer::renderRGBA(bitmap);
    ASSERT_TRUE(rgba.has_value());
    const Palette palette =
        PNGQuantizer::medianCut(PNGQuantizer::samplePixels(*rgba, c.width * c.height));
    const auto quantized = quantizeAndDecode(bitmap, Quality::eco);
    ASSERT_TRUE(quantized.has_value());
    EXPECT_EQ(quantized->indexed.palette, palette);
    EXPECT_TRUE(quantized->indexed.samples == plainDitheredIndices(bitmap, palette));
  }
}

TEST(PNGQuantizerRun, PaletteAndIndicesOfAPageAreThoseFirstRecorded) {
  // Fingerprints recorded from the first, single-threaded implementation, so that the palette
  // and the indices stay what they were even if the plain algorithm above were changed with
  // the code.
  const Bitmap bitmap = pageLikeImage(1280, 1700, true);
  const auto quantized = quantizeAndDecode(bitmap, Quality::eco);
  ASSERT_TRUE(quantized.has_value());
  EXPECT_EQ(quantized->indexed.palette.size(), 256u);
  EXPECT_EQ(fingerprint(paletteBytes(quantized->indexed.palette)), 0x7513914BCEEB3FB0ull);
  EXPECT_EQ(fingerprint(quantized->indexed.samples), 0x961AEB489DE44EF7ull);
  test::expectPngcheckAccepts(quantized->file, "page.png");
}

TEST(PNGQuantizerWriter, ManyBlocksCompressAboutAsWellAsOneStream) {
  // Indices of a dithered page, 15 blocks of raw data: each block starts from the 32 KiB
  // before it, so the file is no larger than one stream at the same level, give or take the
  // blocks' ends (0.1 % smaller here); blocks that forgot their past are 0.7 % larger.
  const Bitmap bitmap = pageLikeImage(1200, 1600, false);
  const auto rgba = PNGQuantizer::renderRGBA(bitmap);
  const Palette palette = PNGQuantizer::medianCut(PNGQuantizer::samplePixels(*rgba, 1200 * 1600));
  const auto nearest = PNGQuantizer::makeNearestLookup(palette);
  const auto exact = PNGQuantizer::makeExactPaletteLookup(palette);
  const auto indices = PNGQuantizer::ditheredIndices(*rgba, 1200, 1600, palette, *nearest, exact);
  ASSERT_TRUE(indices.has_value());
  const auto file = PNGQuantizer::encodeIndexedPNG(*indices, 1200, 1600, palette);
  ASSERT_TRUE(file.has_value());

  test::StoredPNG decoded;
  ASSERT_TRUE(test::readStoredPNG(*file, decoded));
  EXPECT_TRUE(decoded.samples == *indices);
  const auto chunks = chunksOf(*file);
  ASSERT_EQ(chunks.size(), 4u);
  const auto raw = rawImageData(*indices, 1200, 1600);
  std::vector<std::uint8_t> oneStream(compressBound(raw.size()));
  uLongf oneStreamSize = oneStream.size();
  ASSERT_EQ(compress2(oneStream.data(), &oneStreamSize, raw.data(), raw.size(), 6), Z_OK);
  EXPECT_LE(static_cast<double>(chunks[2].data.size()), 1.002 * static_cast<double>(oneStreamSize));
}

TEST(PNGQuantizerRun, CancellingWhileRowsAreCompressedEndsTheRunWithoutResult) {
  // Large enough that finished rows are compressed on other threads while later ones are
  // dithered: cancelling at any poll, the first, one in the middle of the dithering or the
  // last, gives no result and leaves no thread behind.
  const Bitmap bitmap = pageLikeImage(1000, 1400, false);
  int polls = 0;
  ASSERT_TRUE(PNGQuantizer::quantizedPNG(bitmap, Quality::eco, [&] {
                ++polls;
                return false;
              }).has_value());
  ASSERT_GT(polls, 1400);
  for (const int cancelAt : {1, 2, polls / 3, polls / 2, polls - 3, polls - 1, polls}) {
    SCOPED_TRACE(cancelAt);
    int count = 0;
    EXPECT_FALSE(PNGQuantizer::quantizedPNG(bitmap, Quality::eco, [&] { return ++count >= cancelAt; })
                     .has_value());
    EXPECT_EQ(count, cancelAt) << "no poll after the cancellation";
  }
}

}  // namespace
}  // namespace kvn
