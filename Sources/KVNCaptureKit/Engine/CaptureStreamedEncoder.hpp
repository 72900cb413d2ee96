#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "KVNCaptureKit/Images/Bitmap.hpp"
#include "KVNCaptureKit/Images/CaptureImageEncoder.hpp"
#include "KVNCaptureKit/Images/PNGStreamWriter.hpp"

namespace kvn {

// Compresses the page image's rows while the capture still takes later tiles, so that little of
// the encoding is left once the last tile is in. The stitch reports rows as they become final
// (on the main thread); a feeder thread of this object hands them to a streaming PNG writer,
// whose own workers compress them. `finish` then completes the file and makes the encoded image
// from it, or, when the streamed rows are not exactly the final image (it was scaled down
// afterwards, a pixel is not opaque, a row was missed), encodes the final image afresh, so the
// result is always the same as encoding the finished image.
//
// The rows reported must stay where they are, unchanged, until `finish` returns or the object
// is destroyed; destroying it stops and joins its threads.
class CaptureStreamedEncoder {
 public:
  explicit CaptureStreamedEncoder(std::int64_t pixelWidth);
  ~CaptureStreamedEncoder();
  CaptureStreamedEncoder(const CaptureStreamedEncoder&) = delete;
  CaptureStreamedEncoder& operator=(const CaptureStreamedEncoder&) = delete;

  // Rows [firstRow, endRow) of `image` are final. Cheap: only records them for the feeder.
  void rowsFinal(const Bitmap& image, std::int64_t firstRow, std::int64_t endRow);

  // The rows reported are about to be released: stops reading them and returns once nothing
  // reads them any more. What was streamed is dropped; `finish` then encodes its image afresh.
  void withdrawRows();

  // The encoded image of `image` with `quantization`; none when the encoding fails or `stop` is
  // triggered. Blocks while the feeder and the writer finish: call it on a worker. Once only.
  std::optional<CaptureImageEncoder::EncodedImage> finish(
      const Bitmap& image, std::optional<PNGQuantizer::Quality> quantization,
      std::stop_token stop);

  // Whether the rows reported so far can still become the file (for tests).
  bool streamIsUsable() const;

 private:
  struct Band {
    const std::uint8_t* first = nullptr;
    std::int64_t rowCount = 0;
    std::ptrdiff_t stride = 0;
  };

  void feed();
  void closeAndJoin();

  const std::int64_t pixelWidth_;
  std::stop_source stop_;
  PNGStreamWriter writer_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Band> bands_;
  bool closed_ = false;
  bool usable_ = true;
  // The pixel memory the rows came from and the next row expected.
  const std::uint8_t* base_ = nullptr;
  std::int64_t nextRow_ = 0;
  std::thread feeder_;
};

}  // namespace kvn
