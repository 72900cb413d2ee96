#include "KVNCaptureKit/Images/PNGQuantizer.hpp"

#include "KVNCaptureKit/Images/DeflateBlockCompressor.hpp"
#include "KVNPlatform/Tasks/ProcessorCount.hpp"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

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

// Errors of one row of Floyd–Steinberg diffusion: red, green and blue for pixel x at 3·(x + 1),
// with one spare pixel in front for the left neighbour of the first pixel. 32-bit entries
// suffice: a pixel receives at most 16 × 255 per channel.
using ErrorRow = std::vector<std::int32_t>;

std::uint8_t clampToByte(std::int32_t value) {
  return static_cast<std::uint8_t>(std::clamp<std::int32_t>(value, 0, 255));
}

// An error sum divided by 16 and truncated toward zero, as C++ division truncates. Written as a
// shift, since GCC emits a slow division instruction for `/ 16` in code it takes for cold.
constexpr std::int32_t sixteenthOf(std::int32_t sum) {
  return (sum + ((sum >> 31) & 15)) >> 4;
}

// The fixed zlib header: deflate with a 32 KiB window, "fast" level flag, check bits making the
// pair a multiple of 31. Readers ignore the level flag, so it stays whatever level is used.
constexpr std::uint8_t zlibHeader[2] = {0x78, 0x5E};

// The level of our DEFLATE encoder, zlib's default. Measured on the indices of capture-like
// pages of 1920 × 30,000 pixels: level 9 saves about 1 % at four times the work, level 4 takes
// under half the work but gives files 3 % larger; filters other than None, the filtered and
// run-length strategies and memory level 9 all give larger files for palette indices.
constexpr int deflateLevel = 6;

// Rows are compressed in blocks of about this many bytes, each on its own thread. Measured on
// capture-like pages, files shrink slightly as blocks get smaller down to 64 KiB (0.4 % against
// one stream), while the 32 KiB dictionary each block starts with costs more work; at 128 KiB
// the files are 0.35 % smaller than one stream for a quarter more work, which the threads hide.
constexpr std::size_t deflateBlockBytes = 128 * 1024;

// Below this many pixels a step is not worth handing to other threads.
constexpr std::int64_t parallelPixelCount = 1 << 20;

constexpr std::uint8_t pngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// PNG limits every chunk length and both dimensions to 2^31 − 1.
constexpr std::uint64_t pngMaximumLength = 0x7FFFFFFF;

// The threads a run may use at most, the calling one included: the processors the process may use,
// up to six.
// Compressing the indices costs about four times as much as dithering them, so five threads
// compressing finished rows keep up with the one that dithers; measured on eight cores, seven
// were no faster, as they compete with the dithering thread.
unsigned maximumThreads() {
  return std::clamp(ProcessorCount::available(), 1u, 6u);
}

// Runs `body(part)` for every part of [0, partCount), spread over up to `threads` threads of
// which the calling one is one; returns when all parts are done. A part that throws stops the
// others from starting new parts, and the first exception is rethrown here.
template <typename Body>
void forEachPart(std::size_t partCount, unsigned threads, const Body& body) {
  if (partCount == 0) return;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr failure;
  std::mutex failureLock;
  const auto work = [&] {
    while (!failed.load(std::memory_order_relaxed)) {
      const std::size_t part = next.fetch_add(1, std::memory_order_relaxed);
      if (part >= partCount) return;
      try {
        body(part);
      } catch (...) {
        const std::lock_guard lock(failureLock);
        if (!failure) failure = std::current_exception();
        failed = true;
      }
    }
  };
  {
    std::vector<std::jthread> helpers;
    const std::size_t helperCount = std::min<std::size_t>(threads, partCount) - 1;
    try {
      for (std::size_t i = 0; i < helperCount; ++i) helpers.emplace_back(work);
    } catch (...) {
      // Without a thread of its own, the work is simply shared by fewer threads.
    }
    work();
  }
  if (failure) std::rethrow_exception(failure);
}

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

// Finds the palette entry nearest to a cell centre without a multiplication or a branch per
// entry: the squared distance along each channel from every cell centre to every entry is
// tabled once, and the sum of three table entries, shifted left by 8 with the entry's index in
// the low byte, is least for the nearest entry with the lowest index, as the search requires.
class NearestSearch {
 public:
  explicit NearestSearch(const PNGQuantizer::Palette& palette) {
    for (int cell = 0; cell < PNGQuantizer::nearestGridCells; ++cell) {
      const int centre = 8 * cell + 4;
      for (std::size_t i = 0; i < entryCount; ++i) {
        if (i < palette.size()) {
          const int dr = centre - palette[i].red;
          const int dg = centre - palette[i].green;
          const int db = centre - palette[i].blue;
          red_[cell][i] = dr * dr << 8;
          green_[cell][i] = dg * dg << 8;
          blue_[cell][i] = (db * db << 8) | static_cast<std::int32_t>(i);
        } else {
          // Entries past the palette are farther than any real one: at most 3 × 255² << 8.
          red_[cell][i] = 0;
          green_[cell][i] = 0;
          blue_[cell][i] = unusedEntry;
        }
      }
    }
  }

  // The nearest entries for the 32 cells (r5, g5, 0 … 31) of one row of the grid.
  void fillRow(int r5, int g5, std::uint8_t* out) const {
    alignas(64) std::int32_t redGreen[entryCount];
    for (std::size_t i = 0; i < entryCount; ++i) redGreen[i] = red_[r5][i] + green_[g5][i];
    for (int b5 = 0; b5 < PNGQuantizer::nearestGridCells; ++b5) {
      const std::int32_t* blue = blue_[b5];
      std::int32_t least = unusedEntry;
      for (std::size_t i = 0; i < entryCount; ++i) least = std::min(least, redGreen[i] + blue[i]);
      out[b5] = static_cast<std::uint8_t>(least & 0xFF);
    }
  }

 private:
  static constexpr std::size_t entryCount = PNGQuantizer::maximumPaletteSize;
  static constexpr std::int32_t unusedEntry = 0x40000000;

  alignas(64) std::int32_t red_[PNGQuantizer::nearestGridCells][entryCount];
  alignas(64) std::int32_t green_[PNGQuantizer::nearestGridCells][entryCount];
  alignas(64) std::int32_t blue_[PNGQuantizer::nearestGridCells][entryCount];
};

// Floyd–Steinberg error diffusion of every row, left to right, with the weights 7 (right),
// 3 (below left), 5 (below) and 1 (below right) over 16. Row y's indices are written to
// out + y · stride. After each row, `rowDone(y)` says whether to go on; false ends the
// dithering, which then returns false.
//
// The errors a row passes down are summed per pixel before they are stored, and the error
// passed to the right is kept in a register: the sums are those of the step-by-step diffusion
// (integer sums do not depend on their order), and every stored error of the row below is
// written once, so no row has to be cleared.
//
// The rows run on one thread, measured at about 9 ns a pixel, bound by the chain from each
// pixel's error to the next pixel. Each row needs the row above only one pixel ahead, so rows could run on
// several threads each trailing the one above; measured on a busy machine, such a chain stalls
// whenever one of its threads is paused, and came out slower than one thread as often as
// faster. The compression of finished rows, which costs more, takes the other threads instead.
template <typename RowDone>
bool ditherRows(const PNGQuantizer::RGBABuffer& rgba, std::int64_t width, std::int64_t height,
                const PNGQuantizer::Palette& palette, const PNGQuantizer::NearestLookup& nearestLookup,
                const PNGQuantizer::ExactPaletteLookup& exactPaletteLookup, std::uint8_t* out,
                std::size_t stride, const RowDone& rowDone) {
  std::int32_t paletteRed[PNGQuantizer::maximumPaletteSize] = {};
  std::int32_t paletteGreen[PNGQuantizer::maximumPaletteSize] = {};
  std::int32_t paletteBlue[PNGQuantizer::maximumPaletteSize] = {};
  for (std::size_t i = 0; i < palette.size() && i < PNGQuantizer::maximumPaletteSize; ++i) {
    paletteRed[i] = palette[i].red;
    paletteGreen[i] = palette[i].green;
    paletteBlue[i] = palette[i].blue;
  }
  // No colour key has bits above 24, so the first pixel always misses this cache.
  std::uint32_t lastKey = 0xFFFFFFFF;
  std::uint8_t lastIndex = 0;
  // The errors the row above passed down and those for the row below, 3 per pixel behind a
  // spare pixel in front, which takes what the first pixel passes below left.
  const std::size_t rowLength = static_cast<std::size_t>(width + 1) * 3;
  ErrorRow above(rowLength, 0);
  ErrorRow below(rowLength, 0);

  for (std::int64_t y = 0; y < height; ++y) {
    const std::uint8_t* pixel = rgba.row(y);
    std::uint8_t* indices = out + static_cast<std::size_t>(y) * stride;
    const std::int32_t* incoming = above.data() + 3;
    std::int32_t* outgoing = below.data() + 3;
    // The error of the previous pixel times 7, and the errors of the two previous pixels.
    std::int32_t rightR = 0, rightG = 0, rightB = 0;
    std::int32_t e1R = 0, e1G = 0, e1B = 0;
    std::int32_t e2R = 0, e2G = 0, e2B = 0;
    for (std::int64_t x = 0; x < width; ++x, pixel += 4, incoming += 3, outgoing += 3) {
      const std::uint8_t r = clampToByte(pixel[0] + sixteenthOf(incoming[0] + rightR));
      const std::uint8_t g = clampToByte(pixel[1] + sixteenthOf(incoming[1] + rightG));
      const std::uint8_t b = clampToByte(pixel[2] + sixteenthOf(incoming[2] + rightB));
      // Flat areas repeat one colour many times over; the last answer is kept for them.
      const std::uint32_t key = PNGQuantizer::colourKey(r, g, b);
      if (key != lastKey) {
        lastKey = key;
        lastIndex = PNGQuantizer::paletteIndex(r, g, b, exactPaletteLookup, nearestLookup);
      }
      indices[x] = lastIndex;
      const std::int32_t eR = r - paletteRed[lastIndex];
      const std::int32_t eG = g - paletteGreen[lastIndex];
      const std::int32_t eB = b - paletteBlue[lastIndex];
      // The pixel below left now has all it receives: 1 from x − 2, 5 from x − 1, 3 from x.
      outgoing[-3] = e2R + 5 * e1R + 3 * eR;
      outgoing[-2] = e2G + 5 * e1G + 3 * eG;
      outgoing[-1] = e2B + 5 * e1B + 3 * eB;
      rightR = 7 * eR;
      rightG = 7 * eG;
      rightB = 7 * eB;
      e2R = e1R, e2G = e1G, e2B = e1B;
      e1R = eR, e1G = eG, e1B = eB;
    }
    // The last pixel below has no right neighbour to receive from.
    outgoing[-3] = e2R + 5 * e1R;
    outgoing[-2] = e2G + 5 * e1G;
    outgoing[-1] = e2B + 5 * e1B;
    above.swap(below);
    if (!rowDone(y)) return false;
  }
  return true;
}

// One block of a raw DEFLATE stream: its compressed bytes with their CRC-32, so that the PNG
// chunk around the blocks needs no second pass over them, and the Adler-32 and length of the
// input it holds, which combine into the zlib stream's checksum.
struct DeflatedBlock {
  std::vector<std::uint8_t> bytes;
  std::uint32_t crc = 0;
  std::uint32_t inputAdler = 1;
  std::size_t inputSize = 0;
};

// Compresses the rows of an image's raw data into one raw DEFLATE stream, the way parallel gzip
// tools do: blocks of whole rows, each compressed on its own with the 32 KiB before it as its
// dictionary and ended on a byte boundary by a sync flush (the last one by the end of the
// stream), so that their concatenation is one stream. The Adler-32 of each block is combined
// into that of the whole.
//
// Rows may be handed over while they are being made (`rowsReady`): worker threads compress
// every block whose rows are all there, and `finish` compresses the rest on the calling thread
// too. The workers never outlive the object.
class BlockDeflater {
 public:
  BlockDeflater(const std::uint8_t* raw, std::size_t rowBytes, std::size_t rowCount)
      : raw_(raw),
        rowBytes_(rowBytes),
        rowCount_(rowCount),
        rowsPerBlock_(std::max<std::size_t>(1, deflateBlockBytes / std::max<std::size_t>(1, rowBytes))),
        // Even no input makes one block: the end of an empty stream.
        blocks_(std::max<std::size_t>(1, (rowCount + rowsPerBlock_ - 1) / rowsPerBlock_)) {}

  BlockDeflater(const BlockDeflater&) = delete;
  BlockDeflater& operator=(const BlockDeflater&) = delete;

  ~BlockDeflater() { stop(); }

  // Starts up to `workers` threads for the blocks beyond the first: on its own, one block is
  // compressed by `finish`.
  void start(unsigned workers) {
    if (blocks_.size() < 2) return;
    const std::size_t count = std::min<std::size_t>(workers, blocks_.size());
    try {
      for (std::size_t i = 0; i < count; ++i) workers_.emplace_back([this] { work(); });
    } catch (const std::exception&) {
      // Fewer workers only means that `finish` does more.
    }
  }

  // The first `rows` rows are final and may be read. Called with a rising count by the thread
  // that makes the rows.
  void rowsReady(std::size_t rows) {
    if (workers_.empty() || (rows % rowsPerBlock_ != 0 && rows != rowCount_)) return;
    {
      const std::lock_guard lock(lock_);
      rowsReady_ = rows;
    }
    changed_.notify_all();
  }

  // Compresses the blocks no worker has taken on the calling thread, waits for the workers,
  // and tells whether every block was compressed: false when one could not be, or when the
  // deflater was stopped.
  bool finish() {
    {
      const std::lock_guard lock(lock_);
      rowsReady_ = rowCount_;
    }
    changed_.notify_all();
    work();
    for (auto& worker : workers_) worker.join();
    workers_.clear();
    return !failed_.load() && !stopped_.load();
  }

  // Ends the compression early: workers stop after their current block.
  void stop() {
    {
      const std::lock_guard lock(lock_);
      stopped_ = true;
    }
    changed_.notify_all();
    for (auto& worker : workers_) worker.join();
    workers_.clear();
  }

  std::span<const DeflatedBlock> blocks() const { return blocks_; }

  // The Adler-32 of the whole input.
  std::uint32_t adler() const {
    std::uint32_t adler = 1;
    for (const DeflatedBlock& block : blocks_) {
      adler = static_cast<std::uint32_t>(
          adler32_combine(adler, block.inputAdler, static_cast<z_off_t>(block.inputSize)));
    }
    return adler;
  }

  std::size_t compressedSize() const {
    std::size_t size = 0;
    for (const auto& block : blocks_) size += block.bytes.size();
    return size;
  }

 private:
  std::size_t blockStart(std::size_t block) const { return block * rowsPerBlock_ * rowBytes_; }
  std::size_t blockEnd(std::size_t block) const {
    return std::min(rowCount_, (block + 1) * rowsPerBlock_) * rowBytes_;
  }

  // Takes blocks in order until none is left, each once its rows are ready.
  void work() {
    std::optional<DeflateBlockCompressor> compressor;
    try {
      compressor.emplace(deflateLevel, DeflateBlockCompressor::Strategy::standard);
    } catch (const std::exception&) {
      failed_ = true;
      return;
    }
    while (!failed_.load(std::memory_order_relaxed)) {
      const std::size_t block = nextBlock_.fetch_add(1);
      if (block >= blocks_.size()) break;
      {
        std::unique_lock lock(lock_);
        const std::size_t lastRow = std::min(rowCount_, (block + 1) * rowsPerBlock_);
        changed_.wait(lock, [&] { return stopped_ || rowsReady_ >= lastRow; });
        if (stopped_) break;
      }
      try {
        if (!compress(*compressor, block)) failed_ = true;
      } catch (const std::exception&) {
        failed_ = true;
      }
    }
  }

  bool compress(DeflateBlockCompressor& compressor, std::size_t block) {
    const std::size_t start = blockStart(block);
    const std::size_t end = blockEnd(block);
    const std::size_t dictionary = std::min(start, DeflateBlockCompressor::windowBytes);
    const bool last = block + 1 == blocks_.size();
    DeflatedBlock& result = blocks_[block];
    result.bytes.clear();
    if (!compressor.compress({raw_ + start - dictionary, dictionary}, {raw_ + start, end - start},
                             last, result.bytes, stopped_)) {
      return false;
    }
    result.bytes.shrink_to_fit();
    result.crc = PNGQuantizer::crc32(result.bytes);
    result.inputAdler = PNGQuantizer::adler32({raw_ + start, end - start});
    result.inputSize = end - start;
    return true;
  }

  const std::uint8_t* raw_;
  std::size_t rowBytes_;
  std::size_t rowCount_;
  std::size_t rowsPerBlock_;
  std::vector<DeflatedBlock> blocks_;
  std::atomic<std::size_t> nextBlock_{0};
  std::atomic<bool> failed_{false};
  std::atomic<bool> stopped_{false};
  std::mutex lock_;
  std::condition_variable changed_;
  std::size_t rowsReady_ = 0;
  std::vector<std::thread> workers_;
};

// The complete indexed PNG file: signature, IHDR, PLTE, one IDAT holding the zlib stream
// around the deflated blocks, IEND. None when the stream is too long for a chunk.
std::optional<std::vector<std::uint8_t>> indexedPNGFile(std::int64_t width, std::int64_t height,
                                                        const PNGQuantizer::Palette& palette,
                                                        const BlockDeflater& deflated) {
  const std::size_t streamSize = sizeof zlibHeader + deflated.compressedSize() + 4;
  if (streamSize > pngMaximumLength) return std::nullopt;

  std::vector<std::uint8_t> header;
  PNGQuantizer::append(header, static_cast<std::uint32_t>(width));
  PNGQuantizer::append(header, static_cast<std::uint32_t>(height));
  // Bit depth 8, colour type 3 (indexed), compression 0, filter method 0, no interlace.
  header.insert(header.end(), {8, 3, 0, 0, 0});

  std::vector<std::uint8_t> paletteBytes;
  paletteBytes.reserve(palette.size() * 3);
  for (const PNGQuantizer::RGB& colour : palette) {
    paletteBytes.insert(paletteBytes.end(), {colour.red, colour.green, colour.blue});
  }

  std::vector<std::uint8_t> png;
  png.reserve(sizeof pngSignature + 12 * 4 + header.size() + paletteBytes.size() + streamSize);
  png.insert(png.end(), std::begin(pngSignature), std::end(pngSignature));
  PNGQuantizer::append(png, "IHDR", header);
  PNGQuantizer::append(png, "PLTE", paletteBytes);

  // The IDAT chunk is written piece by piece; its CRC is combined from the pieces' own.
  PNGQuantizer::append(png, static_cast<std::uint32_t>(streamSize));
  const std::size_t typeStart = png.size();
  png.insert(png.end(), {'I', 'D', 'A', 'T', zlibHeader[0], zlibHeader[1]});
  std::uint32_t crc = PNGQuantizer::crc32(std::span(png).subspan(typeStart));
  for (const DeflatedBlock& block : deflated.blocks()) {
    png.insert(png.end(), block.bytes.begin(), block.bytes.end());
    crc = static_cast<std::uint32_t>(
        crc32_combine(crc, block.crc, static_cast<z_off_t>(block.bytes.size())));
  }
  const std::size_t trailerStart = png.size();
  PNGQuantizer::append(png, deflated.adler());
  const std::span trailer = std::span(png).subspan(trailerStart);
  crc = static_cast<std::uint32_t>(crc32_combine(crc, PNGQuantizer::crc32(trailer), 4));
  PNGQuantizer::append(png, crc);

  PNGQuantizer::append(png, "IEND", {});
  return png;
}

// Whether every pixel of the bitmap is opaque, read in parallel parts for a large one.
bool isOpaque(const std::uint8_t* pixels, std::size_t byteCount) {
  constexpr std::size_t partBytes = std::size_t{4} << 20;
  const std::size_t partCount = (byteCount + partBytes - 1) / partBytes;
  std::atomic<bool> opaque{true};
  const auto check = [&](std::size_t part) {
    if (!opaque.load(std::memory_order_relaxed)) return;
    const std::size_t end = std::min(byteCount, (part + 1) * partBytes);
    // An AND of the alpha bytes, without a branch per pixel.
    std::uint8_t all = 0xFF;
    for (std::size_t i = part * partBytes + 3; i < end; i += 4) all &= pixels[i];
    if (all != 0xFF) opaque = false;
  };
  forEachPart(partCount, byteCount / 4 < static_cast<std::size_t>(parallelPixelCount) ? 1 : maximumThreads(),
              check);
  return opaque;
}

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

    // The dithered indices go straight into the PNG's raw data, each row behind its filter
    // byte 0 (None), and blocks of finished rows are compressed on other threads while later
    // rows are dithered.
    if (cancelled(isCancelled)) return std::nullopt;
    const std::size_t rowBytes = static_cast<std::size_t>(width) + 1;
    const auto raw = std::make_unique_for_overwrite<std::uint8_t[]>(rowBytes * static_cast<std::size_t>(height));
    for (std::int64_t y = 0; y < height; ++y) raw[static_cast<std::size_t>(y) * rowBytes] = 0;
    BlockDeflater deflater(raw.get(), rowBytes, static_cast<std::size_t>(height));
    deflater.start(maximumThreads() - 1);
    const bool dithered = ditherRows(
        *rgba, width, height, palette, *nearestLookup, exactPaletteLookup, raw.get() + 1, rowBytes,
        [&](std::int64_t y) {
          deflater.rowsReady(static_cast<std::size_t>(y + 1));
          return y + 1 == height || !cancelled(isCancelled);
        });
    clock.lap(&StepSeconds::dither);
    if (!dithered || cancelled(isCancelled)) return std::nullopt;
    if (!deflater.finish() || cancelled(isCancelled)) return std::nullopt;
    auto png = indexedPNGFile(width, height, palette, deflater);
    clock.lap(&StepSeconds::encode);
    return png;
  } catch (const std::exception&) {
    // Only allocations and threads can fail here; a run that cannot get them is a refusal.
    return std::nullopt;
  }
}

std::optional<PNGQuantizer::RGBABuffer> PNGQuantizer::renderRGBA(const Bitmap& bitmap) {
  const std::int64_t width = bitmap.width();
  const std::int64_t height = bitmap.height();
  const std::size_t byteCount = bitmap.byteCount();
  const std::uint8_t* source = bitmap.data();

  if (isOpaque(source, byteCount)) return RGBABuffer(source, width, height);

  try {
    auto flattened = std::vector<std::uint8_t>(byteCount, 0);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    const auto flattenRow = [&](std::size_t y) {
      for (std::size_t i = y * rowBytes; i < (y + 1) * rowBytes; i += 4) {
        const unsigned alpha = source[i + 3];
        for (std::size_t channel = 0; channel < 3; ++channel) {
          // Straight colour times alpha, rounded to nearest: the premultiplied value, which is
          // the colour composited over black.
          flattened[i + channel] = static_cast<std::uint8_t>((source[i + channel] * alpha + 127) / 255);
        }
      }
    };
    forEachPart(static_cast<std::size_t>(height),
                width * height < parallelPixelCount ? 1 : maximumThreads(), flattenRow);
    return RGBABuffer(std::move(flattened), width, height);
  } catch (const std::exception&) {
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
  const auto search = std::make_unique<NearestSearch>(palette);
  for (int r5 = 0; r5 < nearestGridCells; ++r5) {
    if (cancelled(isCancelled)) return std::nullopt;
    for (int g5 = 0; g5 < nearestGridCells; ++g5) {
      search->fillRow(r5, g5, table.data() + (r5 << 10 | g5 << 5));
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
  const bool dithered =
      ditherRows(rgba, width, height, palette, nearestLookup, exactPaletteLookup, indices.data(),
                 static_cast<std::size_t>(width),
                 [&](std::int64_t y) { return y + 1 == height || !cancelled(isCancelled); });
  if (!dithered) return std::nullopt;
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

  try {
    // Every row is filter type 0 (None) followed by its indices.
    const std::size_t rowBytes = static_cast<std::size_t>(width) + 1;
    const auto raw = std::make_unique_for_overwrite<std::uint8_t[]>(rowBytes * static_cast<std::size_t>(height));
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
      std::uint8_t* row = raw.get() + y * rowBytes;
      row[0] = 0;
      std::copy_n(indices.data() + y * (rowBytes - 1), rowBytes - 1, row + 1);
    }
    if (cancelled(isCancelled)) return std::nullopt;

    BlockDeflater deflater(raw.get(), rowBytes, static_cast<std::size_t>(height));
    deflater.start(maximumThreads() - 1);
    if (!deflater.finish() || cancelled(isCancelled)) return std::nullopt;
    return indexedPNGFile(width, height, palette, deflater);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::vector<std::uint8_t>> PNGQuantizer::zlibCompress(
    std::span<const std::uint8_t> raw) {
  try {
    // Rows of one byte: blocks may end anywhere, which DEFLATE allows.
    BlockDeflater deflater(raw.data(), 1, raw.size());
    deflater.start(maximumThreads() - 1);
    if (!deflater.finish()) return std::nullopt;
    std::vector<std::uint8_t> stream(std::begin(zlibHeader), std::end(zlibHeader));
    stream.reserve(sizeof zlibHeader + deflater.compressedSize() + 4);
    for (const DeflatedBlock& block : deflater.blocks()) {
      stream.insert(stream.end(), block.bytes.begin(), block.bytes.end());
    }
    append(stream, adler32(raw));
    return stream;
  } catch (const std::exception&) {
    return std::nullopt;
  }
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
