#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "KVNPlatform/Tasks/ReleaseQueue.hpp"

namespace kvn {

// The MP4 writer of a scroll video: takes BGRA frames and writes them as H.264 (yuv420p through
// libx264) into an MPEG-4 file, on a worker thread of its own.
//
// The caller hands frames over through a small bounded queue and may go on at once; the worker
// converts, encodes and muxes them. A frame may also be handed over as a source that makes its
// pixels on the worker, so that copying them out of where they are held costs the caller nothing. `isReadyForMoreMediaData()` says whether the queue has room,
// and a frame offered while it has none is refused, never dropped silently.
//
// The file is created by the sink itself, exclusively, without following a link, with the
// permissions 0600, and FFmpeg writes it through the descriptor, never by its path. A sink that
// fails, is cancelled or is destroyed before it finished removes the file: only a finished sink
// leaves one, which then belongs to the caller.
//
// H.264 in 4:2:0 needs an even width and height. An odd requested size is encoded at the even
// size one pixel smaller (within the ±2 pixel tolerance the video checks allow), the frames
// being scaled to it; `format()` keeps the requested size for the record of the video.
//
// Every member is called from one thread (the main thread of a recording); only the worker
// touches FFmpeg and runs frame sources.
class VideoFrameSink {
 public:
  struct Format {
    std::int64_t width = 0;   // pixels of the frames handed in
    std::int64_t height = 0;  // pixels of the frames handed in
    std::int64_t fps = 0;     // frames per second of the video
  };

  // The pixels a frame source made on the worker: at least width × height pixels of 4 bytes as
  // `append` takes them, rows `stride` bytes apart, at `bytes` (`size` bytes), kept alive by
  // `owner` until the frame is encoded.
  struct SourcePixels {
    std::shared_ptr<const void> owner;
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
    std::int64_t stride = 0;
  };
  // Makes a frame's pixels; called once, on the worker, and dropped there once it returned. What
  // it throws fails the writer with that failure.
  using FrameSource = std::function<SourcePixels()>;

  // Frames waiting for the worker at most. A frame of a 3840 × 2000 page is 30 MB, so the queue
  // stays short; two frames in hand are enough to keep the encoder busy while the next snapshot
  // is taken.
  static constexpr std::size_t defaultQueueCapacity = 3;

  // Runs on the worker before each frame is written, with the frame's index; tests slow the
  // writer down with it.
  using FrameHook = std::function<void(std::int64_t frameIndex)>;

  // Creates the file at `path` and starts the worker. Throws ScrollVideoRecordError::setupFailed
  // when the size or frame rate is out of range (1 to 8192 pixels, 1 to 240 fps), when the file
  // cannot be created (an existing entry included) or the encoder cannot be set up; no file is
  // left then.
  static std::unique_ptr<VideoFrameSink> create(const std::filesystem::path& path, Format format,
                                                std::size_t queueCapacity = defaultQueueCapacity,
                                                FrameHook beforeEachFrame = {});

  ~VideoFrameSink();
  VideoFrameSink(const VideoFrameSink&) = delete;
  VideoFrameSink& operator=(const VideoFrameSink&) = delete;

  const Format& format() const { return format_; }
  std::int64_t encodedWidth() const { return encodedWidth_; }
  std::int64_t encodedHeight() const { return encodedHeight_; }

  // The even size a requested width or height is encoded at.
  static std::int64_t encodedDimension(std::int64_t requested) { return requested & ~std::int64_t{1}; }

  // Whether the queue has room for a frame and the writer has not failed.
  bool isReadyForMoreMediaData() const;

  // Offers the frame shown from `frameIndex` ÷ fps seconds on: width × height pixels of 4 bytes
  // (blue, green, red, and one byte that is ignored), rows `stride` bytes apart. The pixels are
  // copied. Returns false, keeping nothing, when the queue is full, the writer has failed or
  // finishing has begun, or when the frame is smaller than the format or its index does not
  // follow the previous one's.
  bool append(std::span<const std::uint8_t> bgra, std::int64_t stride, std::int64_t frameIndex);

  // Like the above, but the pixels are made by `source` on the worker when the frame's turn
  // comes; pixels that do not fit the format fail the writer.
  bool append(FrameSource source, std::int64_t frameIndex);

  // Whether the writer failed; `finishWriting()` then gives the failure.
  bool hasFailed() const;

  // The frames the worker has written so far.
  std::int64_t framesWritten() const;

  // Ends the input: the worker writes the queued frames, drains the encoder and completes the
  // file. The future becomes ready when the file is complete, or holds the writer's failure
  // (ScrollVideoRecordError::writeFailed, the file removed). Called once; waiting on the future
  // blocks, so a caller on the main loop polls it.
  std::shared_future<void> finishWriting();

  // Stops the worker at the next frame, waits for it and removes the file. Safe after a failure
  // and after finishing began; does nothing once the file is complete.
  void cancelWriting();

  // Like cancelWriting, but without waiting: the worker stops and removes the file on its own
  // thread, the sink is destroyed on `releases`, and `stopped` (if any) then runs on the main
  // context.
  static void stopInBackground(std::unique_ptr<VideoFrameSink> sink, ReleaseQueue& releases,
                               std::function<void()> stopped);

 private:
  struct Frame {
    std::unique_ptr<std::uint8_t[]> pixels;  // width × height × 4, rows packed; none with a source
    FrameSource source;
    std::int64_t index = 0;
  };
  class Encoder;

  VideoFrameSink(std::filesystem::path path, int descriptor, Format format,
                 std::size_t queueCapacity, std::unique_ptr<Encoder> encoder,
                 FrameHook beforeEachFrame);

  // Whether `size` bytes with rows `stride` bytes apart hold a frame of the format.
  bool fits(std::size_t size, std::int64_t stride) const;
  // Whether a frame of `frameIndex` may be queued: there is room, the writer goes on and the index
  // follows the previous one's.
  bool accepts(std::int64_t frameIndex) const;
  // Queues a frame that was accepted; only the calling thread adds frames, so the room is there.
  void push(Frame frame);
  void requestStop();
  void run();
  void encode(Frame& frame);
  void fail(std::exception_ptr error);
  // Drops the queue and the encoder of a cancelled, unfinished sink, removes the file and
  // answers the future; does nothing once the sink completed or failed.
  void abandon();
  void removeFile();

  const std::filesystem::path path_;
  int descriptor_ = -1;
  const Format format_;
  const std::int64_t encodedWidth_;
  const std::int64_t encodedHeight_;
  const std::size_t queueCapacity_;
  std::unique_ptr<Encoder> encoder_;
  const FrameHook beforeEachFrame_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Frame> queue_;
  bool finishing_ = false;
  bool cancelled_ = false;
  bool failed_ = false;
  bool complete_ = false;
  std::int64_t nextIndex_ = 0;
  std::int64_t framesWritten_ = 0;

  std::promise<void> finished_;
  std::shared_future<void> finishedFuture_;
  bool finishRequested_ = false;
  std::thread worker_;
};

}  // namespace kvn
