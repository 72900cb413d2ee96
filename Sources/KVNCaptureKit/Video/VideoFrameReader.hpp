#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace kvn {

// Reads the frames of an MPEG-4 file with H.264 video, in presentation order, scaled to a size
// of the caller's choice as RGBA pixels.
//
// The file is opened by us without following a link and without blocking, must be a regular
// file, and reaches FFmpeg only through its descriptor; the demuxer is limited to the
// mov/mp4 family and the decoder to H.264. The file must hold exactly one video track (cover
// art, an attached picture beside it, is passed over) of at most 3840 × 2160 pixels as shown;
// its size is checked before anything is decoded. A video is read as its display matrix shows
// it (VideoDisplayOrientation): its width and height are the displayed ones and its pixels come
// turned and mirrored as the matrix says; any other matrix is refused, as the video checks
// refuse it.
//
// Used by one thread at a time, typically a worker.
class VideoFrameReader {
 public:
  // The largest video accepted as shown, as the video checks allow.
  static constexpr std::int64_t maximumWidth = 3840;
  static constexpr std::int64_t maximumHeight = 2160;

  // A decoded frame, its time given as a fraction of seconds: `ticks` × `tickNumerator` ÷
  // `tickDenominator`, counted from the start of the video.
  struct FrameTime {
    std::int64_t ticks = 0;
    std::int64_t tickNumerator = 1;
    std::int64_t tickDenominator = 1;

    // Whether the frame is shown at or before `index` ÷ `fps` seconds, compared exactly.
    bool isAtOrBefore(std::int64_t index, std::int64_t fps) const;
  };

  // None when the file cannot be opened safely or is not such a video.
  static std::unique_ptr<VideoFrameReader> open(const std::filesystem::path& path);

  ~VideoFrameReader();
  VideoFrameReader(const VideoFrameReader&) = delete;
  VideoFrameReader& operator=(const VideoFrameReader&) = delete;

  std::int64_t width() const;
  std::int64_t height() const;

  // Decodes up to the next frame and returns its time; none at the end of the video. A packet
  // that does not decode is passed over, so its frame is missing from the sequence. The frame
  // stays held until the next call.
  std::optional<FrameTime> decodeNextFrame();

  // Keeps the frame decoded last as the current one; `pixels` then scales the current frame.
  void keepLastFrame();
  bool hasCurrentFrame() const;

  // The current frame as shown, scaled to `width` × `height` RGBA pixels (the fourth byte 255),
  // rows packed. False when there is no current frame or scaling fails.
  bool pixels(std::int64_t width, std::int64_t height, std::vector<std::uint8_t>& rgba);

 private:
  struct State;
  explicit VideoFrameReader(std::unique_ptr<State> state);
  // The current frame as coded, scaled.
  bool scaledPixels(std::int64_t width, std::int64_t height, std::vector<std::uint8_t>& rgba);

  std::unique_ptr<State> state_;
};

}  // namespace kvn
