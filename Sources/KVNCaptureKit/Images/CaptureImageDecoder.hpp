#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <stop_token>

#include "KVNCaptureKit/Images/Bitmap.hpp"
#include "KVNCaptureKit/Images/ImageByteSource.hpp"

namespace kvn {

// Decodes the first image of encoded bytes (PNG, or JPEG) into straight-alpha RGBA rows, top to
// bottom. The size from the image header is checked against the caller's limits before any
// pixel buffer is allocated, so a file that announces a huge image is refused at the cost of
// its header; truncated or corrupt data is a failure, never a crash. The bytes come from memory
// or from a file read piece by piece, so a caller that needs only the top of an image, or a
// smaller one, never holds the whole file or the whole image.
namespace CaptureImageDecoder {

struct Limits {
  std::int64_t maximumWidth = 0;
  std::int64_t maximumHeight = 0;
  std::int64_t maximumPixelCount = 0;
  // The most memory a decoder may hold for the whole image at once: the pixels of an interlaced
  // PNG (4 bytes each), whose rows are only complete after the last pass, and the coefficients
  // of a JPEG of several scans (progressive), which are only complete after the last scan. 0
  // sets no bound beyond the pixel limits. Checked on the header, before any allocation.
  std::int64_t maximumWholeImageBytes = 0;
};

// What a caller that shrinks the image allows the decoder to leave out.
struct Reduction {
  // A JPEG may be decoded at n/8 of its size (n from 1 to 8, libjpeg's DCT scaling), the
  // smallest n whose rows are still at least this wide and this high. 0 keeps the full size.
  std::int64_t minimumWidth = 0;
  std::int64_t minimumHeight = 0;
};

// Receives the decoded image one row at a time.
class RowSink {
 public:
  virtual ~RowSink() = default;
  // Called once, before any row, with the image's size (within the limits). False refuses.
  virtual bool begin(std::int64_t width, std::int64_t height) = 0;
  // Called for rows 0 to height - 1 in order with width × 4 bytes of straight RGBA. False stops
  // the decoding, which then fails.
  virtual bool row(std::int64_t y, const std::uint8_t* rgba) = 0;
  // The number of rows from the top that the sink needs, asked once after `begin`. The decoding
  // ends successfully after that many rows, without reading the rest of the data.
  virtual std::int64_t rowsNeeded() const { return std::numeric_limits<std::int64_t>::max(); }
  // The EXIF orientation (1 to 8) of a JPEG that names one, before `begin`. The rows are
  // delivered as stored; turning them is the sink's business.
  virtual void orientation(int exifOrientation) {}
};

// Streams the first image of `data` into `sink`. False when the data is not a PNG or JPEG, its
// size is outside the limits, it is truncated or corrupt, the sink refused, or `stopToken` was
// triggered (checked between rows).
bool decodeRows(std::span<const std::uint8_t> data, const Limits& limits, RowSink& sink,
                std::stop_token stopToken = {});

// The same from a byte source, read from its start in pieces as the decoding goes; a JPEG may
// come out reduced as `reduction` allows (`begin` then receives the reduced size).
bool decodeRows(ImageByteSource& source, const Limits& limits, RowSink& sink,
                const Reduction& reduction, std::stop_token stopToken = {});

// The whole first image of `data` as a bitmap, or none under the same conditions.
std::optional<Bitmap> decode(std::span<const std::uint8_t> data, const Limits& limits,
                             std::stop_token stopToken = {});

}  // namespace CaptureImageDecoder

}  // namespace kvn
