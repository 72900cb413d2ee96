#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

namespace kvn {

// Turns a checked MPEG-4 scroll video into an animated GIF: samples the video at a fixed frame
// rate, scales the frames to a target width, reduces each to a palette of its own with the
// project's quantizer and writes it at once, reporting progress frame by frame and stopping when
// asked to.
//
// Frame i shows the video as it is at exactly i ÷ fps seconds: the last frame presented at or
// before that time. A frame that does not decode leaves the one before it on screen; frames
// before the first decodable one show that one. Delays are whole hundredths of a second chosen
// so that the running total stays as close as possible to i ÷ fps (3 and 4 alternate at 30 fps).
//
// Holds no state; every call works on its own reader and writer and runs entirely on the
// calling thread, which should be a worker.
class GIFExporter {
 public:
  GIFExporter() = delete;

  // The same limits as the GIF limits of the video checks; the exporter applies its own copy to
  // the frames it really gets.
  static constexpr std::int64_t maxFrames = 300;
  static constexpr std::int64_t maximumWidth = 1600;
  static constexpr std::int64_t maximumHeight = 2160;
  static constexpr std::int64_t maximumFPS = 30;
  static constexpr double maximumDurationSeconds = 360;
  // Width × height × frames × 4 bytes of decoded frames at most (768 MiB).
  static constexpr std::int64_t maximumWorkingBytes = 805'306'368;

  class GIFError : public std::runtime_error {
   public:
    enum class Case { invalidVideo, writeFailed };
    explicit GIFError(Case value);
    Case caseValue() const { return case_; }
    bool operator==(const GIFError& other) const { return case_ == other.case_; }
    // "動画を読み込めませんでした。" or "GIF の書き出しに失敗しました。", in the display language.
    std::string description() const;

   private:
    Case case_;
  };

  // Called with (frames completed, frames in total): (0, N) before the first frame, then after
  // every frame written. Runs on the converting thread.
  using Progress = std::function<void(std::int64_t completed, std::int64_t total)>;
  // Asked before each frame and before the file is completed; true stops the conversion.
  using CancellationCheck = std::function<bool()>;

  struct FrameSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool operator==(const FrameSize&) const = default;
  };

  // Converts the video at `mp4Path` (`durationSeconds` as the video checks measured it) into a
  // GIF written to `destinationDescriptor`, an empty file opened for writing that the caller
  // created and owns (the export creates ".tmp-kvn-gif-" UUID ".gif" in the private temporary
  // folder, exclusively, and removes it on every way out). The GIF is at most `targetWidth`
  // pixels wide (a narrower video is not enlarged), has `fps` frames a second, and repeats for
  // ever when `loop` is true.
  //
  // Throws GIFError::invalidVideo for arguments out of range (a duration not in (0, 360], an fps
  // not in 1 to 30, a target width not in 1 to 1600), a frame count not in 1 to 300, a video
  // that cannot be opened safely or has no decodable frame, and frames too large for the
  // limits; GIFError::writeFailed when the destination cannot be written; CancellationError
  // when `isCancelled` answers true, after which nothing more is written. After a failure the
  // destination may hold part of a GIF.
  static void exportGIF(const std::filesystem::path& mp4Path, double durationSeconds,
                        int destinationDescriptor, std::int64_t targetWidth, std::int64_t fps,
                        bool loop, const Progress& progress = {},
                        const CancellationCheck& isCancelled = {});

  // The frames of a GIF of `durationSeconds` at `fps`: the whole part of their product, or
  // GIFError::invalidVideo when that product is not finite or not in 1 to `maxFrames`.
  static std::int64_t frameCount(double durationSeconds, std::int64_t fps);

  // The size the frames of a `videoWidth` × `videoHeight` video get at `targetWidth`: scaled
  // down to the target width with the aspect ratio kept (never enlarged), the height to the
  // nearest whole pixel, halves away from zero, each side at least 1.
  static FrameSize frameSize(std::int64_t videoWidth, std::int64_t videoHeight,
                             std::int64_t targetWidth);

  // The delay after frame `frameIndex` in hundredths of a second: the frame's rounded end time
  // minus its rounded start time, so the delays of the first n frames add up to n ÷ fps
  // seconds rounded to the nearest hundredth.
  static int delayCentiseconds(std::int64_t frameIndex, std::int64_t fps);
};

}  // namespace kvn
