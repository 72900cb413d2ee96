#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KVNCaptureKit/Video/VideoFrameSink.hpp"
#include "KVNCaptureKit/Video/VideoResourcePolicy.hpp"
#include "KVNCore/Records/VideoRecordSettings.hpp"
#include "KVNPlatform/Tasks/Task.hpp"
#include "KVNPlatform/WebKit/WebKitView.hpp"

namespace kvn {

// Turns a page shown in a live web view into an MPEG-4 scroll video: scrolls the page along the
// motion of a VideoRecordSettings record frame by frame, snapshots the visible area for every
// frame and hands the pixels to a VideoFrameSink, whose worker thread converts and encodes them
// into a file in the video road's private temporary folder. The finished file passes the input
// checks (VideoResourcePolicy::validatedRecordingData, on a worker) and its bytes are returned;
// the file is removed on every way out.
//
// Frames are paced to real time on the main loop (the video's timing comes from the frame index
// alone). A writer slower than the page only makes the recording wait for room in its queue, as
// long as it goes on writing frames; one that failed, or wrote none for the stall limit, fails
// the recording. Each frame's scroll and snapshot are sent at its due time while earlier frames' answers
// are still on their way (the web engine answers in order, so each snapshot shows its own
// scroll), and the pixels are copied out of WebKit's texture on the writer's thread. A recording
// that ends early stops its writer without waiting for it. Every page script and
// snapshot is bounded by the watchdog from the moment it is sent, so a page that hangs costs at
// most that long per call. The page is re-measured every fps ÷ 5 frames and, near the end,
// after a short settle: a page that grows lengthens the video (its content height never shrinks
// during a recording), and one that keeps growing ends in tooLong once past maxFrames.
//
// The recorder neither loads, reloads nor resizes the web view: the caller lays it out at the
// record's width × viewport height. Main thread only; one recording at a time.
class ScrollVideoRecorder {
 public:
  static constexpr std::int64_t maxFrames = 3600;
  // How long one page script or snapshot may take before it counts as failed.
  static constexpr std::chrono::milliseconds defaultWatchdog{15000};
  // How long the recording waits for room while the writer writes no frame before it counts the
  // writer as hung. The writer runs below the main loop's priority, so on a machine busy with
  // other work one frame of a wide page may take seconds; a minute is far beyond any of them.
  static constexpr std::chrono::milliseconds defaultWriterStallLimit{60000};

  struct RecordResult {
    std::vector<std::uint8_t> data;
    // Frames written ÷ fps.
    double durationSeconds = 0;
    std::int64_t width = 0;
    std::int64_t viewportHeight = 0;
    std::int64_t fps = 0;
  };

  // The page's content height and visible height in points, each at least 1.
  struct PageMetrics {
    std::int64_t contentHeight = 1;
    std::int64_t innerHeight = 1;
    bool operator==(const PageMetrics&) const = default;
  };

  using SinkFactory = std::function<std::unique_ptr<VideoFrameSink>(
      const std::filesystem::path& file, VideoFrameSink::Format format)>;
  using RecordingCheck = std::function<VideoResourcePolicy::RecordingData(
      const std::filesystem::path& file, const VideoResourcePolicy::Expectation& expected)>;

  // How one frame went: the time its turn of the recording loop took on the main loop without
  // the pacing and settle waits (sending its calls, the answers it had to wait for before going
  // on: page metrics, the oldest frame when too many are in flight, all of them after the last
  // frame; and the hand-over of the frames taken meanwhile to the writer), and how far behind its
  // due time the frame began, when it could not wait for it (0 when it was on time). Told once
  // the frame is written.
  struct FrameTiming {
    std::int64_t index = 0;
    double workSeconds = 0;
    double behindSeconds = 0;
  };

  // What a recorder is given besides the settings of each recording; the application leaves
  // every field at its default.
  struct Configuration {
    std::chrono::milliseconds watchdog = defaultWatchdog;
    // Makes the writer of a recording; none: VideoFrameSink::create.
    SinkFactory makeSink;
    // Checks and reads the finished file, on a worker; none:
    // VideoResourcePolicy::validatedRecordingData.
    RecordingCheck check;
    // The folder of the temporary file; none: VideoTemporaryFolder::path().
    std::filesystem::path temporaryFolder;
    // Told of every frame written, for the benchmark; none by default.
    std::function<void(const FrameTiming&)> onFrame;
    // Told on the main thread once the writer of a recording that ended early (cancelled or
    // failed) has shut down on its own thread and closed its file; none by default.
    std::function<void()> onWriterStopped;
    // Where the writer of a recording that ended early is waited for and let go of; none: a
    // queue of the recorder's own.
    std::shared_ptr<ReleaseQueue> releases;
    std::chrono::milliseconds writerStallLimit = defaultWriterStallLimit;
  };

  ScrollVideoRecorder();
  explicit ScrollVideoRecorder(Configuration configuration);

  bool isRecording() const { return isRecording_; }
  const Configuration& configuration() const { return configuration_; }

  // Called on the main thread with the progress from 0 to 1: non-decreasing values of at most
  // 0.99 while frames are written, then 1.0 once before the file is finished.
  std::function<void(double)> onProgress;

  // Records the page `view` shows with the clamped `settings`. Throws ScrollVideoRecordError
  // (setupFailed at once when a recording runs), or CancellationError when the calling task is
  // cancelled (noticed before every frame and while a page call is pending).
  Task<RecordResult> record(std::shared_ptr<WebKitView> view, VideoRecordSettings settings);

  // The frames of a page of `contentHeight` points: fps × the record's estimated duration, at
  // least 1; maxFrames + 1 when the duration or interval gives no count.
  static std::int64_t frameCount(std::int64_t contentHeight, const VideoRecordSettings& settings,
                                 double frameInterval);

  // The metrics script's answer read within the capture engine's bounds (a content height above
  // the page-height ceiling, a missing or unusable value, or no answer give `fallback`).
  static PageMetrics pageMetrics(const WebKitScriptResult& answer, PageMetrics fallback);

  // The scripts the recorder runs in the capture engine's script world.
  static const std::string& metricsScript();
  static std::string scrollScript(std::int64_t y);

 private:
  class Run;

  Configuration configuration_;
  bool isRecording_ = false;
};

}  // namespace kvn
