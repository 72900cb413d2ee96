#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include "KVNCaptureKit/Images/Bitmap.hpp"
#include "KVNCaptureKit/Images/DeflateBlockCompressor.hpp"
#include "KVNCaptureKit/Images/PNGRowFilter.hpp"

namespace kvn {

// Writes a PNG from rows handed over top to bottom as they become final, compressing blocks of
// rows on worker threads while later rows are still being made.
//
// The rows are cut into blocks of about `Settings::blockBytes` of filtered data. Each block is
// filtered and compressed on its own, as parallel gzip tools do: its DEFLATE data may refer back
// into the previous block's last 32 KiB of filtered bytes (given as a preset dictionary) and
// ends with a sync flush, so the blocks' outputs laid end to end are one zlib stream, whose
// Adler-32 is combined from the blocks'. Block boundaries depend only on row numbers, so the
// file's bytes are the same whatever the thread count and however the rows are handed over. The
// result is an ordinary non-interlaced 8-bit PNG in IDAT chunks of at most `idatChunkBytes`,
// as high as the number of rows appended.
//
// A writer is used from one thread at a time (calls may come from different threads, one after
// the other). `appendRows` copies the rows, converted to the file's layout, into the block being
// filled, so the caller's rows may change afterwards. A full block goes to the workers when the
// next row arrives; threads start only once there is such a block, so a small image is written
// on the caller's thread alone. At most twice as many blocks as threads wait or are being
// compressed; with that many in flight `appendRows` waits for one to finish, and `finish`
// compresses the last block itself and waits for the others, so neither belongs on the main
// loop. Cancellation through the stop token, a failure (zlib, memory, a row that does not fit
// the format) and destruction stop the workers within a few milliseconds; the threads never
// outlive the writer, and a cancelled or failed writer gives no file.
class PNGStreamWriter {
 public:
  // How the rows handed to `appendRows` are laid out, and so the file's colour type.
  enum class PixelFormat {
    // 4 bytes a pixel, straight alpha; written as RGBA (colour type 6).
    rgba,
    // 4 bytes a pixel whose alpha is 255 everywhere; written as RGB (colour type 2). A row with
    // any other alpha fails the writer (the caller may then write the image as `rgba`).
    opaqueRGBA,
    // 1 byte a pixel, an index into the palette; written as indexed colour (colour type 3) with
    // PLTE and, when an entry is not opaque, tRNS. An index past the palette fails the writer.
    paletteIndices,
  };

  struct PaletteColour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 0xFF;
    bool operator==(const PaletteColour&) const = default;
  };

  // What the file's header says besides the height, which is the number of rows appended.
  struct ImageFormat {
    std::int64_t width = 0;
    PixelFormat pixelFormat = PixelFormat::rgba;
    // For `paletteIndices` only: 1 to 256 entries.
    std::vector<PaletteColour> palette;
  };

  // More threads would mostly take cores from the web engine and from the other widths of a
  // capture that may be encoded at the same time.
  static constexpr int maximumThreadCount = 8;
  // Chosen with kvn-capture-images on a capture-like page of 1280 × 20,000 pixels: 256 KiB
  // blocks gave the smallest file (8.03 MB; 64 KiB +0.2 %, 1 MiB +0.2 %, 4 MiB +0.3 %, libpng's
  // single stream +0.3 %) at the same speed, and about 300 blocks share out evenly over threads.
  static constexpr std::size_t defaultBlockBytes = 256 * 1024;
  // IDAT chunks of 256 KiB keep the chunk overhead of a 100-megapixel capture negligible.
  static constexpr std::size_t idatChunkBytes = 256 * 1024;
  // The format limits the width and the height to 2^31 - 1.
  static constexpr std::int64_t maximumSide = 0x7FFFFFFF;

  struct Settings {
    int compressionLevel = 6;  // zlib level, 0 to 9
    PNGRowFilter::Choice filters = PNGRowFilter::Choice::adaptive;
    DeflateBlockCompressor::Strategy strategy = DeflateBlockCompressor::Strategy::standard;
    // Worker threads; 0 for the machine's hardware threads. At most `maximumThreadCount`. With
    // 1 every block is compressed on the thread that hands it over, and no thread is started.
    int threadCount = 0;
    // Filtered bytes per block, rounded up to whole rows.
    std::size_t blockBytes = defaultBlockBytes;
  };

  // A writer that has failed from the start (every call then fails) when the width is not
  // 1 to `maximumSide`, the palette does not fit the pixel format, or the level is not 0 to 9.
  // When `stopToken` is triggered the writer gives up, whichever thread triggers it.
  PNGStreamWriter(ImageFormat format, Settings settings, std::stop_token stopToken);
  ~PNGStreamWriter();
  PNGStreamWriter(const PNGStreamWriter&) = delete;
  PNGStreamWriter& operator=(const PNGStreamWriter&) = delete;

  // Appends `rowCount` rows below those appended before: row i is `width` pixels of the input
  // layout at `firstRow + i × stride`. False, now and for every later call, when the writer
  // is cancelled or has failed, or `finish` was called.
  bool appendRows(const std::uint8_t* firstRow, std::int64_t rowCount, std::ptrdiff_t stride);
  // The rows [firstRow, firstRow + rowCount) of a bitmap as the rows that follow; for the two
  // RGBA formats and a bitmap as wide as the image.
  bool appendRows(const Bitmap& bitmap, std::int64_t firstRow, std::int64_t rowCount);

  // Compresses what is left, waits for the workers and returns the complete PNG file, whose
  // height is the number of rows appended. None when no row was appended, or when the writer
  // was cancelled or has failed. The writer is spent afterwards.
  std::optional<std::vector<std::uint8_t>> finish();

  std::int64_t rowsAppended() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kvn
