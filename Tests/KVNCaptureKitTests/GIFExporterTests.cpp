/*
 * Converts short synthetic videos to GIF and checks the result with gifsicle and a frame reader:
 * size, number of frames, delays, loop and which source frame each picture shows. The source
 * pictures encode their own index in a colour, so a frame taken at the wrong time is detected even
 * after lossy compression. Other tests check the arithmetic for delays, frame counts and sizes on
 * its own, then the refusal of unusable input and a cancellation midway. The exporter writes to a
 * descriptor that the caller opens, so each test creates the file and closes it before reading it
 * back.
 */
#include <atomic>
#include <chrono>
#include <thread>
#include <cmath>
#include <limits>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "KVNCaptureKit/Video/GIFExporter.hpp"
#include "KVNCaptureKit/Video/VideoFrameSink.hpp"
#include "KVNCaptureKit/Video/VideoTemporaryFolder.hpp"
#include "KVNPlatform/Tasks/Cancellation.hpp"
#include "Support/GIFFrames.hpp"
#include "Support/ProgramOutput.hpp"
#include "Support/SyntheticVideo.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace kvn {
namespace {

using test::SyntheticVideo;
using GIFError = GIFExporter::GIFError;

// Owns the output file's descriptor for one scope; the tests end that scope before they inspect
// the file.
struct Descriptor {
  int value;
  explicit Descriptor(const std::filesystem::path& path)
      : value(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)) {}
  ~Descriptor() { ::close(value); }
};

// A set, because the order of directory iteration is unspecified and two listings must compare
// equal when nothing changed.
std::set<std::filesystem::path> privateFolderEntries() {
  std::set<std::filesystem::path> entries;
  for (const auto& entry : std::filesystem::directory_iterator(VideoTemporaryFolder::path()))
    entries.insert(entry.path());
  return entries;
}

// The scroll video of the acceptance test: 120 frames of 1280 × 800 at 30 fps, written
// once for the whole program by our own frame sink.
const std::filesystem::path& fourSecondVideo() {
  // Declared before the path so that it exists when the video is written; it is destroyed, with
  // the video in it, only when the program ends.
  static test::TemporaryDirectory folder;
  static const std::filesystem::path path = [] {
    const auto made = folder / "four-seconds.mp4";
    SyntheticVideo::write(made, 1280, 800, 30, 120);
    return made;
  }();
  return path;
}

TEST(GIFExporter, ConvertsAt600WideAnd10FPSWithFramesOfTheirExactTimes) {
  test::TemporaryDirectory folder;
  const auto gif = folder / "export.gif";
  std::vector<std::pair<std::int64_t, std::int64_t>> reports;
  {
    Descriptor destination(gif);
    GIFExporter::exportGIF(fourSecondVideo(), 4.0, destination.value, 600, 10, true,
                           [&](std::int64_t done, std::int64_t total) {
                             reports.emplace_back(done, total);
                           });
  }
  // One report comes before the first frame and one after each of the 4.0 × 10 = 40 frames, so
  // `done` runs from 0 to 40.
  ASSERT_EQ(reports.size(), 41u);
  for (std::size_t i = 0; i < reports.size(); ++i)
    EXPECT_EQ(reports[i], std::make_pair(static_cast<std::int64_t>(i), std::int64_t{40}));

  const auto info = test::runProgram({"/usr/bin/gifsicle", "--info", gif.string()});
  ASSERT_TRUE(info.exitedWithZero) << info.standardError;
  EXPECT_NE(info.standardOutput.find("40 images"), std::string::npos) << info.standardOutput;
  // The height follows from the source's proportions: 800 × 600 ÷ 1280 = 375.
  EXPECT_NE(info.standardOutput.find("logical screen 600x375"), std::string::npos);
  EXPECT_NE(info.standardOutput.find("loop forever"), std::string::npos);
  std::size_t delays = 0;
  for (auto at = info.standardOutput.find("delay "); at != std::string::npos;
       at = info.standardOutput.find("delay ", at + 1)) {
    // Eleven characters are the whole text "delay 0.10s", so a different delay of the same length
    // fails too.
    EXPECT_EQ(info.standardOutput.compare(at, 11, "delay 0.10s"), 0);
    ++delays;
  }
  EXPECT_EQ(delays, 40u);

  const auto frames = test::GIFFrames::read(gif, 40);
  ASSERT_EQ(frames.frames.size(), 40u);
  for (std::size_t i = 0; i < 40; ++i) {
    // Frame i shows the source at i ÷ 10 seconds, which is source frame 3i.
    EXPECT_EQ(SyntheticVideo::indexOfColour(frames.colour(i, 300, 90)),
              static_cast<std::int64_t>(3 * i))
        << "frame " << i;
  }
}

// A GIF counts time in hundredths, and 100 ÷ 30 is not whole. The running total is rounded instead
// of each delay: 3.33, 6.67 and 10 become 3, 7 and 10, which gives delays of 3, 4 and 3. Thirty
// delays of 3 would lose a tenth of the second.
TEST(GIFExporter, DelaysAt30FPSAlternateAndKeepTheTimeWithoutALoop) {
  test::TemporaryDirectory folder;
  const auto gif = folder / "thirty.gif";
  {
    Descriptor destination(gif);
    // A duration of 1.0 takes only the first quarter of the video. At equal rates, GIF frame i is
    // source frame i.
    GIFExporter::exportGIF(fourSecondVideo(), 1.0, destination.value, 160, 30, false);
  }
  const auto info = test::runProgram({"/usr/bin/gifsicle", "--info", gif.string()});
  ASSERT_TRUE(info.exitedWithZero) << info.standardError;
  EXPECT_NE(info.standardOutput.find("30 images"), std::string::npos) << info.standardOutput;
  EXPECT_NE(info.standardOutput.find("logical screen 160x100"), std::string::npos);
  // Without looping, gifsicle must not mention a loop at all, not even one with a count.
  EXPECT_EQ(info.standardOutput.find("loop"), std::string::npos) << info.standardOutput;
  const auto frames = test::GIFFrames::read(gif, 30);
  ASSERT_EQ(frames.frames.size(), 30u);
  int total = 0;
  for (std::size_t i = 0; i < 30; ++i) {
    total += frames.frames[i].delayMilliseconds;
    EXPECT_EQ(SyntheticVideo::indexOfColour(frames.colour(i, 80, 20)), static_cast<std::int64_t>(i));
  }
  EXPECT_EQ(total, 1000);
  EXPECT_EQ(frames.frames[0].delayMilliseconds, 30);
  EXPECT_EQ(frames.frames[1].delayMilliseconds, 40);
}

// Still stretches of video become frames that draw nothing new, and the frames after them still
// show the whole picture: the band of their time and the gradient below it, as in the source.
TEST(GIFExporter, StillStretchesKeepShowingThePictureOfTheirTime) {
  test::TemporaryDirectory folder;
  const auto video = folder / "still.mp4";
  {
    auto sink = VideoFrameSink::create(video, {.width = 320, .height = 200, .fps = 30});
    for (std::int64_t i = 0; i < 60; ++i) {
      // Half a second of each picture.
      const auto frame = SyntheticVideo::frameBGRA(320, 200, i / 15);
      while (!sink->append(frame, 320 * 4, i)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Waits until the file is complete; the exporter opens it right after this block.
    sink->finishWriting().get();
  }
  const auto gif = folder / "still.gif";
  {
    Descriptor destination(gif);
    GIFExporter::exportGIF(video, 2.0, destination.value, 320, 10, true);
  }
  const auto frames = test::GIFFrames::read(gif, 20);
  ASSERT_EQ(frames.frames.size(), 20u);
  // Picture 0 serves as the reference for every frame, since the gradient is the same in all four
  // pictures.
  const auto source = SyntheticVideo::frameBGRA(320, 200, 0);
  for (std::size_t i = 0; i < 20; ++i) {
    EXPECT_EQ(SyntheticVideo::indexOfColour(frames.colour(i, 160, 50)),
              static_cast<std::int64_t>(3 * i / 15))
        << "frame " << i;
    // A pixel of the gradient, never redrawn after the first frame.
    const auto gradient = frames.colour(i, 240, 150);
    // The source stores blue first, so its bytes 2, 1 and 0 are compared with red, green and blue.
    // The tolerance of 24 leaves room for video compression and the GIF's palette.
    const std::uint8_t* p = &source[(150 * 320 + 240) * 4];
    EXPECT_NEAR(gradient[0], p[2], 24) << "frame " << i;
    EXPECT_NEAR(gradient[1], p[1], 24) << "frame " << i;
    EXPECT_NEAR(gradient[2], p[0], 24) << "frame " << i;
  }
}

// The delays of the first n frames add up to n ÷ fps rounded to the nearest hundredth, for
// every frame rate and length a GIF may have, and no delay strays more than one hundredth from
// the exact frame time.
TEST(GIFExporter, DelaysKeepTheTotalTime) {
  for (std::int64_t fps = 1; fps <= GIFExporter::maximumFPS; ++fps) {
    std::int64_t total = 0;
    for (std::int64_t n = 1; n <= GIFExporter::maxFrames; ++n) {
      // The frame index starts at 0, so the delay of index n − 1 completes the total for n frames.
      const int delay = GIFExporter::delayCentiseconds(n - 1, fps);
      total += delay;
      const double exact = 100.0 * static_cast<double>(n) / static_cast<double>(fps);
      // Exactly 0.5 is allowed because it does occur: at 8 fps the first frame should last 12.5
      // hundredths, and either neighbour is half a hundredth away.
      ASSERT_LE(std::abs(static_cast<double>(total) - exact), 0.5) << fps << " fps, " << n;
      ASSERT_LT(std::abs(delay - 100.0 / static_cast<double>(fps)), 1.0) << fps << " fps, " << n;
    }
  }
}

TEST(GIFExporter, CountsFramesByTheWholePartOfDurationTimesRate) {
  struct Case {
    double duration;
    std::int64_t fps;
    std::int64_t frames;  // 0: refused
  };
  // 2.55 s at 10 fps is 25.5 and gives 25 frames; 0.05 s gives 0.5, no whole frame, and is
  // refused. 10.01 s at 30 fps is 300.3: its whole part is within the limit of 300, yet it is
  // refused, so the limit applies before the fraction is dropped.
  const Case cases[] = {
      {10, 10, 100}, {2.55, 10, 25}, {0.05, 10, 0}, {0.1, 10, 1}, {30, 10, 300},
      {31, 10, 0},   {10, 30, 300},  {10.01, 30, 0}, {std::numeric_limits<double>::quiet_NaN(), 10, 0},
  };
  for (const auto& c : cases) {
    if (c.frames == 0) {
      EXPECT_THROW(GIFExporter::frameCount(c.duration, c.fps), GIFError) << c.duration;
    } else {
      EXPECT_EQ(GIFExporter::frameCount(c.duration, c.fps), c.frames) << c.duration;
    }
  }
}

TEST(GIFExporter, ScalesDownToTheTargetWidthButNeverUp) {
  struct Case {
    std::int64_t width, height, target;
    GIFExporter::FrameSize size;
  };
  // Heights are rounded to the nearest pixel and are at least 1: 799 × 640 ÷ 1280 = 399.5 gives
  // 400, 801 × 600 ÷ 1281 = 375.2 gives 375, and 3 × 10 ÷ 1000 = 0.03 gives 1.
  const Case cases[] = {
      {1280, 800, 600, {600, 375}}, {400, 300, 600, {400, 300}}, {3840, 2160, 1600, {1600, 900}},
      {1281, 801, 600, {600, 375}}, {1000, 3, 10, {10, 1}},      {1280, 799, 640, {640, 400}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GIFExporter::frameSize(c.width, c.height, c.target), c.size) << c.width << "x" << c.height;
}

TEST(GIFExporter, RefusesArgumentsAndInputsItCannotConvert) {
  test::TemporaryDirectory folder;
  const auto text = folder / "text.mp4";
  { std::ofstream(text) << "not a video at all"; }
  const auto link = folder / "link.mp4";
  // The target is the good video, so being a link is the only reason for the refusal.
  std::filesystem::create_symlink(fourSecondVideo(), link);
  const auto fifo = folder / "fifo.mp4";
  // An ordinary open for reading waits until a pipe has a writer, and here there is none, so an
  // exporter that did so would hang instead of failing.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto empty = folder / "empty.mp4";
  { std::ofstream{empty}; }
  const auto cut = folder / "cut.mp4";
  {
    const auto size = std::filesystem::file_size(fourSecondVideo());
    std::filesystem::copy_file(fourSecondVideo(), cut);
    // The first third is kept, so the file still begins like a real video.
    std::filesystem::resize_file(cut, size / 3);
  }
  // Files our writer never makes, made by the ffmpeg program from its test pattern.
  const auto made = [&](const char* name, std::vector<std::string> options) {
    const auto path = folder / name;
    std::vector<std::string> arguments = {"/usr/bin/ffmpeg", "-v", "error"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(path.string());
    const auto output = test::runProgram(arguments);
    // EXPECT, because ASSERT needs a function that returns nothing and this lambda returns the
    // path.
    EXPECT_TRUE(output.exitedWithZero) << name << ": " << output.standardError;
    return path;
  };
  const std::string pattern = "testsrc=size=160x100:rate=10:duration=1";
  // The two -map options keep both inputs; without them ffmpeg would choose a single video stream.
  const auto twoTracks = made("two.mp4", {"-f", "lavfi", "-i", pattern, "-f", "lavfi", "-i", pattern,
                                          "-map", "0", "-map", "1", "-c:v", "libx264",
                                          "-pix_fmt", "yuv420p"});
  const auto audioOnly = made("audio.mp4", {"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac"});
  const auto notH264 = made("mpeg4.mp4", {"-f", "lavfi", "-i", pattern, "-c:v", "mpeg4"});
  // 3856 is a little over the limit and even, as yuv420p needs. A duration of 0.1 at 10 fps still
  // asks for one frame, so the numbers alone would be accepted.
  const auto tooLarge = made("large.mp4", {"-f", "lavfi", "-i",
                                           "testsrc=size=3856x2160:rate=10:duration=0.1",
                                           "-c:v", "libx264", "-pix_fmt", "yuv420p"});
  // The explicit format overrides the one implied by the .mp4 name. The stream is H.264 as usual,
  // so only the container is wrong.
  const auto matroska = made("matroska.mp4", {"-f", "lavfi", "-i", pattern, "-c:v", "libx264",
                                              "-pix_fmt", "yuv420p", "-f", "matroska"});
  struct Case {
    const char* name;
    std::filesystem::path source;
    double duration;
    std::int64_t width;
    std::int64_t fps;
  };
  // Rows about arguments use the good video, and rows about files use acceptable numbers, such as
  // 4 s × 10 fps = 40 frames. A width of 600 is no obstacle for the small patterns, because a
  // target above the source width is allowed.
  const Case cases[] = {
      {"fps 31", fourSecondVideo(), 4, 600, 31},
      {"fps 0", fourSecondVideo(), 4, 600, 0},
      {"width 1601", fourSecondVideo(), 4, 1601, 10},
      {"width 0", fourSecondVideo(), 4, 0, 10},
      {"no duration", fourSecondVideo(), 0, 600, 10},
      {"an endless duration", fourSecondVideo(), std::numeric_limits<double>::infinity(), 600, 10},
      {"longer than 360 s", fourSecondVideo(), 361, 600, 1},
      {"more than 300 frames", fourSecondVideo(), 31, 600, 10},
      {"a link", link, 4, 600, 10},
      {"a named pipe", fifo, 4, 600, 10},
      {"an empty file", empty, 4, 600, 10},
      {"not a video", text, 4, 600, 10},
      {"a folder", folder.path(), 4, 600, 10},
      {"a missing file", folder / "missing.mp4", 4, 600, 10},
      {"a file cut short before its index", cut, 4, 600, 10},
      {"two video tracks", twoTracks, 1, 600, 10},
      {"no video track", audioOnly, 1, 600, 10},
      {"MPEG-4 part 2 video", notH264, 1, 600, 10},
      {"wider than 3840", tooLarge, 0.1, 600, 10},
      {"a Matroska file", matroska, 1, 600, 10},
  };
  for (const auto& c : cases) {
    const auto gif = folder / "refused.gif";
    bool reported = false;
    try {
      // Declared inside the try block, so the descriptor is closed before the handler runs and
      // before the file's size is read.
      Descriptor destination(gif);
      GIFExporter::exportGIF(c.source, c.duration, destination.value, c.width, c.fps, true,
                             [&](std::int64_t, std::int64_t) { reported = true; });
      ADD_FAILURE() << c.name << ": converted";
    } catch (const GIFError& error) {
      EXPECT_EQ(error.caseValue(), GIFError::Case::invalidVideo) << c.name;
    }
    // Refusal comes before any progress, even the report of 0 frames, and before the first byte of
    // output.
    EXPECT_FALSE(reported) << c.name;
    EXPECT_EQ(std::filesystem::file_size(gif), 0u) << c.name;
    // The next case creates the same name with O_EXCL and would fail if this file remained.
    std::filesystem::remove(gif);
  }
}

TEST(GIFExporter, CancellingMidwayStopsWritingAndLeavesNoTemporaryFile) {
  // Listed before the work file is created, so the comparison at the end covers everything the
  // conversion may have left behind.
  const auto before = privateFolderEntries();
  const auto work = VideoTemporaryFolder::makeName(".tmp-kvn-gif-", ".gif");
  // Starts at −1 so that no report at all differs from a report of 0.
  std::int64_t lastReported = -1;
  std::uintmax_t sizeAtCancellation = 0;
  std::atomic<bool> cancelled = false;
  {
    Descriptor destination(work);
    EXPECT_THROW(GIFExporter::exportGIF(
                     fourSecondVideo(), 4.0, destination.value, 600, 10, true,
                     [&](std::int64_t done, std::int64_t) {
                       lastReported = done;
                       if (done == 5) {
                         // The size is read before the flag is set, so it is that of the file with
                         // five frames reported and no reaction to the cancellation yet.
                         sizeAtCancellation = std::filesystem::file_size(work);
                         cancelled = true;
                       }
                     },
                     [&] { return cancelled.load(); }),
                 CancellationError);
  }
  // The cancellation must take effect before the next report: 5 of 40 is the last one seen.
  EXPECT_EQ(lastReported, 5);
  // Nothing is written after the cancellation: no sixth frame, no trailer.
  EXPECT_EQ(std::filesystem::file_size(work), sizeAtCancellation);
  // The work file is the caller's to remove; the conversion itself made no other file.
  std::filesystem::remove(work);
  EXPECT_EQ(privateFolderEntries(), before);
}

}  // namespace
}  // namespace kvn
