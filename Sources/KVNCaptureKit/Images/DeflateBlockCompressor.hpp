#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace kvn {

// Compresses the pieces of one zlib stream independently, so that several threads can each
// take a piece, as parallel gzip tools do. Each piece is raw DEFLATE data that may refer back
// into the last 32 KiB of the bytes before it (given as a preset dictionary); every piece but
// the last ends with a sync flush, which leaves the output byte-aligned and the stream open, so
// the pieces' outputs laid end to end form one valid DEFLATE stream. The caller writes the zlib
// header and the Adler-32 of the whole data around it.
//
// One compressor keeps zlib's state (a few hundred KiB) from one piece to the next; it is used
// by one thread at a time.
class DeflateBlockCompressor {
 public:
  // The zlib strategies that suit image data.
  enum class Strategy { standard, filtered, runLength, huffmanOnly };

  // DEFLATE reaches back at most this far.
  static constexpr std::size_t windowBytes = 32 * 1024;

  // `level` is zlib's, 0 to 9.
  DeflateBlockCompressor(int level, Strategy strategy);
  ~DeflateBlockCompressor();
  DeflateBlockCompressor(const DeflateBlockCompressor&) = delete;
  DeflateBlockCompressor& operator=(const DeflateBlockCompressor&) = delete;

  // Appends the compressed form of `data` to `out`. `dictionary` holds the bytes that come
  // right before `data` in the stream (only its last `windowBytes` are used; empty for the
  // first piece). A piece that is not `last` ends with a sync flush; the last one ends the
  // stream. False when zlib fails, memory runs out or `abandoned` turns true (it is read between
  // slices of the input, so a large piece gives up within a millisecond or two).
  bool compress(std::span<const std::uint8_t> dictionary, std::span<const std::uint8_t> data,
                bool last, std::vector<std::uint8_t>& out, const std::atomic<bool>& abandoned);

  // The two bytes that open a zlib stream of this level and strategy: a 32 KiB window and no
  // preset dictionary (the pieces' dictionaries are the stream's own earlier bytes).
  static std::array<std::uint8_t, 2> zlibHeader(int level, Strategy strategy);

 private:
  struct Stream;
  std::unique_ptr<Stream> stream_;
  int level_;
  Strategy strategy_;
};

}  // namespace kvn
