#include "KVNCaptureKit/Images/PNGQuantizer.hpp"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <exception>
#include <limits>

namespace kvn {

namespace {

bool cancelled(const PNGQuantizer::CancellationCheck& isCancelled) {
  return isCancelled && isCancelled();
}

// The channels of a sample, in the order the split channel is chosen.
enum Channel { red = 0, green = 1, blue = 2 };

std::uint8_t channelOf(const PNGQuantizer::RGB& colour, int channel) {
  switch (channel) {
    case red: return colour.red;
    case green: return colour.green;
    default: return colour.blue;
  }
}

// One box of the median cut: the samples [begin, end) of the shared sample array, in their
// current order, with the channel it would be split along and that channel's range.
struct Box {
  std::size_t begin = 0;
  std::size_t end = 0;
  int splitChannel = red;
  int range = 0;

  std::size_t count() const { return end - begin; }
};

// Fills in the split channel and range of `box`: red when its range is at least green's and
// blue's, otherwise green when its range is at least blue's, otherwise blue.
void measure(Box& box, const std::vector<PNGQuantizer::RGB>& samples) {
  int low[3] = {255, 255, 255};
  int high[3] = {0, 0, 0};
  for (std::size_t i = box.begin; i < box.end; ++i) {
    const auto& s = samples[i];
    low[red] = std::min<int>(low[red], s.red);
    high[red] = std::max<int>(high[red], s.red);
    low[green] = std::min<int>(low[green], s.green);
    high[green] = std::max<int>(high[green], s.green);
    low[blue] = std::min<int>(low[blue], s.blue);
    high[blue] = std::max<int>(high[blue], s.blue);
  }
  const int r = high[red] - low[red];
  const int g = high[green] - low[green];
  const int b = high[blue] - low[blue];
  if (r >= g && r >= b) {
    box.splitChannel = red;
    box.range = r;
  } else if (g >= b) {
    box.splitChannel = green;
    box.range = g;
  } else {
    box.splitChannel = blue;
    box.range = b;
  }
}

// Sorts the box's samples ascending by its split channel, keeping the order of equal values.
// A counting sort: stable by construction and linear in the box's size.
void sortByChannel(const Box& box, std::vector<PNGQuantizer::RGB>& samples,
                   std::vector<PNGQuantizer::RGB>& scratch) {
  std::array<std::size_t, 257> start{};
  for (std::size_t i = box.begin; i < box.end; ++i) {
    ++start[channelOf(samples[i], box.splitChannel) + 1];
  }
  for (std::size_t value = 1; value < start.size(); ++value) start[value] += start[value - 1];
  scratch.resize(box.count());
  for (std::size_t i = box.begin; i < box.end; ++i) {
    scratch[start[channelOf(samples[i], box.splitChannel)]++] = samples[i];
  }
  std::copy(scratch.begin(), scratch.end(), samples.begin() + static_cast<std::ptrdiff_t>(box.begin));
}

// One row of Floyd–Steinberg errors: red, green and blue for pixel x at 3·(x + 1), with one
// spare pixel on each side so that the neighbours of the first and last pixel need no test.
// 32-bit entries suffice: a pixel receives at most 16 × 255 per channel before it is read.
using ErrorRow = std::vector<std::int32_t>;

std::uint8_t clampToByte(std::int32_t value) {
  return static_cast<std::uint8_t>(std::clamp<std::int32_t>(value, 0, 255));
}

// The fixed zlib header: deflate with a 32 KiB window, "fast" level flag, check bits making the
// pair a multiple of 31. Readers ignore the level flag, so it stays whatever level is used.
constexpr std::uint8_t zlibHeader[2] = {0x78, 0x5E};

// The level of our DEFLATE encoder, zlib's default. Measured on capture-like pages of
// 1280 × 20,000 pixels, where compression is more than half of a run: level 9 saves about 2 % at
// six times the time, level 4 takes a third of the time but gives files 4 to 5 % larger.
constexpr int deflateLevel = 6;

constexpr std::uint8_t pngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// PNG limits every chunk length and both dimensions to 2^31 − 1.
constexpr std::uint64_t pngMaximumLength = 0x7FFFFFFF;

// Writes the time since the previous lap into one field of the step times.
class StepClock {
 public:
  explicit StepClock(PNGQuantizer::StepSeconds& seconds)
      : seconds_(seconds), last_(std::chrono::steady_clock::now()) {}

  void lap(double PNGQuantizer::StepSeconds::*step) {
    const auto now = std::chrono::steady_clock::now();
    seconds_.*step = std::chrono::duration<double>(now - last_).count();
    last_ = now;
  }

 private:
  PNGQuantizer::StepSeconds& seconds_;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace

double PNGQuantizer::errorLimit(Quality quality) {
  switch (quality.caseValue()) {
    case Quality::Case::high: return 40.0;
    case Quality::Case::standard: return 140.0;
    case Quality::Case::eco: return 400.0;
  }
  return 0.0;
}

bool PNGQuantizer::acceptsError(double meanSquaredError, Quality quality) {
  return meanSquaredError <= errorLimit(quality);
}

bool PNGQuantizer::acceptsSize(std::int64_t width, std::int64_t height) {
  if (width <= 0 || height <= 0) return false;
  return width <= maximumPixelCount / height;
}

std::optional<std::vector<std::uint8_t>> PNGQuantizer::quantizedPNG(
    const Bitmap& bitmap, Quality quality, const CancellationCheck& isCancelled,
    StepSeconds* stepSeconds) {
  StepSeconds unused;
  StepClock clock(stepSeconds ? *stepSeconds : unused);
  try {
    if (cancelled(isCancelled)) return std::nullopt;
    const std::int64_t width = bitmap.width();
    const std::int64_t height = bitmap.height();
    if (!acceptsSize(width, height)) return std::nullopt;
    if (bitmap.byteCount() != static_cast<std::size_t>(width * height * Bitmap::bytesPerPixel)) {
      return std::nullopt;
    }

    auto rgba = renderRGBA(bitmap);
    clock.lap(&StepSeconds::render);
    if (!rgba || cancelled(isCancelled)) return std::nullopt;

    auto samples = samplePixels(*rgba, width * height);
    clock.lap(&StepSeconds::sampling);
    const Palette palette = medianCut(samples, isCancelled);
    clock.lap(&StepSeconds::medianCut);
    if (palette.empty() || cancelled(isCancelled)) return std::nullopt;

    const auto nearestLookup = makeNearestLookup(palette, isCancelled);
    if (!nearestLookup) return std::nullopt;
    const ExactPaletteLookup exactPaletteLookup = makeExactPaletteLookup(palette);
    clock.lap(&StepSeconds::tables);

    const auto error =
        meanSquaredError(samples, palette, *nearestLookup, exactPaletteLookup, isCancelled);
    clock.lap(&StepSeconds::error);
    if (!error || !acceptsError(*error, quality)) return std::nullopt;
    samples = {};

    const auto indices = ditheredIndices(*rgba, width, height, palette, *nearestLookup,
                                         exactPaletteLookup, isCancelled);
    clock.lap(&StepSeconds::dither);
    if (!indices) return std::nullopt;
    auto png = encodeIndexedPNG(*indices, width, height, palette, isCancelled);
    clock.lap(&StepSeconds::encode);
    return png;
  } catch (const std::exception&) {
    // Only allocations can fail here; a run that cannot get its buffers is a refusal.
    return std::nullopt;
  }
}

std::optional<PNGQuantizer::RGBABuffer> PNGQuantizer::renderRGBA(const Bitmap& bitmap) {
  const std::int64_t width = bitmap.width();
  const std::int64_t height = bitmap.height();
  const std::size_t byteCount = bitmap.byteCount();
  const std::uint8_t* source = bitmap.data();

  bool opaque = true;
  for (std::size_t i = 3; i < byteCount; i += 4) {
    if (source[i] != 0xFF) {
      opaque = false;
      break;
    }
  }
  if (opaque) return RGBABuffer(source, width, height);

  try {
    std::vector<std::uint8_t> flattened(byteCount, 0);
    for (std::size_t i = 0; i < byteCount; i += 4) {
      const unsigned alpha = source[i + 3];
      for (std::size_t channel = 0; channel < 3; ++channel) {
        // Straight colour times alpha, rounded to nearest: the premultiplied value, which is
        // the colour composited over black.
        flattened[i + channel] = static_cast<std::uint8_t>((source[i + channel] * alpha + 127) / 255);
      }
    }
    return RGBABuffer(std::move(flattened), width, height);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

std::vector<PNGQuantizer::RGB> PNGQuantizer::samplePixels(const RGBABuffer& rgba,
                                                          std::int64_t pixelCount) {
  const std::int64_t step = std::max<std::int64_t>(1, pixelCount / sampleBudget);
  std::vector<RGB> samples;
  if (pixelCount <= 0) return samples;
  samples.reserve(static_cast<std::size_t>((pixelCount + step - 1) / step));
  const std::uint8_t* pixels = rgba.data();
  for (std::int64_t pixel = 0; pixel < pixelCount; pixel += step) {
    const std::uint8_t* p = pixels + static_cast<std::size_t>(pixel) * 4;
    samples.push_back({p[0], p[1], p[2]});
  }
  return samples;
}

PNGQuantizer::Palette PNGQuantizer::medianCut(std::vector<RGB> samples,
                                              const CancellationCheck& isCancelled) {
  if (samples.empty()) return {};
  if (cancelled(isCancelled)) return {};

  std::vector<Box> boxes;
  boxes.reserve(maximumPaletteSize);
  boxes.push_back({0, samples.size()});
  measure(boxes.back(), samples);
  std::vector<RGB> scratch;

  while (true) {
    // The box with the greatest range among those with more than one sample; the earliest
    // wins a tie.
    std::size_t chosen = boxes.size();
    int greatestRange = -1;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      if (boxes[i].count() > 1 && boxes[i].range > greatestRange) {
        chosen = i;
        greatestRange = boxes[i].range;
      }
    }
    if (chosen == boxes.size() || greatestRange == 0) break;

    Box box = boxes[chosen];
    sortByChannel(box, samples, scratch);
    const std::size_t middle = box.begin + box.count() / 2;
    Box lower{box.begin, middle};
    Box upper{middle, box.end};
    measure(lower, samples);
    measure(upper, samples);
    boxes[chosen] = lower;
    boxes.push_back(upper);

    if (boxes.size() >= maximumPaletteSize) break;
    if (cancelled(isCancelled)) return {};
  }

  Palette palette;
  palette.reserve(boxes.size());
  for (const Box& box : boxes) {
    std::uint64_t sum[3] = {0, 0, 0};
    for (std::size_t i = box.begin; i < box.end; ++i) {
      sum[red] += samples[i].red;
      sum[green] += samples[i].green;
      sum[blue] += samples[i].blue;
    }
    const std::uint64_t count = box.count();
    palette.push_back({static_cast<std::uint8_t>(sum[red] / count),
                       static_cast<std::uint8_t>(sum[green] / count),
                       static_cast<std::uint8_t>(sum[blue] / count)});
  }
  return palette;
}

std::optional<PNGQuantizer::NearestLookup> PNGQuantizer::makeNearestLookup(
    const Palette& palette, const CancellationCheck& isCancelled) {
  NearestLookup table(nearestCellCount, 0);
  for (int r5 = 0; r5 < nearestGridCells; ++r5) {
    if (cancelled(isCancelled)) return std::nullopt;
    for (int g5 = 0; g5 < nearestGridCells; ++g5) {
      for (int b5 = 0; b5 < nearestGridCells; ++b5) {
        const int r = 8 * r5 + 4;
        const int g = 8 * g5 + 4;
        const int b = 8 * b5 + 4;
        std::size_t best = 0;
        int bestDistance = INT_MAX;
        for (std::size_t index = 0; index < palette.size(); ++index) {
          const int dr = r - palette[index].red;
          const int dg = g - palette[index].green;
          const int db = b - palette[index].blue;
          const int distance = dr * dr + dg * dg + db * db;
          if (distance < bestDistance) {
            best = index;
            bestDistance = distance;
            if (distance == 0) break;
          }
        }
        table[static_cast<std::size_t>(r5 << 10 | g5 << 5 | b5)] = static_cast<std::uint8_t>(best);
      }
    }
  }
  return table;
}

void PNGQuantizer::ExactPaletteLookup::insert(std::uint32_t key, std::uint8_t index) {
  for (std::uint32_t slot = slotOf(key);; slot = (slot + 1) & slotMask) {
    if (keys_[slot] == emptyKey) {
      keys_[slot] = key;
      indices_[slot] = index;
      ++count_;
      break;
    }
    if (keys_[slot] == key) {
      indices_[slot] = index;
      break;
    }
  }
  const std::uint32_t cell = (key >> 9 & 0x7C00) | (key >> 6 & 0x03E0) | (key >> 3 & 0x001F);
  occupiedCells_[cell >> 6] |= std::uint64_t{1} << (cell & 63);
}

PNGQuantizer::ExactPaletteLookup PNGQuantizer::makeExactPaletteLookup(const Palette& palette) {
  ExactPaletteLookup lookup;
  const std::size_t count = std::min(palette.size(), maximumPaletteSize);
  for (std::size_t index = 0; index < count; ++index) {
    const RGB& colour = palette[index];
    lookup.insert(colourKey(colour.red, colour.green, colour.blue),
                  static_cast<std::uint8_t>(index));
  }
  return lookup;
}

std::optional<double> PNGQuantizer::meanSquaredError(std::span<const RGB> samples,
                                                     const Palette& palette,
                                                     const NearestLookup& nearestLookup,
                                                     const ExactPaletteLookup& exactPaletteLookup,
                                                     const CancellationCheck& isCancelled) {
  if (samples.empty()) return std::numeric_limits<double>::infinity();
  double sum = 0.0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (i % errorCancellationInterval == 0 && cancelled(isCancelled)) return std::nullopt;
    const RGB& sample = samples[i];
    const RGB& mapped =
        palette[paletteIndex(sample.red, sample.green, sample.blue, exactPaletteLookup, nearestLookup)];
    const int dr = sample.red - mapped.red;
    const int dg = sample.green - mapped.green;
    const int db = sample.blue - mapped.blue;
    sum += static_cast<double>(dr * dr + dg * dg + db * db) / 3.0;
  }
  return sum / static_cast<double>(samples.size());
}

std::optional<std::vector<std::uint8_t>> PNGQuantizer::ditheredIndices(
    const RGBABuffer& rgba, std::int64_t width, std::int64_t height, const Palette& palette,
    const NearestLookup& nearestLookup, const ExactPaletteLookup& exactPaletteLookup,
    const CancellationCheck& isCancelled) {
  if (width <= 0 || height < 0) return std::nullopt;
  std::vector<std::uint8_t> indices(static_cast<std::size_t>(width * height), 0);
  if (height == 0) return indices;
  if (cancelled(isCancelled)) return std::nullopt;

  const std::size_t rowLength = static_cast<std::size_t>(width + 2) * 3;
  ErrorRow current(rowLength, 0);
  ErrorRow next(rowLength, 0);

  // No colour key has bits above 24, so the first pixel always misses this cache.
  std::uint32_t lastKey = 0xFFFFFFFF;
  std::uint8_t lastIndex = 0;
  for (std::int64_t y = 0; y < height; ++y) {
    const std::uint8_t* pixel = rgba.row(y);
    std::uint8_t* out = indices.data() + static_cast<std::size_t>(y * width);
    std::int32_t* here = current.data() + 3;
    std::int32_t* below = next.data() + 3;
    for (std::int64_t x = 0; x < width; ++x, pixel += 4, here += 3, below += 3) {
      // C++ integer division truncates toward zero, as the error diffusion requires.
      const std::uint8_t r = clampToByte(pixel[0] + here[0] / 16);
      const std::uint8_t g = clampToByte(pixel[1] + here[1] / 16);
      const std::uint8_t b = clampToByte(pixel[2] + here[2] / 16);
      // Flat areas repeat one colour many times over; the last answer is kept for them.
      const std::uint32_t key = colourKey(r, g, b);
      if (key != lastKey) {
        lastKey = key;
        lastIndex = paletteIndex(r, g, b, exactPaletteLookup, nearestLookup);
      }
      const std::uint8_t index = lastIndex;
      out[x] = index;
      const RGB& chosen = palette[index];
      const std::int32_t errors[3] = {r - chosen.red, g - chosen.green, b - chosen.blue};
      if ((errors[0] | errors[1] | errors[2]) == 0) continue;
      for (int c = 0; c < 3; ++c) {
        const std::int32_t e = errors[c];
        here[3 + c] += 7 * e;
        below[-3 + c] += 3 * e;
        below[c] += 5 * e;
        below[3 + c] += e;
      }
    }
    std::fill(current.begin(), current.end(), 0);
    current.swap(next);
    if (y + 1 < height && cancelled(isCancelled)) return std::nullopt;
  }
  return indices;
}

std::optional<std::vector<std::uint8_t>> PNGQuantizer::encodeIndexedPNG(
    std::span<const std::uint8_t> indices, std::int64_t width, std::int64_t height,
    const Palette& palette, const CancellationCheck& isCancelled) {
  if (cancelled(isCancelled)) return std::nullopt;
  if (width <= 0 || height <= 0 || static_cast<std::uint64_t>(width) > pngMaximumLength ||
      static_cast<std::uint64_t>(height) > pngMaximumLength) {
    return std::nullopt;
  }
  if (static_cast<std::uint64_t>(width) > indices.size() / static_cast<std::uint64_t>(height) ||
      indices.size() != static_cast<std::size_t>(width * height)) {
    return std::nullopt;
  }
  // A PNG palette needs at least one entry; a palette index is one byte.
  if (palette.empty() || palette.size() > maximumPaletteSize) return std::nullopt;

  // Every row is filter type 0 (None) followed by its indices.
  const std::size_t rowBytes = static_cast<std::size_t>(width);
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(height) * (rowBytes + 1));
  for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
    std::uint8_t* row = raw.data() + y * (rowBytes + 1);
    row[0] = 0;
    std::copy_n(indices.data() + y * rowBytes, rowBytes, row + 1);
  }
  if (cancelled(isCancelled)) return std::nullopt;

  auto compressed = zlibCompress(raw);
  raw = {};
  if (!compressed || cancelled(isCancelled)) return std::nullopt;
  if (compressed->size() > pngMaximumLength) return std::nullopt;

  std::vector<std::uint8_t> header;
  append(header, static_cast<std::uint32_t>(width));
  append(header, static_cast<std::uint32_t>(height));
  // Bit depth 8, colour type 3 (indexed), compression 0, filter method 0, no interlace.
  header.insert(header.end(), {8, 3, 0, 0, 0});

  std::vector<std::uint8_t> paletteBytes;
  paletteBytes.reserve(palette.size() * 3);
  for (const RGB& colour : palette) {
    paletteBytes.insert(paletteBytes.end(), {colour.red, colour.green, colour.blue});
  }

  std::vector<std::uint8_t> png;
  png.reserve(sizeof pngSignature + 12 * 4 + header.size() + paletteBytes.size() +
              compressed->size());
  png.insert(png.end(), std::begin(pngSignature), std::end(pngSignature));
  append(png, "IHDR", header);
  append(png, "PLTE", paletteBytes);
  append(png, "IDAT", *compressed);
  append(png, "IEND", {});
  return png;
}

std::optional<std::vector<std::uint8_t>> PNGQuantizer::zlibCompress(
    std::span<const std::uint8_t> raw) {
  const std::size_t n = raw.size();
  const std::size_t capacity = n + n / 2 + 1024;

  std::vector<std::uint8_t> stream;
  try {
    stream.resize(sizeof zlibHeader + capacity + 4);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  stream[0] = zlibHeader[0];
  stream[1] = zlibHeader[1];

  z_stream z{};
  // Window bits −15: a raw DEFLATE stream (the header and trailer are ours) with the 32 KiB
  // window that the header announces. Memory level 8 is zlib's default; 9 gave larger files.
  if (deflateInit2(&z, deflateLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return std::nullopt;
  }
  std::size_t inputLeft = n;
  std::size_t outputLeft = capacity;
  z.next_in = const_cast<Bytef*>(raw.data());
  z.next_out = stream.data() + sizeof zlibHeader;
  int status = Z_OK;
  // zlib counts in 32-bit units, so larger buffers are handed over in pieces.
  constexpr std::size_t piece = UINT_MAX;
  while (status == Z_OK) {
    if (z.avail_in == 0 && inputLeft > 0) {
      z.avail_in = static_cast<uInt>(std::min(inputLeft, piece));
      inputLeft -= z.avail_in;
    }
    if (z.avail_out == 0) {
      if (outputLeft == 0) break;
      z.avail_out = static_cast<uInt>(std::min(outputLeft, piece));
      outputLeft -= z.avail_out;
    }
    status = deflate(&z, inputLeft == 0 ? Z_FINISH : Z_NO_FLUSH);
  }
  const std::size_t produced = z.total_out;
  deflateEnd(&z);
  if (status != Z_STREAM_END || produced == 0) return std::nullopt;

  stream.resize(sizeof zlibHeader + produced);
  append(stream, adler32(raw));
  return stream;
}

std::uint32_t PNGQuantizer::adler32(std::span<const std::uint8_t> bytes) {
  constexpr std::uint32_t modulus = 65521;
  // The most bytes that can be summed before b may exceed 32 bits (zlib's NMAX).
  constexpr std::size_t block = 5552;
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t end = std::min(bytes.size(), i + block);
    for (; i < end; ++i) {
      a += bytes[i];
      b += a;
    }
    a %= modulus;
    b %= modulus;
  }
  return b << 16 | a;
}

const std::array<std::uint32_t, 256>& PNGQuantizer::crcTable() {
  // Built once on first use; the initialisation of a local static is thread-safe.
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> entries{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      entries[n] = c;
    }
    return entries;
  }();
  return table;
}

std::uint32_t PNGQuantizer::crc32(std::span<const std::uint8_t> bytes) {
  const auto& table = crcTable();
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::uint8_t byte : bytes) c = table[(c ^ byte) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void PNGQuantizer::append(std::vector<std::uint8_t>& buffer, std::uint32_t value) {
  buffer.insert(buffer.end(), {static_cast<std::uint8_t>(value >> 24),
                               static_cast<std::uint8_t>(value >> 16),
                               static_cast<std::uint8_t>(value >> 8),
                               static_cast<std::uint8_t>(value)});
}

void PNGQuantizer::append(std::vector<std::uint8_t>& buffer, std::string_view chunkType,
                          std::span<const std::uint8_t> data) {
  append(buffer, static_cast<std::uint32_t>(data.size()));
  const std::size_t typeStart = buffer.size();
  buffer.insert(buffer.end(), chunkType.begin(), chunkType.end());
  buffer.insert(buffer.end(), data.begin(), data.end());
  append(buffer, crc32(std::span(buffer).subspan(typeStart)));
}

}  // namespace kvn
