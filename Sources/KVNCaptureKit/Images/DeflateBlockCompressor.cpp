#include "KVNCaptureKit/Images/DeflateBlockCompressor.hpp"

#include <zlib.h>

#include <algorithm>

namespace kvn {

namespace {

// The input is handed to zlib in slices of this size, between which a cancellation is noticed:
// about a millisecond of work at the levels captures use.
constexpr std::size_t inputSliceBytes = 64 * 1024;
// When zlib's bound on the output is exceeded after all (it should not be), the buffer grows by
// this much at a time.
constexpr std::size_t outputGrowthBytes = 64 * 1024;
// A window of 2^15 bytes, negated for raw DEFLATE without zlib's own header and trailer.
constexpr int rawWindowBits = -15;
// zlib's default: 128 KiB of hash tables, the usual balance of speed and memory.
constexpr int memoryLevel = 8;

int zlibStrategy(DeflateBlockCompressor::Strategy strategy) {
  using Strategy = DeflateBlockCompressor::Strategy;
  switch (strategy) {
    case Strategy::standard: return Z_DEFAULT_STRATEGY;
    case Strategy::filtered: return Z_FILTERED;
    case Strategy::runLength: return Z_RLE;
    case Strategy::huffmanOnly: return Z_HUFFMAN_ONLY;
  }
  return Z_DEFAULT_STRATEGY;
}

}  // namespace

struct DeflateBlockCompressor::Stream {
  z_stream z{};
  bool initialised = false;
  ~Stream() {
    if (initialised) deflateEnd(&z);
  }
};

DeflateBlockCompressor::DeflateBlockCompressor(int level, Strategy strategy)
    : level_(level), strategy_(strategy) {}

DeflateBlockCompressor::~DeflateBlockCompressor() = default;

bool DeflateBlockCompressor::compress(std::span<const std::uint8_t> dictionary,
                                      std::span<const std::uint8_t> data, bool last,
                                      std::vector<std::uint8_t>& out,
                                      const std::atomic<bool>& abandoned) {
  const std::size_t start = out.size();
  try {
    if (!stream_) stream_ = std::make_unique<Stream>();
    z_stream& z = stream_->z;
    if (!stream_->initialised) {
      if (deflateInit2(&z, level_, Z_DEFLATED, rawWindowBits, memoryLevel,
                       zlibStrategy(strategy_)) != Z_OK) {
        return false;
      }
      stream_->initialised = true;
    } else if (deflateReset(&z) != Z_OK) {
      return false;
    }
    if (!dictionary.empty()) {
      const auto window = dictionary.last(std::min(windowBytes, dictionary.size()));
      if (deflateSetDictionary(&z, window.data(), static_cast<uInt>(window.size())) != Z_OK) {
        return false;
      }
    }
    // Room for the worst case of the whole piece, plus the few bytes of the closing flush.
    out.resize(start + deflateBound(&z, static_cast<uLong>(data.size())) + 16);
    std::size_t written = start;
    std::size_t offset = 0;
    for (;;) {
      if (abandoned.load(std::memory_order_relaxed)) {
        out.resize(start);
        return false;
      }
      const std::size_t take = std::min(inputSliceBytes, data.size() - offset);
      z.next_in = const_cast<Bytef*>(data.data() + offset);
      z.avail_in = static_cast<uInt>(take);
      offset += take;
      const bool end = offset == data.size();
      const int flush = !end ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
      for (;;) {
        if (written == out.size()) out.resize(out.size() + outputGrowthBytes);
        z.next_out = out.data() + written;
        z.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - written, UINT32_MAX));
        const int result = deflate(&z, flush);
        written = static_cast<std::size_t>(z.next_out - out.data());
        if (result == Z_STREAM_END) break;
        if (result != Z_OK && result != Z_BUF_ERROR) {
          out.resize(start);
          return false;
        }
        // zlib is done with this call's input and flush once it leaves output room unused.
        if (z.avail_out != 0 && flush != Z_FINISH) break;
        if (z.avail_out != 0 && result == Z_BUF_ERROR) {
          out.resize(start);
          return false;
        }
      }
      if (end) break;
    }
    out.resize(written);
    return true;
  } catch (...) {
    // Out of memory: the piece is dropped like any other failure.
    out.resize(start);
    return false;
  }
}

std::array<std::uint8_t, 2> DeflateBlockCompressor::zlibHeader(int level, Strategy strategy) {
  // Method 8 (DEFLATE) with a 32 KiB window; the level hint is the one zlib itself writes.
  constexpr std::uint8_t methodAndWindow = 0x78;
  int levelHint = 3;
  if (strategy == Strategy::huffmanOnly || strategy == Strategy::runLength || level < 2) {
    levelHint = 0;
  } else if (level < 6) {
    levelHint = 1;
  } else if (level == 6) {
    levelHint = 2;
  }
  int flags = levelHint << 6;
  flags += 31 - (methodAndWindow * 256 + flags) % 31;
  return {methodAndWindow, static_cast<std::uint8_t>(flags)};
}

}  // namespace kvn
