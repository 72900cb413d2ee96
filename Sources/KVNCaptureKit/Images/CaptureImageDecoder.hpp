#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>

#include "KVNCaptureKit/Images/Bitmap.hpp"

namespace kvn {

// Decodes the first image of encoded bytes (PNG, or JPEG) into straight-alpha RGBA rows, top to
// bottom. The size from the image header is checked against the caller's limits before any
// pixel buffer is allocated, so a file that announces a huge image is refused at the cost of
// its header; truncated or corrupt data is a failure, never a crash.
namespace CaptureImageDecoder {

struct Limits {
  std::int64_t maximumWidth = 0;
  std::int64_t maximumHeight = 0;
  std::int64_t maximumPixelCount = 0;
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
};

// Streams the first image of `data` into `sink`. False when the data is not a PNG or JPEG, its
// size is outside the limits, it is truncated or corrupt, the sink refused, or `stopToken` was
// triggered (checked between rows).
bool decodeRows(std::span<const std::uint8_t> data, const Limits& limits, RowSink& sink,
                std::stop_token stopToken = {});

// The whole first image of `data` as a bitmap, or none under the same conditions.
std::optional<Bitmap> decode(std::span<const std::uint8_t> data, const Limits& limits,
                             std::stop_token stopToken = {});

}  // namespace CaptureImageDecoder

}  // namespace kvn
