#include "KVNCaptureKit/Images/PNGStreamWriter.hpp"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include "KVNPlatform/Tasks/ProcessorCount.hpp"

namespace kvn {

namespace {

using PixelFormat = PNGStreamWriter::PixelFormat;

constexpr std::uint8_t pngSignature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// The signature and the IHDR chunk (4 + 4 + 13 + 4 bytes) open every file; IHDR's height is
// filled in at the end.
constexpr std::size_t ihdrEnd = sizeof(pngSignature) + 25;
constexpr std::size_t ihdrHeightOffset = sizeof(pngSignature) + 8 + 4;
// The most a new block's buffer reserves ahead of its rows.
constexpr std::size_t reservedBlockBytes = 16 * 1024 * 1024;

void appendBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
  const std::uint8_t bytes[] = {
      static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
      static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
  out.insert(out.end(), std::begin(bytes), std::end(bytes));
}

void writeBigEndian(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 24);
  at[1] = static_cast<std::uint8_t>(value >> 16);
  at[2] = static_cast<std::uint8_t>(value >> 8);
  at[3] = static_cast<std::uint8_t>(value);
}

void appendChunk(std::vector<std::uint8_t>& out, std::string_view type,
                 std::span<const std::uint8_t> data) {
  appendBigEndian(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t typeAt = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  const auto crc = crc32(0, out.data() + typeAt, static_cast<uInt>(out.size() - typeAt));
  appendBigEndian(out, static_cast<std::uint32_t>(crc));
}

std::size_t outputBytesPerPixel(PixelFormat format) {
  switch (format) {
    case PixelFormat::rgba: return 4;
    case PixelFormat::opaqueRGBA: return 3;
    case PixelFormat::paletteIndices: return 1;
  }
  return 4;
}

std::uint8_t colourType(PixelFormat format) {
  switch (format) {
    case PixelFormat::rgba: return 6;
    case PixelFormat::opaqueRGBA: return 2;
    case PixelFormat::paletteIndices: return 3;
  }
  return 6;
}

int workerCount(int requested) {
  int count = requested;
  if (count <= 0) count = static_cast<int>(ProcessorCount::available());
  return std::clamp(count, 1, PNGStreamWriter::maximumThreadCount);
}

// Copies one input row into the file's layout; false when it does not fit the format.
bool convertRow(PixelFormat format, const std::uint8_t* in, std::size_t width,
                std::size_t paletteSize, std::uint8_t* out) {
  switch (format) {
    case PixelFormat::rgba: std::memcpy(out, in, width * 4); return true;
    case PixelFormat::opaqueRGBA: {
      std::uint8_t alpha = 0xFF;
      for (std::size_t x = 0; x < width; ++x) {
        out[3 * x] = in[4 * x];
        out[3 * x + 1] = in[4 * x + 1];
        out[3 * x + 2] = in[4 * x + 2];
        alpha &= in[4 * x + 3];
      }
      return alpha == 0xFF;
    }
    case PixelFormat::paletteIndices: {
      std::uint8_t highest = 0;
      for (std::size_t x = 0; x < width; ++x) highest = std::max(highest, in[x]);
      std::memcpy(out, in, width);
      return highest < paletteSize;
    }
  }
  return false;
}

}  // namespace

struct PNGStreamWriter::Impl {
  // A run of rows to filter and compress: the block's own rows, preceded by the rows of the
  // block before that its filters and its dictionary need.
  struct Block {
    std::int64_t index = 0;
    // Image row of the first row in `rows`, and of the block's first own row.
    std::int64_t firstRow = 0;
    std::int64_t firstOwnRow = 0;
    std::int64_t rowCount = 0;  // rows in `rows`, the earlier ones included
    bool last = false;
    std::vector<std::uint8_t> rows;  // unfiltered, in the file's pixel layout
  };

  struct Compressed {
    std::vector<std::uint8_t> bytes;
    std::uint32_t adler = 1;
    std::size_t length = 0;  // filtered bytes
  };

  // The working buffers of one thread that compresses blocks.
  struct Workspace {
    explicit Workspace(const Settings& settings)
        : compressor(settings.compressionLevel, settings.strategy) {}
    DeflateBlockCompressor compressor;
    std::vector<std::uint8_t> filtered;
    std::vector<std::uint8_t> filterScratch;
  };

  ImageFormat format;
  Settings settings;
  std::size_t rowBytes = 0;      // of a row in the file, without the filter-type byte
  std::int64_t blockRows = 1;    // own rows of a full block
  std::int64_t carriedRows = 0;  // rows a block keeps of the one before
  int maximumWorkers = 1;
  std::vector<std::uint8_t> zeroRow;  // the row above the first

  // ---- The caller's side ----
  bool finished = false;
  std::int64_t rowsAppended = 0;
  Block filling;

  // ---- Shared with the workers, under `mutex` ----
  std::atomic<bool> abandoned{false};
  std::mutex mutex;
  std::condition_variable workReady;  // a block queued, or the writer giving up or closing
  std::condition_variable progress;   // a block assembled, or the writer giving up
  std::deque<Block> queue;
  std::map<std::int64_t, Compressed> compressed;
  std::int64_t submitted = 0;
  std::int64_t assembled = 0;
  int waitingWorkers = 0;
  bool closing = false;
  std::vector<std::jthread> workers;
  // The file so far: everything up to the IDAT chunks written, then the compressed bytes not
  // yet in a chunk.
  std::vector<std::uint8_t> output;
  std::vector<std::uint8_t> pendingIDAT;
  std::uint32_t adler = 1;

  std::optional<Workspace> callerWorkspace;
  std::optional<std::stop_callback<std::function<void()>>> stopCallback;

  // ---- Setup ----

  bool start(std::stop_token stopToken) {
    const bool indexed = format.pixelFormat == PixelFormat::paletteIndices;
    if (format.width < 1 || format.width > maximumSide || settings.compressionLevel < 0 ||
        settings.compressionLevel > 9 ||
        (indexed && (format.palette.empty() || format.palette.size() > 256))) {
      return false;
    }
    const auto width = static_cast<std::size_t>(format.width);
    rowBytes = width * outputBytesPerPixel(format.pixelFormat);
    const std::size_t filteredRowBytes = rowBytes + 1;
    // Rounded up without overflow, and capped so that any block size (even "all in one") fits.
    const std::size_t rowsPerBlock = settings.blockBytes / filteredRowBytes +
                                     (settings.blockBytes % filteredRowBytes != 0 ? 1 : 0);
    blockRows = static_cast<std::int64_t>(
        std::clamp<std::size_t>(rowsPerBlock, 1, static_cast<std::size_t>(maximumSide)));
    // The dictionary's rows, and one more above them for their filters.
    carriedRows = static_cast<std::int64_t>(
        (DeflateBlockCompressor::windowBytes + filteredRowBytes - 1) / filteredRowBytes + 1);
    maximumWorkers = workerCount(settings.threadCount);
    zeroRow.assign(rowBytes, 0);
    writeHeader();
    const auto zlibHeader =
        DeflateBlockCompressor::zlibHeader(settings.compressionLevel, settings.strategy);
    pendingIDAT.assign(zlibHeader.begin(), zlibHeader.end());
    // Registered last: the callback may run at once, on this thread.
    stopCallback.emplace(std::move(stopToken), std::function<void()>([this] { abandon(); }));
    return !abandoned;
  }

  void writeHeader() {
    output.assign(std::begin(pngSignature), std::end(pngSignature));
    std::vector<std::uint8_t> ihdr;
    appendBigEndian(ihdr, static_cast<std::uint32_t>(format.width));
    appendBigEndian(ihdr, 0);  // the height, known at the end
    const std::uint8_t rest[] = {8, colourType(format.pixelFormat), 0, 0, 0};
    ihdr.insert(ihdr.end(), std::begin(rest), std::end(rest));
    appendChunk(output, "IHDR", ihdr);
    if (format.pixelFormat != PixelFormat::paletteIndices) return;
    std::vector<std::uint8_t> plte;
    std::vector<std::uint8_t> trns;
    for (const auto& colour : format.palette) {
      plte.insert(plte.end(), {colour.red, colour.green, colour.blue});
      trns.push_back(colour.alpha);
    }
    // tRNS may stop after the last entry that is not opaque.
    while (!trns.empty() && trns.back() == 0xFF) trns.pop_back();
    appendChunk(output, "PLTE", plte);
    if (!trns.empty()) appendChunk(output, "tRNS", trns);
  }

  // ---- Giving up ----

  void abandon() {
    {
      std::lock_guard lock(mutex);
      abandoned = true;
    }
    workReady.notify_all();
    progress.notify_all();
  }

  void stopWorkers() {
    {
      std::lock_guard lock(mutex);
      closing = true;
    }
    workReady.notify_all();
    for (auto& worker : workers) {
      if (worker.joinable()) worker.join();
    }
    workers.clear();
  }

  // ---- The caller's side ----

  bool append(const std::uint8_t* firstRow, std::int64_t rowCount, std::ptrdiff_t stride) {
    if (finished || abandoned || rowCount < 0) return false;
    const auto width = static_cast<std::size_t>(format.width);
    try {
      for (std::int64_t i = 0; i < rowCount; ++i) {
        if (abandoned.load(std::memory_order_relaxed)) return false;
        if (rowsAppended == maximumSide) return fail();
        // A full block waits for the next row, so that the last block is always one with rows.
        if (filling.rowCount - (filling.firstOwnRow - filling.firstRow) == blockRows &&
            !submitFilling()) {
          return false;
        }
        const std::size_t at = filling.rows.size();
        filling.rows.resize(at + rowBytes);
        if (!convertRow(format.pixelFormat, firstRow + i * stride, width, format.palette.size(),
                        filling.rows.data() + at)) {
          return fail();
        }
        ++filling.rowCount;
        ++rowsAppended;
      }
    } catch (...) {
      return fail();
    }
    return true;
  }

  bool fail() {
    abandon();
    return false;
  }

  // Hands the filled block over and starts the next one with the rows it carries over.
  bool submitFilling() {
    Block next;
    next.index = filling.index + 1;
    next.firstOwnRow = filling.firstRow + filling.rowCount;
    const std::int64_t carried = std::min(carriedRows, filling.rowCount);
    next.firstRow = next.firstOwnRow - carried;
    next.rowCount = carried;
    // A block of the usual size is allocated once; a very large one grows as its rows come.
    next.rows.reserve(
        std::min(static_cast<std::size_t>(carried + blockRows) * rowBytes, reservedBlockBytes));
    next.rows.assign(filling.rows.end() - static_cast<std::ptrdiff_t>(carried * rowBytes),
                     filling.rows.end());
    Block full = std::exchange(filling, std::move(next));
    return submit(std::move(full));
  }

  bool submit(Block block) {
    if (maximumWorkers <= 1) return compressAndAssemble(std::move(block));
    std::unique_lock lock(mutex);
    // Bounded memory: no more than two blocks per thread wait or are being compressed.
    progress.wait(lock, [&] { return abandoned || submitted - assembled < 2 * maximumWorkers; });
    if (abandoned) return false;
    queue.push_back(std::move(block));
    ++submitted;
    if (waitingWorkers == 0 && static_cast<int>(workers.size()) < maximumWorkers) {
      try {
        workers.emplace_back([this] { work(); });
      } catch (...) {
        // No thread to be had: the ones running take the block, or, with none, the caller.
        if (workers.empty()) {
          Block taken = std::move(queue.back());
          queue.pop_back();
          --submitted;
          maximumWorkers = 1;
          lock.unlock();
          return compressAndAssemble(std::move(taken));
        }
      }
    }
    lock.unlock();
    workReady.notify_one();
    return true;
  }

  std::optional<std::vector<std::uint8_t>> finish() {
    if (finished) return std::nullopt;
    finished = true;
    if (abandoned || rowsAppended == 0) {
      abandon();
      stopWorkers();
      return std::nullopt;
    }
    // The last block is compressed here, while the workers finish the others.
    filling.last = true;
    {
      std::lock_guard lock(mutex);
      ++submitted;
    }
    if (!compressAndAssemble(std::exchange(filling, Block()), /*counted=*/true)) {
      stopWorkers();
      return std::nullopt;
    }
    {
      std::unique_lock lock(mutex);
      progress.wait(lock, [&] { return abandoned || assembled == submitted; });
    }
    stopWorkers();
    if (abandoned) return std::nullopt;
    try {
      appendBigEndian(pendingIDAT, adler);
      appendChunk(output, "IDAT", pendingIDAT);
      appendChunk(output, "IEND", {});
      writeBigEndian(output.data() + ihdrHeightOffset, static_cast<std::uint32_t>(rowsAppended));
      const auto crc = crc32(0, output.data() + sizeof(pngSignature) + 4, 4 + 13);
      writeBigEndian(output.data() + ihdrEnd - 4, static_cast<std::uint32_t>(crc));
      output.shrink_to_fit();
    } catch (...) {
      return std::nullopt;
    }
    return std::move(output);
  }

  // ---- Compressing ----

  void work() {
    std::optional<Workspace> workspace;
    try {
      workspace.emplace(settings);
    } catch (...) {
      abandon();
      return;
    }
    for (;;) {
      Block block;
      {
        std::unique_lock lock(mutex);
        ++waitingWorkers;
        workReady.wait(lock, [&] { return abandoned || closing || !queue.empty(); });
        --waitingWorkers;
        if (abandoned || queue.empty()) return;
        block = std::move(queue.front());
        queue.pop_front();
      }
      if (!compressAndAssemble(std::move(block), /*counted=*/true, &*workspace)) return;
    }
  }

  // Filters and compresses a block on the calling thread and adds it to the file in turn.
  // `counted`: the block is already in `submitted`.
  bool compressAndAssemble(Block block, bool counted = false, Workspace* workspace = nullptr) {
    Compressed result;
    try {
      if (!workspace) {
        if (!callerWorkspace) callerWorkspace.emplace(settings);
        workspace = &*callerWorkspace;
      }
      if (!compress(block, *workspace, result)) return fail();
      std::lock_guard lock(mutex);
      if (!counted) ++submitted;
      compressed.emplace(block.index, std::move(result));
      assembleInOrder();
    } catch (...) {
      return fail();
    }
    progress.notify_all();
    return true;
  }

  bool compress(const Block& block, Workspace& workspace, Compressed& result) {
    const std::size_t filteredRowBytes = rowBytes + 1;
    // Every carried row but the first is filtered again for the dictionary; the first only
    // serves as the row above, unless it is the image's first row.
    const std::int64_t skipped = block.firstRow == 0 ? 0 : 1;
    const auto filteredRows = static_cast<std::size_t>(block.rowCount - skipped);
    workspace.filtered.resize(filteredRows * filteredRowBytes);
    workspace.filterScratch.resize(rowBytes);
    for (std::int64_t i = skipped; i < block.rowCount; ++i) {
      // A block of the usual size is filtered in about a millisecond; a far larger one notices
      // a cancellation between its rows.
      if (abandoned.load(std::memory_order_relaxed)) return false;
      const std::uint8_t* row = block.rows.data() + static_cast<std::size_t>(i) * rowBytes;
      const std::uint8_t* prior = block.firstRow + i == 0 ? zeroRow.data() : row - rowBytes;
      PNGRowFilter::filterRow(
          settings.filters, row, prior, rowBytes, outputBytesPerPixel(format.pixelFormat),
          workspace.filtered.data() + static_cast<std::size_t>(i - skipped) * filteredRowBytes,
          workspace.filterScratch.data());
    }
    const auto dictionaryBytes =
        static_cast<std::size_t>(block.firstOwnRow - block.firstRow - skipped) * filteredRowBytes;
    const std::span<const std::uint8_t> all(workspace.filtered);
    const auto dictionary = all.first(dictionaryBytes);
    const auto data = all.subspan(dictionaryBytes);
    result.length = data.size();
    result.adler = static_cast<std::uint32_t>(adler32_z(1, data.data(), data.size()));
    return workspace.compressor.compress(dictionary, data, block.last, result.bytes, abandoned);
  }

  // Adds the compressed blocks that are next in order to the file. Under `mutex`.
  void assembleInOrder() {
    for (auto next = compressed.find(assembled); next != compressed.end();
         next = compressed.find(assembled)) {
      const Compressed& block = next->second;
      adler = static_cast<std::uint32_t>(
          adler32_combine(adler, block.adler, static_cast<z_off_t>(block.length)));
      appendIDATData(block.bytes);
      compressed.erase(next);
      ++assembled;
    }
  }

  void appendIDATData(std::span<const std::uint8_t> data) {
    while (!data.empty()) {
      const std::size_t take = std::min(idatChunkBytes - pendingIDAT.size(), data.size());
      pendingIDAT.insert(pendingIDAT.end(), data.begin(),
                         data.begin() + static_cast<std::ptrdiff_t>(take));
      data = data.subspan(take);
      if (pendingIDAT.size() == idatChunkBytes) {
        appendChunk(output, "IDAT", pendingIDAT);
        pendingIDAT.clear();
      }
    }
  }
};

PNGStreamWriter::PNGStreamWriter(ImageFormat format, Settings settings, std::stop_token stopToken)
    : impl_(std::make_unique<Impl>()) {
  impl_->format = std::move(format);
  impl_->settings = settings;
  bool started = false;
  try {
    started = impl_->start(std::move(stopToken));
  } catch (...) {
  }
  if (!started) impl_->abandoned = true;
}

PNGStreamWriter::~PNGStreamWriter() {
  // The callback is gone before anything it touches; a running one is waited for.
  impl_->stopCallback.reset();
  if (!impl_->finished) impl_->abandon();
  impl_->stopWorkers();
}

bool PNGStreamWriter::appendRows(const std::uint8_t* firstRow, std::int64_t rowCount,
                                 std::ptrdiff_t stride) {
  return impl_->append(firstRow, rowCount, stride);
}

bool PNGStreamWriter::appendRows(const Bitmap& bitmap, std::int64_t firstRow,
                                 std::int64_t rowCount) {
  const bool fits = impl_->format.pixelFormat != PixelFormat::paletteIndices &&
                    bitmap.width() == impl_->format.width && firstRow >= 0 && rowCount >= 0 &&
                    firstRow <= bitmap.height() - rowCount;
  if (!fits) return impl_->fail();
  if (rowCount == 0) return impl_->append(nullptr, 0, 0);
  return impl_->append(bitmap.row(firstRow), rowCount,
                       static_cast<std::ptrdiff_t>(bitmap.stride()));
}

std::optional<std::vector<std::uint8_t>> PNGStreamWriter::finish() { return impl_->finish(); }

std::int64_t PNGStreamWriter::rowsAppended() const { return impl_->rowsAppended; }

}  // namespace kvn
