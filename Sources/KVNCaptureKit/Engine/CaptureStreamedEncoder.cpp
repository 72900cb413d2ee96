/*
 * Queues bands of finished rows under a mutex while one feeder thread takes them off and hands
 * them to the PNG writer, so that compression overlaps the capture. Closing the queue ends the
 * feeder once it is empty. A mismatch, a failed append or a withdrawal turns the stream unusable
 * for good, and finish, which joins the feeder before it completes the file, then falls back to a
 * fresh encoding.
 */
#include "KVNCaptureKit/Engine/CaptureStreamedEncoder.hpp"

#include <utility>

namespace kvn {

CaptureStreamedEncoder::CaptureStreamedEncoder(std::int64_t pixelWidth)
    : pixelWidth_(pixelWidth),
      writer_({.width = pixelWidth,
               .pixelFormat = PNGStreamWriter::PixelFormat::opaqueRGBA,
               .palette = {}},
              CaptureImageEncoder::losslessSettings, stop_.get_token()) {
  // Started in the body, when the members that feed uses are all initialised.
  feeder_ = std::thread([this] { feed(); });
}

CaptureStreamedEncoder::~CaptureStreamedEncoder() {
  // Requested before the join, so that the destructor does not wait for queued rows to be
  // compressed.
  stop_.request_stop();
  closeAndJoin();
}

void CaptureStreamedEncoder::rowsFinal(const Bitmap& image, std::int64_t firstRow,
                                       std::int64_t endRow) {
  {
    const std::lock_guard lock(mutex_);
    if (closed_ || !usable_) return;
    if (!base_) base_ = image.data();
    // Rows must come in order, without gaps, from one image as wide as the file.
    if (image.data() != base_ || image.width() != pixelWidth_ || firstRow != nextRow_ ||
        endRow <= firstRow || endRow > image.height()) {
      usable_ = false;
    } else {
      bands_.push_back(
          {.first = image.row(firstRow), .rowCount = endRow - firstRow, .stride = image.stride()});
      nextRow_ = endRow;
    }
  }
  changed_.notify_all();
}

void CaptureStreamedEncoder::withdrawRows() {
  {
    const std::lock_guard lock(mutex_);
    usable_ = false;
    bands_.clear();
  }
  // The writer gives up the rows it is filtering at its next check of the stop token.
  stop_.request_stop();
  closeAndJoin();
}

void CaptureStreamedEncoder::feed() {
  for (;;) {
    Band band;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return closed_ || !bands_.empty(); });
      // Checked after the wait instead of closed_, so bands queued before closing are still taken
      // off.
      if (bands_.empty()) return;
      band = bands_.front();
      bands_.pop_front();
      if (!usable_) continue;
    }
    // A failure (a pixel that is not opaque, a cancellation) leaves the stream unusable; the
    // bands still queued are then only dropped.
    if (!writer_.appendRows(band.first, band.rowCount, band.stride)) {
      const std::lock_guard lock(mutex_);
      usable_ = false;
    }
  }
}

void CaptureStreamedEncoder::closeAndJoin() {
  {
    const std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
  // Joinable only the first time, which lets the destructor follow finish or withdrawRows.
  if (feeder_.joinable()) feeder_.join();
}

bool CaptureStreamedEncoder::streamIsUsable() const {
  const std::lock_guard lock(mutex_);
  return usable_;
}

std::optional<CaptureImageEncoder::EncodedImage> CaptureStreamedEncoder::finish(
    const Bitmap& image, std::optional<PNGQuantizer::Quality> quantization,
    std::stop_token stop) {
  // Registered before the join, so that a stop during the wait also reaches the writer.
  const std::stop_callback stopStreaming(stop, [this] { stop_.request_stop(); });
  closeAndJoin();
  if (stop.stop_requested()) return std::nullopt;
  bool streamed = false;
  {
    const std::lock_guard lock(mutex_);
    streamed = usable_ && base_ == image.data() && image.width() == pixelWidth_ &&
               nextRow_ == image.height() && writer_.rowsAppended() == image.height();
  }
  if (streamed) {
    if (auto png = writer_.finish()) {
      return CaptureImageEncoder::encodeWithLossless(std::move(*png), image, quantization, stop);
    }
    if (stop.stop_requested()) return std::nullopt;
  }
  return CaptureImageEncoder::encode(image, quantization, stop);
}

}  // namespace kvn
