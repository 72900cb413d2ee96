/*
 * Runs a video frame sink against real files and judges the result from outside, through ffprobe,
 * ffmpeg, the folder's contents and the errors its future carries. Synthetic frames carry their
 * index as a colour, so a decoded file shows whether a frame was lost, repeated or moved. The
 * usual path is create, append with rising indices, offering a frame again while it is refused,
 * then finishWriting and a wait on its future before the file is read. Later tests leave that path
 * by cancelling, destroying, failing or stopping the sink, and then expect an empty folder.
 */
#include <chrono>
#include <filesystem>
#include <fstream>
#include <charconv>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "KVNCaptureKit/Video/ScrollVideoRecordError.hpp"
#include "KVNCaptureKit/Video/VideoFrameSink.hpp"
#include "KVNPlatform/Tasks/Cancellation.hpp"
#include "Support/MainLoop.hpp"
#include "Support/ProgramOutput.hpp"
#include "Support/SyntheticVideo.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace kvn {
namespace {

using test::SyntheticVideo;

// The facts ffprobe reports of the first video stream, keyed by its field names, after counting
// the frames by decoding them.
std::map<std::string, std::string> probe(const std::filesystem::path& path) {
  // The frame count comes from decoding, so it does not rest on a number the container states
  // about itself. A run that prints nothing yields an empty map, on which at() throws and
  // operator[] gives an empty string, and either one fails the calling test.
  const auto output = test::runProgram(
      {"/usr/bin/ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
       "-show_entries", "stream=codec_name,pix_fmt,width,height,avg_frame_rate,nb_read_frames",
       "-show_entries", "format=duration", "-of", "default=noprint_wrappers=1", path.string()});
  std::map<std::string, std::string> fields;
  std::istringstream lines(output.standardOutput);
  for (std::string line; std::getline(lines, line);) {
    const auto equals = line.find('=');
    // Splits at the first equals sign, so a value may hold further ones; lines without any are
    // skipped.
    if (equals != std::string::npos) fields[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return fields;
}

// Decodes the file and turns each frame's colour back into an index, which must equal the frame's
// position. A wrong count ends only this helper, not the calling test, and it does so before the
// loop can index past the decoded colours.
void expectFramesInOrder(const std::filesystem::path& path, std::int64_t count) {
  const auto colours = SyntheticVideo::decodedBandColours(path);
  ASSERT_EQ(static_cast<std::int64_t>(colours.size()), count);
  for (std::int64_t i = 0; i < count; ++i)
    EXPECT_EQ(SyntheticVideo::indexOfColour(colours[static_cast<std::size_t>(i)]), i)
        << "frame " << i << " of " << path << ": " << colours[static_cast<std::size_t>(i)][0] << ","
        << colours[static_cast<std::size_t>(i)][1] << "," << colours[static_cast<std::size_t>(i)][2];
}

// 120 frames at 30 per second give the expected 4.0 seconds.
TEST(VideoFrameSink, Writes120FramesAsH264At30FPSOfFourSeconds) {
  test::TemporaryDirectory folder;
  const auto path = folder / "kvn-scroll-test.mp4";
  SyntheticVideo::write(path, 1280, 800, 30, 120);

  const auto fields = probe(path);
  EXPECT_EQ(fields.at("codec_name"), "h264");
  EXPECT_EQ(fields.at("pix_fmt"), "yuv420p");
  EXPECT_EQ(fields.at("width"), "1280");
  EXPECT_EQ(fields.at("height"), "800");
  EXPECT_EQ(fields.at("avg_frame_rate"), "30/1");
  EXPECT_EQ(fields.at("nb_read_frames"), "120");
  const std::string& duration = fields.at("duration");
  double seconds = 0;
  // Parsing does not depend on the locale. Text that is not a number leaves seconds at 0, which
  // the next check rejects.
  std::from_chars(duration.data(), duration.data() + duration.size(), seconds);
  EXPECT_NEAR(seconds, 4.0, 1e-6);
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  // The mask drops the file type bits, leaving the permissions: read and write for the owner,
  // nothing for anyone else.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  expectFramesInOrder(path, 120);

  // Every row of a decoded frame is the row handed in, up to the encoder's small error: the
  // colour conversion covers the whole picture, in the colours it was given.
  const auto decoded = test::runProgram({"/usr/bin/ffmpeg", "-v", "error", "-i", path.string(),
                                         "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24",
                                         "-"});
  // One rgb24 frame is 1280 x 800 x 3 = 3072000 bytes. The loops below index by that size, so a
  // short output has to stop the test here.
  ASSERT_EQ(decoded.standardOutput.size(), 1280u * 800 * 3);
  const auto source = SyntheticVideo::frameBGRA(1280, 800, 0);
  for (int y = 0; y < 800; ++y) {
    // The error is summed anew for each row, so a few bad rows cannot hide in the average of the
    // other hundreds.
    double error = 0;
    // The decoded bytes run red, green, blue and the source runs blue, green, red, alpha, so
    // channel c is compared with source byte 2 - c: red, c = 0, with byte 2, and blue, c = 2, with
    // byte 0.
    for (int x = 0; x < 1280; ++x)
      for (int c = 0; c < 3; ++c)
        error += std::abs(static_cast<unsigned char>(decoded.standardOutput[(y * 1280 + x) * 3 + c]) -
                          source[static_cast<std::size_t>((y * 1280 + x) * 4 + 2 - c)]);
    // The mean over 3840 channel values must stay below 4 of 255 levels.
    ASSERT_LT(error / (1280 * 3), 4.0) << "row " << y;
  }
}

// Chroma in yuv420p is stored once per 2 x 2 pixels, so the encoded sides are even: 1281 x 801
// becomes 1280 x 800 and 3 x 3 becomes 2 x 2. Input frames still come at the requested size.
TEST(VideoFrameSink, EncodesOddSizesAtTheEvenSizeBelowAndKeepsTheRequestedOne) {
  struct Case {
    std::int64_t width;
    std::int64_t height;
    std::int64_t fps;
    const char* encodedWidth;
    const char* encodedHeight;
    const char* frameRate;
  };
  const Case cases[] = {
      {1281, 801, 30, "1280", "800", "30/1"},
      {201, 400, 10, "200", "400", "10/1"},
      {3840, 1999, 60, "3840", "1998", "60/1"},
      {3, 3, 24, "2", "2", "24/1"},
  };
  for (const auto& c : cases) {
    test::TemporaryDirectory folder;
    const auto path = folder / "odd.mp4";
    {
      auto sink = VideoFrameSink::create(path, {.width = c.width, .height = c.height, .fps = c.fps});
      // The format reports what was asked for, not the rounded size that ffprobe finds in the
      // file.
      EXPECT_EQ(sink->format().width, c.width);
      EXPECT_EQ(sink->format().height, c.height);
      // A stride wider than the row: the padding must not reach the picture.
      const std::int64_t stride = c.width * 4 + 12;
      for (std::int64_t i = 0; i < 6; ++i) {
        const auto packed = SyntheticVideo::frameBGRA(c.width, c.height, i);
        // Rows 1281 pixels wide take 5124 bytes in a stride of 5136. The 12 extra bytes hold 0x5A,
        // so reading the buffer as packed rows would shift the picture and spoil the band colours.
        std::vector<std::uint8_t> padded(static_cast<std::size_t>(stride * c.height), 0x5A);
        for (std::int64_t y = 0; y < c.height; ++y)
          std::copy_n(packed.begin() + y * c.width * 4, c.width * 4, padded.begin() + y * stride);
        while (!sink->append(padded, stride, i)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      // Waiting on the future rethrows a writing error here, and the end of the block destroys the
      // sink before the file is probed.
      sink->finishWriting().get();
    }
    auto fields = probe(path);
    EXPECT_EQ(fields["width"], c.encodedWidth) << c.width;
    EXPECT_EQ(fields["height"], c.encodedHeight) << c.height;
    EXPECT_EQ(fields["avg_frame_rate"], c.frameRate) << c.fps;
    EXPECT_EQ(fields["nb_read_frames"], "6") << c.width;
    // Names the case in failures reported from inside the helper, which knows only the path.
    SCOPED_TRACE(c.width);
    // The 3 x 3 case is judged by its size, rate and frame count alone; its colours are not read.
    if (c.width >= 16 && c.height >= 16) expectFramesInOrder(path, 6);
  }
}

// The sink is created with a queue limit of 2 and offered 40 frames without any pause, so that it
// has to refuse some.
TEST(VideoFrameSink, AFullQueueRefusesInputWithoutLosingAcceptedFrames) {
  test::TemporaryDirectory folder;
  const auto path = folder / "queue.mp4";
  constexpr std::int64_t total = 40;
  auto sink = VideoFrameSink::create(path, {.width = 1280, .height = 800, .fps = 30}, 2);
  int refusals = 0;
  // The index moves on only after acceptance, so a refused frame is offered again under the same
  // index and the file must still hold all 40.
  for (std::int64_t i = 0; i < total;) {
    const auto frame = SyntheticVideo::frameBGRA(1280, 800, i);
    // Readiness is read before the offer because the writer may free a place in between. Not ready
    // followed by accepted is therefore allowed, while ready followed by refused is not.
    const bool ready = sink->isReadyForMoreMediaData();
    const bool accepted = sink->append(frame, 1280 * 4, i);
    // Room seen before the offer stays: only the caller fills the queue.
    if (ready) EXPECT_TRUE(accepted) << i;
    if (accepted) {
      ++i;
    } else {
      ++refusals;
      EXPECT_FALSE(ready);
    }
  }
  // Without at least one refusal the full queue was not reached and the test would prove nothing.
  EXPECT_GT(refusals, 0) << "the frames were offered faster than they can be encoded";
  sink->finishWriting().get();
  EXPECT_EQ(sink->framesWritten(), total);
  expectFramesInOrder(path, total);
}

// The cases share one sink and depend on their order. The two malformed offers use index 0 and
// must not use it up, since the first good frame takes it next. Index 5 may follow 0, as gaps are
// allowed, and 3 is then too early.
TEST(VideoFrameSink, RefusesFramesThatDoNotFitTheFormatOrGoBackInTime) {
  test::TemporaryDirectory folder;
  auto sink = VideoFrameSink::create(folder / "checks.mp4", {.width = 64, .height = 48, .fps = 30});
  const auto frame = SyntheticVideo::frameBGRA(64, 48, 0);
  struct Case {
    const char* name;
    std::size_t bytes;
    std::int64_t stride;
    std::int64_t index;
    bool accepted;
  };
  // A 64 x 48 frame has 12288 bytes in rows of 256. The first case offers 12287 bytes, the second
  // a stride of 252.
  const Case cases[] = {
      {"one byte short", frame.size() - 1, 64 * 4, 0, false},
      {"stride shorter than a row", frame.size(), 63 * 4, 0, false},
      {"first frame", frame.size(), 64 * 4, 0, true},
      {"same index again", frame.size(), 64 * 4, 0, false},
      {"a later index", frame.size(), 64 * 4, 5, true},
      {"an earlier index", frame.size(), 64 * 4, 3, false},
  };
  // Each offer waits for room first, so a refusal comes from the checks on the frame and not from
  // a full queue.
  for (const auto& c : cases) {
    while (!sink->isReadyForMoreMediaData()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(sink->append(std::span(frame.data(), c.bytes), c.stride, c.index), c.accepted)
        << c.name;
  }
  sink->finishWriting().get();
  // Index 6 would follow 5 correctly and the frame is well formed, so only the finished state is
  // left to refuse it.
  EXPECT_FALSE(sink->append(frame, 64 * 4, 6)) << "after finishing";
  EXPECT_EQ(sink->framesWritten(), 2);
}

// Every case must fail in create with setupFailed, and afterwards the files and links that were
// there must be unchanged and no new file left behind.
TEST(VideoFrameSink, RefusesToSetUpWithoutTouchingWhatIsThere) {
  test::TemporaryDirectory folder;
  const auto existing = folder / "existing.mp4";
  { std::ofstream(existing) << "kept"; }
  const auto target = folder / "target.mp4";
  { std::ofstream(target) << "target"; }
  const auto link = folder / "link.mp4";
  std::filesystem::create_symlink(target, link);
  const auto dangling = folder / "dangling.mp4";
  std::filesystem::create_symlink(folder / "nowhere.mp4", dangling);
  struct Case {
    const char* name;
    std::filesystem::path path;
    VideoFrameSink::Format format;
  };
  // A link counts as something already there, whether or not its target exists. A height of 1 is
  // refused like a zero, as the even size below it is 0.
  const Case cases[] = {
      {"an existing file", existing, {1280, 800, 30}},
      {"a link to a file", link, {1280, 800, 30}},
      {"a link to nothing", dangling, {1280, 800, 30}},
      {"a missing folder", folder / "missing" / "a.mp4", {1280, 800, 30}},
      {"no width", folder / "zero.mp4", {0, 800, 30}},
      {"one pixel high", folder / "one.mp4", {1280, 1, 30}},
      {"no frame rate", folder / "nofps.mp4", {1280, 800, 0}},
  };
  for (const auto& c : cases) {
    try {
      VideoFrameSink::create(c.path, c.format);
      ADD_FAILURE() << c.name << ": created";
    } catch (const ScrollVideoRecordError& error) {
      EXPECT_EQ(error.caseValue(), ScrollVideoRecordError::Case::setupFailed) << c.name;
    }
  }
  // cat prints both files one after the other, so a single comparison shows that neither the plain
  // file nor the link's target was altered.
  EXPECT_EQ(test::runProgram({"/bin/cat", existing.string(), target.string()}).standardOutput,
            "kepttarget");
  // is_symlink looks at the link itself, whereas exists would follow it and report the missing
  // target. The next check shows that nothing was created through the link.
  EXPECT_TRUE(std::filesystem::is_symlink(dangling));
  EXPECT_FALSE(std::filesystem::exists(folder / "nowhere.mp4"));
  EXPECT_FALSE(std::filesystem::exists(folder / "zero.mp4"));
  EXPECT_FALSE(std::filesystem::exists(folder / "one.mp4"));
  EXPECT_FALSE(std::filesystem::exists(folder / "nofps.mp4"));
}

TEST(VideoFrameSink, CancellingOrDroppingAnUnfinishedSinkLeavesNoFile) {
  enum class Ending { cancel, cancelAfterFinishBegan, destroy };
  for (const Ending ending : {Ending::cancel, Ending::cancelAfterFinishBegan, Ending::destroy}) {
    test::TemporaryDirectory folder;
    const auto path = folder / "unfinished.mp4";
    auto sink = VideoFrameSink::create(path, {.width = 640, .height = 400, .fps = 30});
    for (std::int64_t i = 0; i < 10; ++i) {
      const auto frame = SyntheticVideo::frameBGRA(640, 400, i);
      while (!sink->append(frame, 640 * 4, i)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (ending == Ending::destroy) {
      // Drops the sink with neither finish nor cancel, so its destructor alone has to remove the
      // partial file.
      sink.reset();
    } else {
      if (ending == Ending::cancelAfterFinishBegan) {
        // Cancelling at once after finishing was asked for: either the file was completed
        // already, or it is gone; never a partial file.
        auto finished = sink->finishWriting();
        sink->cancelWriting();
        bool completed = true;
        try {
          // Waits for the outcome before the file is looked for. An error other than cancellation
          // is not caught and fails the test.
          finished.get();
        } catch (const CancellationError&) {
          completed = false;
        }
        EXPECT_EQ(std::filesystem::exists(path), completed);
        if (completed) EXPECT_EQ(probe(path)["nb_read_frames"], "10");
        // Skips the empty folder check below, because a file completed before the cancel rightly
        // stays.
        continue;
      }
      sink->cancelWriting();
      EXPECT_THROW(sink->finishWriting().get(), CancellationError);
      EXPECT_FALSE(sink->isReadyForMoreMediaData());
    }
    // Looks at the whole folder, so a leftover under another name would fail as well. After a
    // cancel the sink is still alive here, so the removal cannot be left to its destructor.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << static_cast<int>(ending);
  }
}

// A source of frame `index` that notes the thread and order it ran in, its rows `padding` bytes
// wider than the frame's, as a snapshot's may be.
struct SourceLog {
  // Guards both lists, which sources fill on the writer's thread.
  std::mutex mutex;
  std::vector<std::int64_t> order;
  std::vector<std::thread::id> threads;

  // The returned source keeps a plain pointer to this log, so the log must outlive the last run.
  // Nothing is drawn or noted until the sink calls it.
  VideoFrameSink::FrameSource source(std::int64_t width, std::int64_t height, std::int64_t index,
                                     std::int64_t padding) {
    return [this, width, height, index, padding] {
      {
        // The lock covers only the notes and is released before the slower drawing.
        std::lock_guard lock(mutex);
        order.push_back(index);
        threads.push_back(std::this_thread::get_id());
      }
      const auto packed = SyntheticVideo::frameBGRA(width, height, index);
      const std::int64_t stride = width * 4 + padding;
      auto pixels = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(stride * height), 0xEE);
      for (std::int64_t y = 0; y < height; ++y)
        std::copy_n(packed.data() + y * width * 4, width * 4, pixels->data() + y * stride);
      // bytes is a bare pointer into the vector; owner shares the vector and keeps it alive after
      // the source returns.
      return VideoFrameSink::SourcePixels{
          .owner = pixels, .bytes = pixels->data(), .size = pixels->size(), .stride = stride};
    };
  }
};

TEST(VideoFrameSink, FramesMadeBySourcesAreMadeOnTheWriterOnceEachAndWrittenInOrder) {
  test::TemporaryDirectory folder;
  const auto path = folder / "sources.mp4";
  constexpr std::int64_t total = 24;
  auto sink = VideoFrameSink::create(path, {.width = 640, .height = 400, .fps = 30}, 2);
  SourceLog log;
  for (std::int64_t i = 0; i < total;) {
    // Each try builds a new source under the same index until one is accepted.
    if (sink->append(log.source(640, 400, i, 64), i)) {
      ++i;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  EXPECT_FALSE(sink->append(log.source(640, 400, 3, 0), 3)) << "an index that goes back in time";
  sink->finishWriting().get();
  EXPECT_EQ(sink->framesWritten(), total);
  expectFramesInOrder(path, total);
  std::vector<std::int64_t> expected(total);
  for (std::int64_t i = 0; i < total; ++i) expected[static_cast<std::size_t>(i)] = i;
  // Equality with 0 to 23 proves order and single runs at once: a refused source that ran anyway,
  // including the late offer of index 3, would show up as an extra entry.
  EXPECT_EQ(log.order, expected);
  for (const auto& thread : log.threads) EXPECT_NE(thread, std::this_thread::get_id());
}

// A source runs only after its frame was accepted, so its failure cannot show in append and
// arrives through the future of finishWriting instead. An error the source throws keeps its own
// case, while unusable pixels become writeFailed.
TEST(VideoFrameSink, ASourceThatFailsOrMakesTooFewPixelsFailsTheWriterAndLeavesNoFile) {
  struct Case {
    const char* name;
    VideoFrameSink::FrameSource source;
    ScrollVideoRecordError::Case failure;
  };
  const auto tooFew = [] {
    auto pixels = std::make_shared<std::vector<std::uint8_t>>(64 * 48 * 4 - 1);
    return VideoFrameSink::SourcePixels{
        .owner = pixels, .bytes = pixels->data(), .size = pixels->size(), .stride = 64 * 4};
  };
  // The buffer has the full 12288 bytes, so only the stride of 252 against rows of 256 bytes can
  // be the cause of the failure.
  const auto narrowRows = [] {
    auto pixels = std::make_shared<std::vector<std::uint8_t>>(64 * 48 * 4);
    return VideoFrameSink::SourcePixels{
        .owner = pixels, .bytes = pixels->data(), .size = pixels->size(), .stride = 63 * 4};
  };
  const Case cases[] = {
      {"throws", [] () -> VideoFrameSink::SourcePixels { throw ScrollVideoRecordError::snapshotFailed(); },
       ScrollVideoRecordError::Case::snapshotFailed},
      {"no pixels", [] { return VideoFrameSink::SourcePixels{}; }, ScrollVideoRecordError::Case::writeFailed},
      {"too few bytes", tooFew, ScrollVideoRecordError::Case::writeFailed},
      {"rows narrower than the frame", narrowRows, ScrollVideoRecordError::Case::writeFailed},
  };
  for (const Case& c : cases) {
    test::TemporaryDirectory folder;
    const auto path = folder / "failing.mp4";
    auto sink = VideoFrameSink::create(path, {.width = 64, .height = 48, .fps = 30});
    ASSERT_TRUE(sink->append(c.source, 0)) << c.name;
    try {
      sink->finishWriting().get();
      ADD_FAILURE() << c.name << ": the writer finished";
    } catch (const ScrollVideoRecordError& error) {
      EXPECT_EQ(error.caseValue(), c.failure) << c.name;
    }
    EXPECT_TRUE(sink->hasFailed()) << c.name;
    // The sink still exists at this point, so the failure itself must have removed the file.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << c.name;
  }
}

TEST(VideoFrameSink, StoppingInTheBackgroundReturnsAtOnceRemovesTheFileAndTellsTheMainContextOnce) {
  test::TemporaryDirectory folder;
  const auto path = folder / "stopped.mp4";
  auto sink = VideoFrameSink::create(path, {.width = 640, .height = 400, .fps = 30});
  // The first frame's source holds the writer until the stop was asked for and returned.
  std::promise<void> stopReturned;
  std::shared_future<void> released = stopReturned.get_future().share();
  SourceLog log;
  VideoFrameSink::FrameSource first = log.source(640, 400, 0, 0);
  // The writer cannot get past this source until the promise is set, and the frame is noted in the
  // log only after that wait.
  ASSERT_TRUE(sink->append([first, released] { released.wait(); return first(); }, 0));
  ASSERT_TRUE(sink->append(log.source(640, 400, 1, 0), 1));
  // The future is taken now because the sink is moved away below; it must still report the
  // cancellation.
  const std::shared_future<void> finished = sink->finishWriting();

  int stopped = 0;
  ReleaseQueue releases;
  // Were this call to wait for the writer, the promise on the next line would not be set and the
  // test would hang.
  VideoFrameSink::stopInBackground(std::move(sink), releases, [&stopped] { ++stopped; });
  stopReturned.set_value();
  EXPECT_EQ(stopped, 0) << "told on the main context, never inline";
  ASSERT_TRUE(test::waitUntil([&] { return stopped > 0; }));
  // Gives a second, unwanted notification the chance to arrive before the count is compared with
  // 1.
  test::drainMainContext();
  EXPECT_EQ(stopped, 1);
  EXPECT_THROW(finished.get(), CancellationError);
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
  std::lock_guard lock(log.mutex);
  // The log holds at most index 0, whose source may already have been waiting when the stop came;
  // the queued source of index 1 must not run.
  EXPECT_LE(log.order.size(), 1u) << "a stopped writer makes no more frames";
}

}  // namespace
}  // namespace kvn
