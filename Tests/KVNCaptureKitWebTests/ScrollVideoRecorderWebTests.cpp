// The scroll video recorder on the real web engine: pages of a loopback server shown in a hidden
// web view laid out at the recording size, recorded through the real writer and input checks.

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "WebTestSupport.hpp"

#include "KVNCaptureKit/Engine/CaptureHiddenWebView.hpp"
#include "KVNCaptureKit/Video/ScrollVideoRecordError.hpp"
#include "KVNCaptureKit/Video/ScrollVideoRecorder.hpp"
#include "Support/ScrollVideoTemporaryFiles.hpp"

namespace kvn::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// With no body margin the document is exactly as tall as the given height. The script comes after
// the div, so it can look the element up at once.
std::string pageOfHeight(int height, const std::string& script = "") {
  return "<!doctype html><html><body style='margin:0'><div id=content style='height:" +
         std::to_string(height) + "px;background:linear-gradient(#f00,#00f)'></div><script>" +
         script + "</script></body></html>";
}

// A small, quick motion: 400 × 400 points, half a second at each end, ten frames a second.
const VideoRecordSettings quick{.width = 400,
                                .viewportHeight = 400,
                                .initialHoldSeconds = 0.5,
                                .scrollStepPoints = 400,
                                .dwellSeconds = 0.1,
                                .endHoldSeconds = 0.5,
                                .fps = 10};

// When finished is false the recording ran out of time and the other two are empty. A finished
// recording has either a result or an error.
struct Recorded {
  std::optional<ScrollVideoRecorder::RecordResult> result;
  std::exception_ptr error;
  bool finished = false;
};

// Each test shows a page in the one hidden view and records it. The check for leftover temporary
// files runs after every test, including those that expect a failure or a cancel.
class ScrollVideoRecorderWebTest : public ::testing::Test {
 protected:
  // The order matters: the view goes first, then callbacks still queued on the main context run,
  // and only then are files looked for. Comparing with an empty vector makes a failure print what
  // was left behind.
  void TearDown() override {
    host_.teardown();
    drainMainContext();
    EXPECT_EQ(scrollVideoTemporaryFiles(), std::vector<std::string>{});
  }

  // Lays the view out at 400 by 400, the size that the quick settings record. A test that shows a
  // second page calls host_.teardown() first.
  std::shared_ptr<WebKitView> show(const std::string& path, const std::string& body) {
    server_.route(path, LoopbackResponse{.body = body});
    host_.setRenderScale(1);
    host_.makeWebView(400, 400, CapturePageAppearance::light, 1, [] {});
    EXPECT_EQ(load(host_, server_.url(path)), LoadResult::finished);
    return host_.platformView();
  }

  // Runs the main loop until the recording ends or two minutes pass, so anything else started on
  // that loop goes on meanwhile.
  Recorded record(ScrollVideoRecorder& recorder, std::shared_ptr<WebKitView> view,
                  VideoRecordSettings settings) {
    Recorded recorded;
    auto outcome = runUntilDone(recorder.record(std::move(view), settings), 120s);
    if (!outcome) return recorded;
    recorded.finished = true;
    if (outcome->error) {
      recorded.error = outcome->error;
    } else {
      recorded.result = std::move(*outcome->value);
    }
    return recorded;
  }

  // Gives nothing both when there was no error and when the error has another type, so asserting
  // on the answer also checks the type. An exception_ptr can only be inspected by rethrowing it.
  static std::optional<ScrollVideoRecordError> recordError(const Recorded& recorded) {
    if (!recorded.error) return std::nullopt;
    try {
      std::rethrow_exception(recorded.error);
    } catch (const ScrollVideoRecordError& error) {
      return error;
    } catch (...) {
      return std::nullopt;
    }
  }

  LoopbackServer server_;
  // Declared after the server, so it is destroyed first and the view never outlives the server its
  // page came from.
  CaptureHiddenWebView host_;
};

TEST_F(ScrollVideoRecorderWebTest, ProgressRisesToOneAndTheVideoLastsTheMotion) {
  const auto view = show("/page", pageOfHeight(1200));
  ScrollVideoRecorder recorder;
  std::vector<double> progress;
  recorder.onProgress = [&](double value) { progress.push_back(value); };
  const Recorded recorded = record(recorder, view, quick);
  ASSERT_TRUE(recorded.result) << (recordError(recorded) ? recordError(recorded)->description() : "");
  EXPECT_FALSE(recorder.isRecording());
  // 1,200 points in a 400-point viewport: two steps of 0.5 s and the holds, 20 frames.
  EXPECT_DOUBLE_EQ(recorded.result->durationSeconds, 2.0);
  EXPECT_EQ(recorded.result->width, 400);
  EXPECT_EQ(recorded.result->viewportHeight, 400);
  EXPECT_EQ(recorded.result->fps, 10);
  EXPECT_FALSE(recorded.result->data.empty());
  // The 800 points left to scroll make two steps: 0.5 + 2 × 0.5 + 0.5 = 2 s, or 20 frames at ten a
  // second. The 21 reports are one more than the frames, and the last two checks require that 1.0
  // comes only as the final one.
  ASSERT_EQ(progress.size(), 21u);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_LE(progress[progress.size() - 2], 0.99);
  EXPECT_EQ(progress.back(), 1.0);
}

TEST_F(ScrollVideoRecorderWebTest, PagesBeyondTheCeilingOrThatShrinkKeepTheirFrameCount) {
  struct Case {
    const char* name;
    std::string page;
    // Checked through the duration at ten frames a second: 10 frames must last 1.0 s and 20 frames
    // 2.0 s.
    std::int64_t frames;
  };
  const std::vector<Case> cases = {
      // Taller than the page-height ceiling: the metrics fall back to the viewport, so the video
      // holds the top for both holds.
      {"taller than the ceiling", pageOfHeight(250000), 10},
      // Loses half its content once scrolled: the content height never shrinks during a
      // recording, so the frame count stays that of the page as it began.
      {"shrinks",
       pageOfHeight(1200, "var cut=false;window.addEventListener('scroll',function(){if(!cut&&"
                          "window.scrollY>0){cut=true;document.getElementById('content').style."
                          "height='500px';}});"),
       20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto view = show("/page", c.page);
    ScrollVideoRecorder recorder;
    const Recorded recorded = record(recorder, view, quick);
    ASSERT_TRUE(recorded.result) << (recordError(recorded) ? recordError(recorded)->description() : "");
    EXPECT_DOUBLE_EQ(recorded.result->durationSeconds, static_cast<double>(c.frames) / 10.0);
    // The next case makes a new web view in the same host, so this one is torn down first.
    host_.teardown();
  }
}

// As set, 19,600 points in steps of 40 make 490 stops of 5 s, about 147,000 frames at 60 a second
// before any scrolling is counted. That no file was made is checked by TearDown.
TEST_F(ScrollVideoRecorderWebTest, TooLongAPageIsRefusedBeforeAnyFileIsMade) {
  const auto view = show("/long", pageOfHeight(20000));
  ScrollVideoRecorder recorder;
  VideoRecordSettings slow = quick;
  slow.scrollStepPoints = 40;
  slow.dwellSeconds = 5;
  slow.fps = 60;
  const Recorded recorded = record(recorder, view, slow);
  const auto error = recordError(recorded);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->caseValue(), ScrollVideoRecordError::Case::tooLong);
  // The expected count is worked out from the clamped settings, not the raw ones.
  EXPECT_EQ(error->frames(), ScrollVideoRecorder::frameCount(20000, slow.clamped(), 1.0 / 60));
  EXPECT_GT(error->frames(), ScrollVideoRecorder::maxFrames);
  EXPECT_FALSE(recorder.isRecording());
}

TEST_F(ScrollVideoRecorderWebTest, ASecondRecordingIsRefusedAndTheFirstGoesOn) {
  const auto view = show("/page", pageOfHeight(800));
  ScrollVideoRecorder recorder;
  Recorded first;
  auto running = recorder.record(view, quick);
  // The callback writes to a local by reference, so the test has to wait for the first recording
  // before it returns.
  std::move(running).start([&](Outcome<ScrollVideoRecorder::RecordResult> outcome) {
    first.finished = true;
    first.error = outcome.error;
    if (!outcome.error) first.result = std::move(*outcome.value);
  });
  // Checked before the main loop runs again, so starting must mark the recorder busy at once; the
  // second attempt depends on that.
  ASSERT_TRUE(recorder.isRecording());
  const Recorded second = record(recorder, view, quick);
  ASSERT_TRUE(recordError(second));
  EXPECT_EQ(recordError(second)->caseValue(), ScrollVideoRecordError::Case::setupFailed);
  // The refusal must not reset the state that belongs to the first recording.
  EXPECT_TRUE(recorder.isRecording());
  ASSERT_TRUE(waitUntil([&] { return first.finished; }, 120s));
  EXPECT_TRUE(first.result.has_value());
  EXPECT_FALSE(recorder.isRecording());
}

TEST_F(ScrollVideoRecorderWebTest, AHungPageEndsInASnapshotFailureAndACancelEndsAtTheNextFrame) {
  {
    const auto view = show("/page", pageOfHeight(800));
    // The endless loop starts from a timer, so the evaluation itself can return first. After that
    // the page answers nothing, and the one-second watchdog has to end the recording, far inside
    // the two minutes that record() allows.
    ScrollVideoRecorder recorder(ScrollVideoRecorder::Configuration{.watchdog = 1000ms});
    // The page's main thread never returns from this script.
    view->evaluateJavaScript("setTimeout(function(){for(;;){}}, 0); 1", "", [](Outcome<WebKitScriptResult>) {});
    const Recorded recorded = record(recorder, view, quick);
    ASSERT_TRUE(recorded.finished);
    ASSERT_TRUE(recordError(recorded));
    EXPECT_EQ(recordError(recorded)->caseValue(), ScrollVideoRecordError::Case::snapshotFailed);
    EXPECT_FALSE(recorder.isRecording());
    // Discards the hung page; the second half needs one that responds.
    host_.teardown();
  }
  const auto view = show("/page", pageOfHeight(800));
  ScrollVideoRecorder recorder;
  Recorded cancelled;
  auto running = recorder.record(view, quick);
  const auto state = std::move(running).start([&](Outcome<ScrollVideoRecorder::RecordResult> outcome) {
    cancelled.finished = true;
    cancelled.error = outcome.error;
  });
  // Set only after the start because it needs the state that start returns. Reports made before
  // this point are lost, which does no harm as long as they are not above 0.2.
  recorder.onProgress = [&](double value) {
    if (value > 0.2) state->cancel();
  };
  ASSERT_TRUE(waitUntil([&] { return cancelled.finished; }, 120s));
  ASSERT_TRUE(cancelled.error);
  EXPECT_THROW(std::rethrow_exception(cancelled.error), CancellationError);
  EXPECT_FALSE(recorder.isRecording());
}

TEST_F(ScrollVideoRecorderWebTest, ACancelMidRecordingIsReportedOnceAndItsWriterStopsAndCleansUp) {
  // 2,400 points make five steps, so 0.5 + 5 × 0.5 + 0.5 = 3.5 s or 35 frames. A cancel just above
  // 0.2 therefore falls well before the end.
  const auto view = show("/page", pageOfHeight(2400));
  int writersStopped = 0;
  ScrollVideoRecorder recorder(
      ScrollVideoRecorder::Configuration{.onWriterStopped = [&writersStopped] { ++writersStopped; }});
  int answers = 0;
  std::exception_ptr error;
  auto running = recorder.record(view, quick);
  const auto state = std::move(running).start([&](Outcome<ScrollVideoRecorder::RecordResult> outcome) {
    ++answers;
    error = outcome.error;
  });
  recorder.onProgress = [&](double value) {
    if (value > 0.2) state->cancel();
  };
  // The answer and the writer's stop are separate events, so both are awaited without assuming
  // which comes first.
  ASSERT_TRUE(waitUntil([&] { return answers > 0 && writersStopped > 0; }, 120s));
  // Lets a wrongly repeated answer or stop arrive before the counts are compared with one.
  drainMainContext();
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(writersStopped, 1);
  ASSERT_TRUE(error);
  EXPECT_THROW(std::rethrow_exception(error), CancellationError);
  EXPECT_FALSE(recorder.isRecording());
  EXPECT_EQ(scrollVideoTemporaryFiles(), std::vector<std::string>{});
}

// Makes the recorder's writers with `beforeEachFrame` run before each frame they write.
ScrollVideoRecorder::SinkFactory sinksWith(VideoFrameSink::FrameHook beforeEachFrame) {
  // The hook is captured by value because the factory is called after this function has returned.
  // The queue keeps its default capacity, so the tests meet the real limit.
  return [beforeEachFrame](const fs::path& file, VideoFrameSink::Format format) {
    return VideoFrameSink::create(file, format, VideoFrameSink::defaultQueueCapacity,
                                  beforeEachFrame);
  };
}

TEST_F(ScrollVideoRecorderWebTest, ASlowWriterOnlyMakesTheRecordingWaitAndWritesEveryFrame) {
  // One frame takes longer than the five seconds the recording once waited for room before it
  // failed; by then the frames after it have filled the writer's queue.
  constexpr auto slowFrame = 6s;
  constexpr std::int64_t slowIndex = 2;
  // The hook runs on the writer's thread while the test reads on its own, hence the mutex. Shared
  // ownership keeps the log alive for a writer that is still running when the test ends early.
  struct Log {
    std::mutex mutex;
    std::vector<std::int64_t> indices;
  };
  const auto log = std::make_shared<Log>();
  const auto view = show("/page", pageOfHeight(1200));
  ScrollVideoRecorder recorder(ScrollVideoRecorder::Configuration{
      .makeSink = sinksWith([log, slowFrame](std::int64_t index) {
        // Sleeps before taking the lock, so the log is never held for six seconds. The duration is
        // captured because sleep_for takes it by reference; slowIndex is used only as a constant
        // and needs no capture.
        if (index == slowIndex) std::this_thread::sleep_for(slowFrame);
        std::lock_guard lock(log->mutex);
        log->indices.push_back(index);
      })});
  const Recorded recorded = record(recorder, view, quick);
  ASSERT_TRUE(recorded.result) << (recordError(recorded) ? recordError(recorded)->description() : "");
  EXPECT_DOUBLE_EQ(recorded.result->durationSeconds, 2.0);
  // The 20 frames of this motion, numbered 0 to 19. Equality with the log rules out a dropped,
  // repeated or reordered frame.
  std::vector<std::int64_t> expected(20);
  std::iota(expected.begin(), expected.end(), 0);
  std::lock_guard lock(log->mutex);
  EXPECT_EQ(log->indices, expected) << "every frame written, in order";
}

TEST_F(ScrollVideoRecorderWebTest, AWriterThatStopsWritingFailsTheRecordingAfterTheStallLimit) {
  // The writer hangs on its second frame until the test lets it go.
  struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
  };
  // Shared with the hook, since the writer may still be waiting on the gate after the recording
  // has failed.
  const auto gate = std::make_shared<Gate>();
  const auto view = show("/page", pageOfHeight(1200));
  int writersStopped = 0;
  ScrollVideoRecorder recorder(ScrollVideoRecorder::Configuration{
      .makeSink = sinksWith([gate](std::int64_t index) {
        if (index != 1) return;
        std::unique_lock lock(gate->mutex);
        // The predicate covers spurious wake-ups and a gate that was opened before the writer got
        // here.
        gate->opened.wait(lock, [&] { return gate->open; });
      }),
      .onWriterStopped = [&writersStopped] { ++writersStopped; },
      .writerStallLimit = 300ms,
  });
  // Returns while the writer is still blocked, so the failure must be reported without waiting for
  // the writer's thread.
  const Recorded recorded = record(recorder, view, quick);
  {
    // The gate is opened before any assertion can leave the test, or the writer would hang for
    // good. Setting the flag under the lock means that a writer about to wait cannot miss the
    // notification.
    std::lock_guard lock(gate->mutex);
    gate->open = true;
  }
  gate->opened.notify_all();
  ASSERT_TRUE(recordError(recorded));
  EXPECT_EQ(recordError(recorded)->caseValue(), ScrollVideoRecordError::Case::writeFailed);
  EXPECT_FALSE(recorder.isRecording());
  // The stop callback refers to a local counter, so the writer has to be finished before the test
  // returns and TearDown looks for files.
  ASSERT_TRUE(waitUntil([&] { return writersStopped > 0; }, 120s));
}

TEST(ScrollVideoRecorderMetricsTest, UnusableAnswersFallBack) {
  using Metrics = ScrollVideoRecorder::PageMetrics;
  // Differs from every answer in the table, so a fallback cannot be mistaken for a value that was
  // read.
  const Metrics fallback{.contentHeight = 800, .innerHeight = 700};
  struct Case {
    const char* name;
    WebKitScriptResult answer;
    Metrics expected;
  };
  // One unusable field rejects the whole answer: with a content height of 200001 the good inner
  // height of 800 is dropped as well. Zeros are accepted and raised to 1, and fractions are
  // rounded, so 1000.5 gives 1001 and 799.4 gives 799.
  const std::vector<Case> cases = {
      {"a page's answer", JSON{{"contentHeight", 3000}, {"innerHeight", 800}}, {3000, 800}},
      {"no answer", std::nullopt, fallback},
      {"not an object", JSON(5), fallback},
      {"above the ceiling", JSON{{"contentHeight", 200001}, {"innerHeight", 800}}, fallback},
      {"negative", JSON{{"contentHeight", -1}, {"innerHeight", 800}}, fallback},
      {"a Boolean", JSON{{"contentHeight", true}, {"innerHeight", 800}}, fallback},
      {"no inner height", JSON{{"contentHeight", 3000}}, fallback},
      {"a script that threw", JSON{{"contentHeight", 0}, {"innerHeight", 0}}, {1, 1}},
      {"halves away from zero", JSON{{"contentHeight", 1000.5}, {"innerHeight", 799.4}}, {1001, 799}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ScrollVideoRecorder::pageMetrics(c.answer, fallback), c.expected);
  }
}

}  // namespace
}  // namespace kvn::test
