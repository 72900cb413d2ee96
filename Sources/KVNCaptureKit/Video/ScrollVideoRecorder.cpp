#include "KVNCaptureKit/Video/ScrollVideoRecorder.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <exception>
#include <optional>
#include <utility>

#include "KVNCaptureKit/Engine/CaptureJavaScriptValuePolicy.hpp"
#include "KVNCaptureKit/Engine/CapturePageScripts.hpp"
#include "KVNCaptureKit/Engine/CapturePipeline.hpp"
#include "KVNCaptureKit/Video/ScrollVideoFrameCount.hpp"
#include "KVNCaptureKit/Video/ScrollVideoRecordError.hpp"
#include "KVNCaptureKit/Video/VideoTemporaryFolder.hpp"
#include "KVNCaptureKit/Video/WebKitCallWatchdog.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"

namespace kvn {

namespace {

using Clock = std::chrono::steady_clock;

// Frames whose snapshot was asked for and whose pixels have not been taken yet, at most, besides
// the newest: those of about a tenth of a second, at least 3. The web engine answers the calls of
// a frame while the next frames' calls wait in its queue, so its round trips overlap the frames'
// pacing; more would only hold more pixels.
std::size_t framesInFlight(std::int64_t fps) {
  return static_cast<std::size_t>(std::clamp<std::int64_t>(fps / 10, 3, 6));
}

// Frames of a snapshot whose pixels are not the video's size (a display scale above 1) are
// brought to it by taking the nearest pixel, on the writer's thread.
std::vector<std::uint8_t> resampled(const WebKitSnapshot& snapshot, std::int64_t width,
                                    std::int64_t height) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height * 4));
  for (std::int64_t y = 0; y < height; ++y) {
    const std::int64_t sy = std::min(snapshot.height - 1, y * snapshot.height / height);
    const std::uint8_t* source = snapshot.pixels.data() + sy * snapshot.stride;
    std::uint8_t* target = pixels.data() + y * width * 4;
    for (std::int64_t x = 0; x < width; ++x) {
      const std::int64_t sx = std::min(snapshot.width - 1, x * snapshot.width / width);
      std::copy_n(source + sx * 4, 4, target + x * 4);
    }
  }
  return pixels;
}

// The writer's failure as the recording reports it: its own writeFailed and a snapshot whose
// pixels could not be taken as they are, anything else as writeFailed with the failure's text.
[[noreturn]] void rethrowAsWriteFailed(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const ScrollVideoRecordError& error) {
    if (error.caseValue() == ScrollVideoRecordError::Case::writeFailed ||
        error.caseValue() == ScrollVideoRecordError::Case::snapshotFailed)
      throw;
    throw ScrollVideoRecordError::writeFailed(error.description());
  } catch (const std::exception& error) {
    throw ScrollVideoRecordError::writeFailed(std::string(error.what()));
  } catch (...) {
    throw ScrollVideoRecordError::writeFailed();
  }
}

// Sets the flag for the life of a recording, however it ends.
class RecordingFlag {
 public:
  explicit RecordingFlag(bool& flag) : flag_(flag) { flag_ = true; }
  ~RecordingFlag() { flag_ = false; }
  RecordingFlag(const RecordingFlag&) = delete;
  RecordingFlag& operator=(const RecordingFlag&) = delete;

 private:
  bool& flag_;
};

// Removes the temporary file and stops an unfinished writer on every way out. The writer shuts
// down on its own thread, is let go of on the release queue and `onStopped` is then told on the
// main context; the file's name is removed at once, its space once the writer closed it.
struct WriterCleanup {
  std::filesystem::path file;
  std::unique_ptr<VideoFrameSink> sink;
  std::shared_ptr<ReleaseQueue> releases;
  std::function<void()> onStopped;
  ~WriterCleanup() {
    if (sink) VideoFrameSink::stopInBackground(std::move(sink), *releases, std::move(onStopped));
    if (!file.empty()) VideoResourcePolicy::removeRegularFileIfPresent(file);
  }
};

// The source of a frame's pixels on the writer's thread: the snapshot copied out of WebKit's
// texture and, when it is not the video's size, resampled to it.
VideoFrameSink::FrameSource frameSource(WebKitView::SnapshotDownload download, std::int64_t width,
                                        std::int64_t height) {
  return [download = std::move(download), width, height]() -> VideoFrameSink::SourcePixels {
    std::optional<WebKitSnapshot> snapshot = download();
    if (!snapshot || snapshot->width <= 0 || snapshot->height <= 0)
      throw ScrollVideoRecordError::snapshotFailed();
    if (snapshot->width != width || snapshot->height != height) {
      auto scaled = std::make_shared<const std::vector<std::uint8_t>>(resampled(*snapshot, width, height));
      return {.owner = scaled, .bytes = scaled->data(), .size = scaled->size(), .stride = width * 4};
    }
    auto kept = std::make_shared<const WebKitSnapshot>(std::move(*snapshot));
    return {.owner = kept,
            .bytes = kept->pixels.data(),
            .size = kept->pixels.size(),
            .stride = kept->stride};
  };
}

}  // namespace

ScrollVideoRecorder::ScrollVideoRecorder() : ScrollVideoRecorder(Configuration{}) {}

ScrollVideoRecorder::ScrollVideoRecorder(Configuration configuration)
    : configuration_(std::move(configuration)) {
  if (!configuration_.makeSink) {
    configuration_.makeSink = [](const std::filesystem::path& file, VideoFrameSink::Format format) {
      return VideoFrameSink::create(file, format);
    };
  }
  if (!configuration_.check) configuration_.check = &VideoResourcePolicy::validatedRecordingData;
  if (!configuration_.releases) configuration_.releases = std::make_shared<ReleaseQueue>();
}

const std::string& ScrollVideoRecorder::metricsScript() {
  static const std::string script =
      "(function(){try{\n"
      "  var d=document.documentElement,b=document.body;\n"
      "  var h=Math.max(\n"
      "    b?b.scrollHeight:0,d?d.scrollHeight:0,\n"
      "    b?b.offsetHeight:0,d?d.offsetHeight:0,\n"
      "    b?b.clientHeight:0,d?d.clientHeight:0\n"
      "  );\n"
      "  var ih=Math.max(1,Math.round(window.innerHeight||(d?d.clientHeight:0)||0));\n"
      "  return {contentHeight:Math.round(h),innerHeight:ih};\n"
      "}catch(e){return {contentHeight:0,innerHeight:0};}})();";
  return script;
}

std::string ScrollVideoRecorder::scrollScript(std::int64_t y) {
  return "window.scrollTo(0, " + std::to_string(y) + ");";
}

std::int64_t ScrollVideoRecorder::frameCount(std::int64_t contentHeight,
                                             const VideoRecordSettings& settings,
                                             double frameInterval) {
  return ScrollVideoFrameCount::frameCount(settings.estimatedDuration(contentHeight), frameInterval);
}

ScrollVideoRecorder::PageMetrics ScrollVideoRecorder::pageMetrics(const WebKitScriptResult& answer,
                                                                  PageMetrics fallback) {
  PageMetrics result = fallback;
  ScriptValue value;
  try {
    value = CaptureJavaScriptValuePolicy::sanitized(answer);
  } catch (...) {
    value.reset();
  }
  if (value && value->is_object()) {
    const auto limit = static_cast<std::int64_t>(CapturePipeline::hardMaxPageHeight);
    const auto field = [&](const char* key) -> ScriptValue {
      const auto found = value->find(key);
      if (found == value->end()) return std::nullopt;
      return *found;
    };
    const auto content = CaptureJavaScriptValuePolicy::nonnegativeInteger(field("contentHeight"), limit);
    const auto inner =
        content ? CaptureJavaScriptValuePolicy::nonnegativeInteger(field("innerHeight"), limit)
                : std::nullopt;
    if (content && inner) result = PageMetrics{.contentHeight = *content, .innerHeight = *inner};
  }
  result.contentHeight = std::max<std::int64_t>(1, result.contentHeight);
  result.innerHeight = std::max<std::int64_t>(1, result.innerHeight);
  return result;
}

// One recording: its state and steps.
class ScrollVideoRecorder::Run {
 public:
  Run(ScrollVideoRecorder& recorder, std::shared_ptr<WebKitView> view, VideoRecordSettings settings)
      : recorder_(recorder), view_(std::move(view)), settings_(settings.clamped()) {}

  Task<RecordResult> record();

 private:
  // A frame whose scroll and snapshot were sent, its pixels still to be taken.
  struct FrameInFlight {
    std::int64_t index = 0;
    WebKitCallWatchdog::Pending<WebKitView::SnapshotDownload> snapshot;
  };

  WebKitCallWatchdog::Pending<WebKitScriptResult> startScript(std::string script);
  WebKitCallWatchdog::Pending<WebKitView::SnapshotDownload> startSnapshot();
  Task<WebKitScriptResult> evaluate(std::string script);
  // The page's metrics: the answer of `sent`, a metrics script already under way, or else of a
  // new one.
  Task<PageMetrics> measure(PageMetrics fallback,
                            WebKitCallWatchdog::Pending<WebKitScriptResult> sent = {});
  Task<void> refreshPageMetrics(std::int64_t framesBegun,
                                WebKitCallWatchdog::Pending<WebKitScriptResult> sent = {});
  void reportProgress(double value);
  Task<void> appendFrame(WebKitView::SnapshotDownload download, std::int64_t index);
  Task<void> takeFrames(std::size_t keep);
  void reportFrameTimings();
  [[noreturn]] void throwWriteFailed();

  ScrollVideoRecorder& recorder_;
  std::shared_ptr<WebKitView> view_;
  const VideoRecordSettings settings_;
  double frameInterval_ = 0;
  std::int64_t contentHeight_ = 0;
  std::int64_t innerHeight_ = 0;
  std::int64_t maxScroll_ = 0;
  // The scroll and the page's scroll range at the last settle near the end; none before.
  std::int64_t settledScroll_ = -1;
  std::int64_t settledMaxScroll_ = -1;
  std::int64_t frames_ = 0;
  std::int64_t refreshInterval_ = 1;
  std::int64_t framesWritten_ = 0;
  double lastProgress_ = 0;
  // In the order they were sent, which is the order the web engine answers them in.
  std::deque<FrameInFlight> inFlight_;
  // Timings of frames whose turn of the loop ended, told once the frame is written.
  std::deque<FrameTiming> timings_;
  WriterCleanup writer_;
};

WebKitCallWatchdog::Pending<WebKitScriptResult> ScrollVideoRecorder::Run::startScript(
    std::string script) {
  std::shared_ptr<WebKitView> view = view_;
  std::function<void(WebKitCallWatchdog::Completion<WebKitScriptResult>)> start =
      [view, script = std::move(script)](WebKitCallWatchdog::Completion<WebKitScriptResult> done) {
        view->evaluateJavaScript(script, CapturePageScripts::contentWorld,
                                 [done](Outcome<WebKitScriptResult> outcome) {
                                   if (outcome.error) {
                                     done(std::nullopt);
                                     return;
                                   }
                                   try {
                                     done(CaptureJavaScriptValuePolicy::sanitized(*outcome.value));
                                   } catch (...) {
                                     done(std::nullopt);
                                   }
                                 });
      };
  return WebKitCallWatchdog::Pending<WebKitScriptResult>::start(recorder_.configuration_.watchdog,
                                                                std::move(start));
}

WebKitCallWatchdog::Pending<WebKitView::SnapshotDownload> ScrollVideoRecorder::Run::startSnapshot() {
  using Download = WebKitView::SnapshotDownload;
  std::shared_ptr<WebKitView> view = view_;
  std::function<void(WebKitCallWatchdog::Completion<Download>)> start =
      [view](WebKitCallWatchdog::Completion<Download> done) {
        view->takeSnapshotForWorker([done](Outcome<Download> outcome) {
          if (outcome.error || !outcome.value || !*outcome.value) {
            done(std::nullopt);
            return;
          }
          done(std::move(*outcome.value));
        });
      };
  return WebKitCallWatchdog::Pending<Download>::start(recorder_.configuration_.watchdog,
                                                      std::move(start));
}

Task<WebKitScriptResult> ScrollVideoRecorder::Run::evaluate(std::string script) {
  auto check = checkCancellation();
  co_await check;
  const WebKitCallWatchdog::Pending<WebKitScriptResult> pending = startScript(std::move(script));
  auto waiting = pending.answer();
  auto answer = co_await std::move(waiting);
  co_return answer ? *answer : std::nullopt;
}

Task<ScrollVideoRecorder::PageMetrics> ScrollVideoRecorder::Run::measure(
    PageMetrics fallback, WebKitCallWatchdog::Pending<WebKitScriptResult> sent) {
  if (!sent) {
    auto check = checkCancellation();
    co_await check;
    sent = startScript(metricsScript());
  }
  auto waiting = sent.answer();
  const std::optional<WebKitScriptResult> answer = co_await std::move(waiting);
  co_return pageMetrics(answer ? *answer : std::nullopt, fallback);
}

Task<void> ScrollVideoRecorder::Run::refreshPageMetrics(
    std::int64_t framesBegun, WebKitCallWatchdog::Pending<WebKitScriptResult> sent) {
  auto measuring =
      measure(PageMetrics{.contentHeight = contentHeight_, .innerHeight = innerHeight_}, std::move(sent));
  const PageMetrics metrics = co_await std::move(measuring);
  const bool grew = metrics.contentHeight > contentHeight_;
  if (!grew && metrics.innerHeight == innerHeight_) co_return;
  contentHeight_ = std::max(contentHeight_, metrics.contentHeight);
  innerHeight_ = metrics.innerHeight;
  maxScroll_ = std::max<std::int64_t>(0, contentHeight_ - innerHeight_);
  std::int64_t frames = frameCount(contentHeight_, settings_, frameInterval_);
  // At least a settle's worth of frames follows a growth, so the new part is seen.
  if (grew) frames = std::max(frames, framesBegun + refreshInterval_ + 1);
  if (frames > maxFrames) throw ScrollVideoRecordError::tooLong(frames);
  frames_ = std::max(frames_, frames);
}

void ScrollVideoRecorder::Run::reportProgress(double value) {
  lastProgress_ = std::max(lastProgress_, std::min(value, 0.99));
  if (recorder_.onProgress) recorder_.onProgress(lastProgress_);
}

void ScrollVideoRecorder::Run::throwWriteFailed() {
  // A writer that failed says why when its end is asked for; one that only refused the frame
  // has no description.
  if (writer_.sink->hasFailed()) {
    auto finished = writer_.sink->finishWriting();
    if (finished.wait_for(std::chrono::seconds(1)) == std::future_status::ready) {
      try {
        finished.get();
      } catch (...) {
        rethrowAsWriteFailed(std::current_exception());
      }
    }
  }
  throw ScrollVideoRecordError::writeFailed();
}

Task<void> ScrollVideoRecorder::Run::appendFrame(WebKitView::SnapshotDownload download,
                                                 std::int64_t index) {
  VideoFrameSink& sink = *writer_.sink;
  // The writer's queue is short, and the writer runs below the main loop and converts every
  // frame, so on a busy machine it may stay full for seconds: the recording waits for room for
  // as long as the writer goes on writing frames. A cancellation ends the wait with the
  // recording.
  std::int64_t written = sink.framesWritten();
  Clock::time_point lastProgress = Clock::now();
  while (!sink.isReadyForMoreMediaData() && !sink.hasFailed()) {
    auto pause = sleepFor(std::chrono::milliseconds(5));
    co_await std::move(pause);
    if (const std::int64_t now = sink.framesWritten(); now != written) {
      written = now;
      lastProgress = Clock::now();
    } else if (Clock::now() - lastProgress > recorder_.configuration_.writerStallLimit) {
      break;
    }
  }
  // The pixels are copied out of the snapshot on the writer's thread, never on the main loop.
  if (!sink.append(frameSource(std::move(download), settings_.width, settings_.viewportHeight), index))
    throwWriteFailed();
}

Task<void> ScrollVideoRecorder::Run::takeFrames(std::size_t keep) {
  while (!inFlight_.empty() && (inFlight_.size() > keep || inFlight_.front().snapshot.answered())) {
    const FrameInFlight frame = std::move(inFlight_.front());
    inFlight_.pop_front();
    auto taking = frame.snapshot.answer();
    std::optional<WebKitView::SnapshotDownload> image = co_await std::move(taking);
    if (!image) throw ScrollVideoRecordError::snapshotFailed();
    auto appending = appendFrame(std::move(*image), frame.index);
    co_await std::move(appending);
    framesWritten_ = frame.index + 1;
    reportFrameTimings();
    reportProgress(static_cast<double>(framesWritten_) / static_cast<double>(frames_));
  }
}

void ScrollVideoRecorder::Run::reportFrameTimings() {
  while (!timings_.empty() && timings_.front().index < framesWritten_) {
    if (recorder_.configuration_.onFrame) recorder_.configuration_.onFrame(timings_.front());
    timings_.pop_front();
  }
}

Task<ScrollVideoRecorder::RecordResult> ScrollVideoRecorder::Run::record() {
  const std::int64_t fps = settings_.fps;
  frameInterval_ = 1.0 / static_cast<double>(fps);

  auto styling = evaluate(CapturePageScripts::captureStyle);
  co_await std::move(styling);

  auto measuring = measure(PageMetrics{.contentHeight = settings_.viewportHeight,
                                       .innerHeight = settings_.viewportHeight});
  const PageMetrics start = co_await std::move(measuring);
  contentHeight_ = start.contentHeight;
  innerHeight_ = start.innerHeight;
  maxScroll_ = std::max<std::int64_t>(0, contentHeight_ - innerHeight_);
  frames_ = frameCount(contentHeight_, settings_, frameInterval_);
  if (frames_ > maxFrames) throw ScrollVideoRecordError::tooLong(frames_);
  refreshInterval_ = std::max<std::int64_t>(1, fps / 5);

  std::filesystem::path folder = recorder_.configuration_.temporaryFolder;
  if (folder.empty()) {
    try {
      folder = VideoTemporaryFolder::path();
    } catch (...) {
      throw ScrollVideoRecordError::setupFailed();
    }
  }
  writer_.file = folder / VideoTemporaryFolder::makeName("kvn-scroll-", ".mp4");
  writer_.onStopped = recorder_.configuration_.onWriterStopped;
  writer_.releases = recorder_.configuration_.releases;
  try {
    writer_.sink = recorder_.configuration_.makeSink(
        writer_.file, VideoFrameSink::Format{.width = settings_.width,
                                             .height = settings_.viewportHeight,
                                             .fps = fps});
  } catch (const ScrollVideoRecordError&) {
    throw;
  } catch (...) {
    throw ScrollVideoRecordError::setupFailed();
  }
  if (!writer_.sink) throw ScrollVideoRecordError::setupFailed();

  // Each frame's scroll and snapshot are sent at its due time without waiting for the earlier
  // frames' answers: the web engine handles the calls in the order they are sent, so a snapshot
  // shows the page at the scroll sent just before it, and the pixels are taken in that order.
  // Real time starts once the first frame measured the page, so that round trip does not put
  // every frame behind.
  Clock::time_point startMoment;
  // The metrics script sent along with the previous frame's scroll, for this frame's refresh.
  WebKitCallWatchdog::Pending<WebKitScriptResult> sentMetrics;
  for (std::int64_t i = 0;; ++i) {
    auto check = checkCancellation();
    co_await check;
    const Clock::time_point frameStart = Clock::now();
    Clock::duration waited{};
    double behind = 0;
    if (i % refreshInterval_ == 0) {
      auto refreshing = refreshPageMetrics(i, std::exchange(sentMetrics, {}));
      co_await std::move(refreshing);
    }
    if (i == 0) startMoment = Clock::now();
    const std::int64_t maxScroll = maxScroll_;
    const double time = static_cast<double>(i) * frameInterval_;
    const std::int64_t y = settings_.scrollY(time, maxScroll);

    const auto due = startMoment + std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>(time));
    if (due > Clock::now()) {
      const Clock::time_point sleepStart = Clock::now();
      auto pacing = sleepFor(due - Clock::now());
      try {
        co_await std::move(pacing);
      } catch (const CancellationError&) {
        // Noticed at the next frame.
      }
      waited += Clock::now() - sleepStart;
    } else {
      behind = std::chrono::duration<double>(Clock::now() - due).count();
    }
    // The snapshot after the scroll shows its effect, so its answer is not awaited. Before a
    // frame that re-measures the page, the scroll measures it too: that answer comes while this
    // frame's snapshot is being taken, sparing the next frame a round trip behind the snapshots.
    if ((i + 1) % refreshInterval_ == 0) {
      sentMetrics = startScript(scrollScript(y) + metricsScript());
    } else {
      startScript(scrollScript(y));
    }

    const bool awayFromEnd = y < std::max<std::int64_t>(0, maxScroll - 2) && i < frames_ - refreshInterval_;
    const bool betweenRefreshes = i % refreshInterval_ != 0 && i < frames_ - 1;
    // A page that was given its settle at this scroll and has not grown since needs no other
    // before the last frame: the regular refreshes still notice a later growth, and holding the
    // frames back again at every refresh of the end hold only put them behind real time.
    const bool settledHere = y == settledScroll_ && maxScroll == settledMaxScroll_ && i < frames_ - 1;
    if (!awayFromEnd && !betweenRefreshes && !settledHere) {
      const Clock::time_point settleStart = Clock::now();
      auto settle = sleepFor(std::chrono::milliseconds(120));
      try {
        co_await std::move(settle);
      } catch (const CancellationError&) {
      }
      waited += Clock::now() - settleStart;
      auto refreshing = refreshPageMetrics(i);
      co_await std::move(refreshing);
      // What the scroll measured is older than this; the next refresh asks again.
      sentMetrics = {};
      settledScroll_ = y;
      settledMaxScroll_ = maxScroll_;
    }

    inFlight_.push_back(FrameInFlight{.index = i, .snapshot = startSnapshot()});
    const bool last = i + 1 >= frames_;
    auto taking = takeFrames(last ? 0 : framesInFlight(fps));
    co_await std::move(taking);
    timings_.push_back(FrameTiming{
        .index = i,
        .workSeconds = std::chrono::duration<double>(Clock::now() - frameStart - waited).count(),
        .behindSeconds = behind});
    reportFrameTimings();
    if (last) break;
  }

  if (recorder_.onProgress) recorder_.onProgress(1.0);
  std::shared_future<void> finished = writer_.sink->finishWriting();
  std::function<std::exception_ptr(const CancellationState&)> waitForWriter =
      [finished](const CancellationState&) -> std::exception_ptr {
    try {
      finished.get();
      return nullptr;
    } catch (...) {
      return std::current_exception();
    }
  };
  auto finishing = runOnWorker<std::exception_ptr>(std::move(waitForWriter));
  const std::exception_ptr failure = co_await std::move(finishing);
  if (failure) rethrowAsWriteFailed(failure);
  // The file is complete and now the recording's own; the sink no longer removes it.
  writer_.sink.reset();

  const VideoResourcePolicy::Expectation expected{
      .width = settings_.width,
      .height = settings_.viewportHeight,
      .fps = fps,
      .durationSeconds = static_cast<double>(framesWritten_) / static_cast<double>(fps),
  };
  const std::filesystem::path file = writer_.file;
  RecordingCheck checkFile = recorder_.configuration_.check;
  std::function<std::optional<std::vector<std::uint8_t>>(const CancellationState&)> reading =
      [checkFile, file, expected](const CancellationState&) -> std::optional<std::vector<std::uint8_t>> {
    try {
      return checkFile(file, expected).data;
    } catch (...) {
      return std::nullopt;
    }
  };
  auto checking = runOnWorker<std::optional<std::vector<std::uint8_t>>>(std::move(reading));
  std::optional<std::vector<std::uint8_t>> data = co_await std::move(checking);
  if (!data) {
    throw ScrollVideoRecordError::writeFailed(
        KVNLocalization::text("出力ファイルを読み込めませんでした。"));
  }
  co_return RecordResult{.data = std::move(*data),
                         .durationSeconds = expected.durationSeconds,
                         .width = settings_.width,
                         .viewportHeight = settings_.viewportHeight,
                         .fps = fps};
}

Task<ScrollVideoRecorder::RecordResult> ScrollVideoRecorder::record(std::shared_ptr<WebKitView> view,
                                                                    VideoRecordSettings settings) {
  if (isRecording_) throw ScrollVideoRecordError::setupFailed();
  RecordingFlag flag(isRecording_);
  // Held in the frame, so its state lives as long as the recording.
  auto run = std::make_unique<Run>(*this, std::move(view), settings);
  auto recording = run->record();
  co_return co_await std::move(recording);
}

}  // namespace kvn
