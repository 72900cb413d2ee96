/*
 * Exercises the video resource policy end to end: measuring a file, staging a private copy,
 * checking a recording, exporting it as MP4 and converting it to a GIF. The fixture encodes a set
 * of sample videos once and the tests share them through a static folder, while new output goes to
 * folders made for the test or the case. Most tests walk a table: each row makes or alters an
 * input, errorOf turns a thrown policy error into an optional case, and that is compared with the
 * row's expectation. After each fixture test, TearDown requires the policy's temporary folder to
 * be empty, so a test that takes ownership of a staged file has to remove it. Disk failures come
 * from a refusing file manager, a tiny tmpfs and /proc.
 */
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <array>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "KVNCaptureKit/Video/VideoResourcePolicy.hpp"
#include "KVNCaptureKit/Video/VideoTemporaryFolder.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KVNPlatform/Tasks/Cancellation.hpp"
#include "Support/FFmpegTestVideo.hpp"
#include "Support/GIFFrames.hpp"
#include "Support/ProgramOutput.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace kvn {
namespace {

namespace fs = std::filesystem;
using Policy = VideoResourcePolicy;
using Case = VideoResourcePolicyError::Case;

// Binary mode keeps the bytes as they are. A path that cannot be opened gives an empty string
// instead of an error, so an expected empty result does not prove that the file exists.
std::string readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // The default-made second iterator marks the end of the stream, so this takes the whole file,
  // zero bytes included.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces whatever the file held. The stream flushes and closes when it goes out of scope, so the
// bytes can be read back as soon as the call returns. The parent folder must already exist.
void writeBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Names of what the video road left in its private temporary folder.
std::vector<std::string> leftoverTemporaryFiles() {
  std::vector<std::string> names;
  // The iterator throws when the folder does not exist, so the path must name a real folder. The
  // order of the names is unspecified, which does not matter while callers compare against an
  // empty list.
  for (const auto& entry : fs::directory_iterator(VideoTemporaryFolder::path())) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// Runs the operation and reduces its outcome to one comparable value: the case of a policy error,
// or nothing when it ran to its end. Exceptions of other types pass through, so a stray filesystem
// error fails the test by itself instead of passing for "no error".
std::optional<Case> errorOf(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const VideoResourcePolicyError& error) {
    return error.errorCase();
  }
  return std::nullopt;
}

// Gives failure messages readable text by building a throwaway error from the case and taking its
// what() string.
std::string describe(std::optional<Case> errorCase) {
  return errorCase ? VideoResourcePolicyError(*errorCase).what() : "no error";
}

// The videos of these tests, made once with ffmpeg: 320×240, 30 fps, 2 seconds, and its faulty
// relatives.
class VideoResourcePolicyTest : public testing::Test {
 protected:
  // GoogleTest calls this once before the first test of the suite, so the slow encoding is paid
  // for once and not per test.
  static void SetUpTestSuite() {
    videos_ = new test::TemporaryDirectory();
    const auto pattern = test::h264TestPattern(320, 240, 30, 2);
    // ASSERT_EQ returns from the function it stands in, here the lambda, which therefore has to
    // return void. After a failure the remaining videos are still attempted, and the message names
    // the one that failed.
    auto make = [](std::vector<std::string> arguments, const char* name) {
      const std::string failure = test::makeVideoWithFFmpeg(arguments, *videos_ / name);
      ASSERT_EQ(failure, "") << name;
    };
    make(pattern, "valid.mp4");
    auto faststart = pattern;
    // The option goes after the pattern's own arguments because ffmpeg applies it to the output
    // that follows. It moves the index to the front of the file, so cutting the end off later
    // loses samples and keeps the index.
    faststart.insert(faststart.end(), {"-movflags", "+faststart"});
    make(faststart, "faststart.mp4");
    // A stream copy leaves the coded picture at 320×240 and changes only the rotation stored in
    // the container. Tests can thus tell displayed size from coded size.
    make({"-i", (*videos_ / "valid.mp4").string(), "-c", "copy", "-metadata:s:v:0", "rotate=90"},
         "rotated.mp4");
    // Both inputs are mapped by hand because ffmpeg otherwise picks a single video stream for the
    // output.
    make({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=30:duration=2", "-f", "lavfi", "-i",
          "testsrc2=size=320x240:rate=30:duration=2", "-map", "0", "-map", "1", "-c:v", "libx264",
          "-pix_fmt", "yuv420p", "-preset", "ultrafast"},
         "two-tracks.mp4");
    make({"-f", "lavfi", "-i", "sine=duration=2", "-c:a", "aac"}, "no-video-track.mp4");
    // Same container, size, rate and length as the valid video, so the codec is what sets it
    // apart.
    make({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=30:duration=2", "-c:v", "mpeg4"},
         "mpeg4-part2.mp4");
    // Cut short: without its index at the end, and with its index first but samples missing.
    const std::string valid = readBytes(*videos_ / "valid.mp4");
    // ffmpeg writes the index after the samples unless told otherwise, so the first half of the
    // file has no index at all.
    writeBytes(*videos_ / "truncated.mp4", valid.substr(0, valid.size() / 2));
    const std::string fast = readBytes(*videos_ / "faststart.mp4");
    // Keeping two thirds retains the index at the front, which still points at samples in the
    // third that was cut away. A reader that trusts the index alone would not notice.
    writeBytes(*videos_ / "truncated-index-first.mp4", fast.substr(0, fast.size() * 2 / 3));
  }
  static void TearDownTestSuite() {
    delete videos_;
    videos_ = nullptr;
  }

  // The files are shared by the whole suite, so a test must not change them; one that needs a file
  // to alter copies it into its own folder first. Works only between suite set-up and tear-down,
  // while videos_ is set.
  static fs::path video(const char* name) { return *videos_ / name; }

  // Builds the record that truthfully describes valid.mp4, with the byte size taken from the given
  // file. Any mismatch a test wants must be added to the result afterwards. The file must be a
  // regular one that exists, or fs::file_size throws.
  static VideoAsset declaredFor(const fs::path& file) {
    return VideoAsset{.path = "video-pc.mp4",
                      .width = 320,
                      .viewportHeight = 240,
                      .durationSeconds = 2.0,
                      .fps = 30,
                      .byteSize = static_cast<std::int64_t>(fs::file_size(file))};
  }

  // The record of a one-second video at 10 frames a second, shown at the given size.
  static VideoAsset declaredOneSecond(const fs::path& file, std::int64_t width,
                                      std::int64_t height) {
    // Width and height are those of the picture as displayed, so a video turned by a quarter is
    // declared with its coded sides exchanged.
    return VideoAsset{.path = "video-pc.mp4",
                      .width = width,
                      .viewportHeight = height,
                      .durationSeconds = 1.0,
                      .fps = 10,
                      .byteSize = static_cast<std::int64_t>(fs::file_size(file))};
  }

  // Runs after each fixture test, also after one that stopped at a failed assertion, so a success
  // or failure path that forgets its staged copy is caught even when the test does not look for
  // it.
  void TearDown() override {
    EXPECT_EQ(leftoverTemporaryFiles(), std::vector<std::string>{});
  }

  // GoogleTest builds a new fixture object for each test, so this folder starts fresh every time,
  // unlike the shared videos_.
  test::TemporaryDirectory folder_;
  static test::TemporaryDirectory* videos_;
};

test::TemporaryDirectory* VideoResourcePolicyTest::videos_ = nullptr;

TEST_F(VideoResourcePolicyTest, InspectionMeasuresSizeRateDurationAndFrames) {
  // Rows hold whole seconds and whole rates so that the frame count is exactly rate times length:
  // 30 × 4 = 120 for the default recording, 10 × 3 = 30 for the narrowest.
  struct Measured {
    int width;
    int height;
    int fps;
    int seconds;
    std::int64_t frames;
  };
  const Measured cases[] = {
      {320, 240, 30, 2, 60},
      {1280, 800, 30, 4, 120},  // the size and rate of a default recording
      {640, 360, 60, 1, 60},
      {200, 400, 10, 3, 30},  // the narrowest recording, at the lowest rate
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "@" << c.fps);
    // The same name serves all rows, so the video maker has to replace the earlier file; otherwise
    // the second row would measure the first row's video.
    const fs::path file = folder_ / "measured.mp4";
    ASSERT_EQ(test::makeVideoWithFFmpeg(
                  test::h264TestPattern(c.width, c.height, c.fps, c.seconds), file),
              "");
    const auto size = static_cast<std::int64_t>(fs::file_size(file));
    const auto inspection = Policy::inspectVideo(file, size);
    EXPECT_EQ(inspection.width, c.width);
    EXPECT_EQ(inspection.height, c.height);
    // Rate and duration are floating-point values worked out from the container's timing, so they
    // are compared within a hundredth, while sizes and counts must match exactly.
    EXPECT_NEAR(inspection.fps, c.fps, 0.01);
    EXPECT_NEAR(inspection.durationSeconds, c.seconds, 0.01);
    EXPECT_EQ(inspection.frameCount, c.frames);
    EXPECT_EQ(inspection.byteSize, size);
    // The recording check accepts what it measured.
    const VideoResourcePolicy::Expectation recorded{
        .width = c.width, .height = c.height, .fps = c.fps, .durationSeconds = 1.0 * c.seconds};
    // Comparing the whole inspection, not single fields, ties the recording check to the same
    // measurements that inspectVideo gave for this file.
    const auto recording = Policy::validatedRecordingData(file, recorded);
    EXPECT_EQ(recording.inspection, inspection);
  }
}

// Inspection reports the picture as displayed: the coded 320×240 with a quarter turn comes out as
// 240×320. Declared sizes are compared with these turned values.
TEST_F(VideoResourcePolicyTest, AQuarterTurnExchangesWidthAndHeight) {
  const fs::path file = video("rotated.mp4");
  const auto inspection =
      Policy::inspectVideo(file, static_cast<std::int64_t>(fs::file_size(file)));
  EXPECT_EQ(inspection.width, 240);
  EXPECT_EQ(inspection.height, 320);
}

TEST_F(VideoResourcePolicyTest, StagedCopyIsAPrivateIdenticalFileTheCallerOwns) {
  const fs::path source = video("valid.mp4");
  const auto staged = Policy::stageRegularFile(source);
  EXPECT_EQ(staged.path.parent_path(), VideoTemporaryFolder::path());
  const std::string name = staged.path.filename().string();
  EXPECT_TRUE(name.starts_with("kvn-video-input-")) << name;
  EXPECT_TRUE(name.ends_with(".mp4")) << name;
  // Pins the length of the variable part: the prefix and extension take 20 characters, so the
  // whole name must have 56, leaving 36 between them.
  EXPECT_EQ(name.size(), std::string("kvn-video-input-.mp4").size() + 36) << name;
  EXPECT_EQ(staged.byteSize, static_cast<std::int64_t>(fs::file_size(source)));
  EXPECT_EQ(readBytes(staged.path), readBytes(source));
  struct stat status {};
  ASSERT_EQ(::stat(staged.path.c_str(), &status), 0);
  // The mask drops the file-type bits that stat puts in the same field. What remains must let the
  // owner alone read and write, and the folder below must let nobody else in.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(staged.path.parent_path().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  // The caller owns the staged copy; without this removal TearDown would report it as a leftover.
  Policy::removeRegularFileIfPresent(staged.path);
}

TEST_F(VideoResourcePolicyTest, RecordingCheckReturnsTheBytesAndLeavesTheFile) {
  const fs::path file = folder_ / "recording.mp4";
  fs::copy_file(video("valid.mp4"), file);
  const auto result = Policy::validatedRecordingData(
      file, {.width = 320, .height = 240, .fps = 30, .durationSeconds = 2.0});
  const std::string bytes = readBytes(file);
  // The returned bytes are compared with a separate read of the file after the call, which shows
  // both that the data is complete and that the check did not alter the recording.
  EXPECT_EQ(std::string(result.data.begin(), result.data.end()), bytes);
  EXPECT_EQ(result.inspection.byteSize, static_cast<std::int64_t>(bytes.size()));
  EXPECT_EQ(result.inspection.width, 320);
  EXPECT_TRUE(fs::exists(file));
}

// Each row departs from the real 320×240, 30 fps, 2 second video in a single setting, so a refusal
// can be put down to that setting. For example, 3.5 expected seconds are 1.5 away from the
// measured 2.
TEST_F(VideoResourcePolicyTest, RecordingCheckRefusesARecordingUnlikeItsSettings) {
  struct Mismatch {
    const char* name;
    VideoResourcePolicy::Expectation expected;
  };
  const Mismatch cases[] = {
      {"width three pixels off", {.width = 323, .height = 240, .fps = 30, .durationSeconds = 2}},
      {"two frames per second off", {.width = 320, .height = 240, .fps = 32, .durationSeconds = 2}},
      {"duration beyond a second off",
       {.width = 320, .height = 240, .fps = 30, .durationSeconds = 3.5}},
      {"no duration expected", {.width = 320, .height = 240, .fps = 30, .durationSeconds = 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto error =
        errorOf([&] { Policy::validatedRecordingData(video("valid.mp4"), c.expected); });
    EXPECT_EQ(error, Case::invalidMetadata) << describe(error);
    // Checked inside the loop as well as in TearDown so that the trace names the row that left a
    // file.
    EXPECT_EQ(leftoverTemporaryFiles(), std::vector<std::string>{});
  }
}

// The issue's list of bad inputs, each refused by the MPEG-4 export with its error before
// anything reaches the destination.
TEST_F(VideoResourcePolicyTest, BadInputIsRefusedWithItsErrorAndLeavesNothingBehind) {
  // One refused export: how to make its source, which error it must give, and how far the declared
  // byte size strays from the real one. The last two members have defaults, so most rows leave
  // them out.
  struct BadInput {
    const char* name;
    // Makes the source in the folder and returns its path.
    std::function<fs::path(const fs::path& folder)> makeSource;
    Case expected;
    // Added to the source's real size in the declared record.
    std::int64_t declaredSizeOffset = 0;
    // A file of the system outside the test's folder, whose case is left out where it is
    // missing.
    bool systemFile = false;
  };
  // Returns a maker that copies one of the shared videos into the row's folder, so the export
  // under test works on a private file. The inner lambda keeps just the pointer to the name, which
  // is sound because the callers pass string literals.
  auto copyOf = [](const char* name) {
    return [name](const fs::path& folder) {
      const fs::path path = folder / "source.mp4";
      fs::copy_file(video(name), path);
      return path;
    };
  };
  const BadInput cases[] = {
      {"symbolic link to a valid video",
       [](const fs::path& folder) {
         // The link leads to a video that would pass, so the link itself is the reason for the
         // refusal.
         fs::create_symlink(video("valid.mp4"), folder / "link.mp4");
         return folder / "link.mp4";
       },
       Case::unsafeFile},
      {"named pipe",
       [](const fs::path& folder) {
         // Opening a pipe for reading normally waits for a writer, and none exists here, so a
         // policy that opened it in blocking mode would hang the test. EXPECT is used because
         // ASSERT cannot return from a lambda that has a result.
         EXPECT_EQ(::mkfifo((folder / "pipe.mp4").c_str(), 0600), 0);
         return folder / "pipe.mp4";
       },
       Case::unsafeFile},
      {"folder",
       [](const fs::path& folder) {
         fs::create_directory(folder / "folder.mp4");
         return folder / "folder.mp4";
       },
       Case::unsafeFile},
      {"missing file", [](const fs::path& folder) { return folder / "missing.mp4"; },
       Case::unsafeFile},
      {"empty file",
       [](const fs::path& folder) {
         writeBytes(folder / "empty.mp4", "");
         return folder / "empty.mp4";
       },
       Case::emptyFile},
      {"one byte over 512 MiB (sparse)",
       [](const fs::path& folder) {
         const fs::path path = folder / "huge.mp4";
         fs::copy_file(video("valid.mp4"), path);
         // Growing the file this way adds a hole instead of written data, so the case needs little
         // disk space where the file system supports sparse files. The beginning is still a valid
         // video, which leaves the size, one byte past the limit, as the fault.
         fs::resize_file(path, VideoResourcePolicy::maximumInputBytes + 1);
         return path;
       },
       Case::fileTooLarge},
      {"two video tracks", copyOf("two-tracks.mp4"), Case::invalidMedia},
      {"no video track", copyOf("no-video-track.mp4"), Case::invalidMedia},
      {"rotated against its declared size", copyOf("rotated.mp4"), Case::invalidMetadata},
      {"truncated, index lost", copyOf("truncated.mp4"), Case::invalidMedia},
      {"truncated, index first", copyOf("truncated-index-first.mp4"), Case::invalidMedia},
      {"MPEG-4 part 2 instead of H.264", copyOf("mpeg4-part2.mp4"), Case::invalidMedia},
      {"declared byte size one more", copyOf("valid.mp4"), Case::invalidMetadata, 1},
      {"declared byte size one less", copyOf("valid.mp4"), Case::invalidMetadata, -1},
      // sysfs reports a page as the size of a file that reads as a few bytes.
      {"fewer bytes than its size",
       [](const fs::path&) { return fs::path("/sys/kernel/uevent_seqnum"); },
       Case::resourceChanged, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TemporaryDirectory folder;
    const fs::path source = c.makeSource(folder.path());
    // makeSource has to run first, since it supplies the path whose existence is tested. Only the
    // system file may be absent; a missing source is a deliberate input in another row.
    if (c.systemFile && !fs::exists(source)) continue;
    // The record declares the source's real size where a record could hold it, so that the
    // file itself is what gets refused.
    const bool regular = fs::is_regular_file(fs::symlink_status(source));
    // symlink_status above does not follow links, so a link, pipe, folder or missing path counts
    // as not regular and gets size 0 without a call to file_size, which throws for a missing path.
    const auto size = regular ? static_cast<std::int64_t>(fs::file_size(source)) : 0;
    // An empty or oversized file cannot be declared truthfully, because a record with such a size
    // is itself out of range. Those rows borrow the size of valid.mp4, so the expected emptyFile
    // or fileTooLarge has to come from the file and not from the record.
    const bool declarable = size >= 1 && size <= VideoResourcePolicy::maximumInputBytes;
    // The unchanged-source comparison reads the file into memory twice, so it leaves out the 512
    // MiB file. It also leaves out the system file, whose content the kernel may change between
    // the two reads.
    const bool small = regular && size < 1'000'000 && !c.systemFile;
    const std::string before = small ? readBytes(source) : "";
    VideoAsset declared = declaredFor(declarable ? source : video("valid.mp4"));
    declared.byteSize += c.declaredSizeOffset;
    const fs::path destination = folder / "export.mp4";

    const auto error = errorOf([&] { Policy::exportMP4(source, declared, destination); });
    EXPECT_EQ(error, c.expected) << describe(error);
    // Looking at the status without following links also catches a dangling link left at the
    // destination, which a plain exists() would report as absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(destination)));
    EXPECT_EQ(leftoverTemporaryFiles(), std::vector<std::string>{});
    if (small) EXPECT_EQ(readBytes(source), before);
  }
}

TEST_F(VideoResourcePolicyTest, DeclaredFactsAreMatchedWithinTheirTolerances) {
  // One change to an otherwise truthful record, with the error it must give or none when the
  // change lies within tolerance. The bounds are inclusive: 322 against a measured 320 passes and
  // 323 does not.
  struct Tolerance {
    const char* name;
    std::function<void(VideoAsset&)> change;
    std::optional<Case> expected;
  };
  const Tolerance cases[] = {
      {"exact", [](VideoAsset&) {}, std::nullopt},
      {"width two pixels off", [](VideoAsset& a) { a.width = 322; }, std::nullopt},
      {"width three pixels off", [](VideoAsset& a) { a.width = 323; }, Case::invalidMetadata},
      {"height two pixels off", [](VideoAsset& a) { a.viewportHeight = 238; }, std::nullopt},
      {"height three pixels off", [](VideoAsset& a) { a.viewportHeight = 237; },
       Case::invalidMetadata},
      {"one frame per second off", [](VideoAsset& a) { a.fps = 31; }, std::nullopt},
      {"two frames per second off", [](VideoAsset& a) { a.fps = 28; }, Case::invalidMetadata},
      // Two seconds: the tolerance is the one-second floor, not 5 %.
      {"duration a second off", [](VideoAsset& a) { a.durationSeconds = 2.95; }, std::nullopt},
      {"duration beyond a second off", [](VideoAsset& a) { a.durationSeconds = 3.2; },
       Case::invalidMetadata},
      {"declared width out of range", [](VideoAsset& a) { a.width = 0; }, Case::invalidMetadata},
      {"declared frame rate out of range", [](VideoAsset& a) { a.fps = 61; },
       Case::invalidMetadata},
      {"declared duration zero", [](VideoAsset& a) { a.durationSeconds = 0; },
       Case::invalidMetadata},
      {"declared duration beyond six minutes", [](VideoAsset& a) { a.durationSeconds = 361; },
       Case::invalidMetadata},
      {"declared byte size zero", [](VideoAsset& a) { a.byteSize = 0; }, Case::invalidMetadata},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TemporaryDirectory folder;
    VideoAsset declared = declaredFor(video("valid.mp4"));
    // Applied after the truthful record is built, so a row states only its deviation. A declared
    // 2.95 seconds is 0.95 from the measured 2 and passes; 3.2 is 1.2 away and fails.
    c.change(declared);
    const auto error =
        errorOf([&] { Policy::exportMP4(video("valid.mp4"), declared, folder / "out.mp4"); });
    EXPECT_EQ(error, c.expected) << describe(error);
    // Ties the file to the outcome: an accepted export must have written the destination, and a
    // refused one must not have created it.
    EXPECT_EQ(fs::exists(folder / "out.mp4"), !c.expected.has_value());
  }
}

TEST_F(VideoResourcePolicyTest, MeasuredFactsOutsideTheLimitsAreRefusedInOrder) {
  // No video is needed here, since the limits are checked on plain numbers. Each row starts from
  // this accepted measurement and changes it.
  const VideoMeasurement valid{
      .width = 1280, .height = 800, .durationSeconds = 4.0, .fps = 30, .byteSize = 1000};
  struct Limit {
    const char* name;
    std::function<void(VideoMeasurement&)> change;
    std::optional<Case> expected;
  };
  // Comparisons with NaN are false, so a check written only as "below one or above sixty" would
  // let it pass. The row makes sure it is refused as a frame rate.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Limit cases[] = {
      {"within every limit", [](VideoMeasurement&) {}, std::nullopt},
      {"largest of everything",
       [](VideoMeasurement& i) {
         // The upper limits themselves are allowed, together as well as one by one: 3840×2160, 360
         // seconds, 60 fps and the full byte limit. The rows below step just past them.
         i = {.width = 3840, .height = 2160, .durationSeconds = 360, .fps = 60,
              .byteSize = VideoResourcePolicy::maximumInputBytes};
       },
       std::nullopt},
      {"too wide", [](VideoMeasurement& i) { i.width = 3841; }, Case::invalidDimensions},
      {"too tall", [](VideoMeasurement& i) { i.height = 2161; }, Case::invalidDimensions},
      {"no width", [](VideoMeasurement& i) { i.width = 0; }, Case::invalidDimensions},
      {"rate below one", [](VideoMeasurement& i) { i.fps = 0.5; }, Case::invalidFrameRate},
      {"rate not a number", [nan](VideoMeasurement& i) { i.fps = nan; }, Case::invalidFrameRate},
      {"rate above sixty", [](VideoMeasurement& i) { i.fps = 60.5; }, Case::invalidFrameRate},
      {"no duration", [](VideoMeasurement& i) { i.durationSeconds = 0; }, Case::invalidDuration},
      {"duration beyond six minutes", [](VideoMeasurement& i) { i.durationSeconds = 360.1; },
       Case::invalidDuration},
      {"empty", [](VideoMeasurement& i) { i.byteSize = 0; }, Case::fileTooLarge},
      {"dimensions before rate before duration",
       [](VideoMeasurement& i) {
         // With three facts wrong at once, the reported error shows which check comes first. The
         // next row keeps the dimensions valid to settle the order of the other two.
         i.width = 5000;
         i.fps = 0;
         i.durationSeconds = 0;
       },
       Case::invalidDimensions},
      {"rate before duration",
       [](VideoMeasurement& i) {
         i.fps = 0;
         i.durationSeconds = 0;
       },
       Case::invalidFrameRate},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new copy per row keeps one row's change from carrying over into the next.
    VideoMeasurement inspection = valid;
    c.change(inspection);
    const auto error = errorOf([&] { Policy::validateInspection(inspection); });
    EXPECT_EQ(error, c.expected) << describe(error);
  }
}

TEST_F(VideoResourcePolicyTest, ExportGivesAByteIdenticalCopyAndReplacesAnOlderFile) {
  const fs::path source = video("valid.mp4");
  for (const bool older : {false, true}) {
    SCOPED_TRACE(older ? "over an older file" : "new file");
    test::TemporaryDirectory folder;
    const fs::path destination = folder / "export.mp4";
    if (older) writeBytes(destination, "older export");
    Policy::exportMP4(source, declaredFor(source), destination);
    EXPECT_EQ(readBytes(destination), readBytes(source));
    // The destination must be the single entry in its folder, so a working file left beside it
    // would fail here.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
  }
}

// Fails every call that would change the disk with one errno value, as a folder on a read-only
// or full file system does; root, who runs the tests, is refused no permission.
class RefusingFileManager : public FileManager {
 public:
  // The value is an errno such as EROFS or ENOSPC, and each overridden call below throws it.
  explicit RefusingFileManager(int error) : error_(error) {}
  void removeFile(const fs::path& path) override { refuse(path); }
  // For copies and moves the refused path is the target, since that is the side that would be
  // written.
  void copyItem(const fs::path&, const fs::path& to) override { refuse(to); }
  void writeFile(const fs::path& path, std::span<const std::byte>, fs::perms,
                 FileCreation) override {
    refuse(path);
  }
  void moveReplacing(const fs::path&, const fs::path& to) override { refuse(to); }

 private:
  [[noreturn]] void refuse(const fs::path& path) {
    // The generic category reads the number as a POSIX errno, so callers can compare the error
    // with std::errc values.
    throw std::system_error(error_, std::generic_category(), path.string());
  }
  int error_;
};

TEST_F(VideoResourcePolicyTest, AnUnwritableDestinationFailsAsAVideoExportAndStaysAsItWas) {
  const fs::path source = video("valid.mp4");
  // EROFS and ENOSPC must both surface as the same videoWriteFailed case, whether or not an older
  // export is in the way.
  struct Destination {
    const char* name;
    int error;
    // Text of a file already at the destination, if any.
    std::optional<std::string> existing;
  };
  const Destination cases[] = {
      {"read-only folder with an older export", EROFS, "older export"},
      {"read-only folder", EROFS, std::nullopt},
      {"full folder", ENOSPC, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TemporaryDirectory folder;
    const fs::path destination = folder / "export.mp4";
    // Written with a plain stream, past the refusing manager, so the older export really is on
    // disk before the export is tried.
    if (c.existing) writeBytes(destination, *c.existing);
    RefusingFileManager refusing(c.error);
    const auto error =
        errorOf([&] { Policy::exportMP4(source, declaredFor(source), destination, refusing); });
    EXPECT_EQ(error, Case::videoWriteFailed) << describe(error);
    if (c.existing) {
      EXPECT_EQ(readBytes(destination), *c.existing);
    } else {
      EXPECT_FALSE(fs::exists(fs::symlink_status(destination)));
    }
    EXPECT_EQ(leftoverTemporaryFiles(), std::vector<std::string>{});
  }
}

// A small tmpfs of its own for one case, unmounted at the end. Mounting needs a right only some
// test machines give; without it the case is skipped.
class SmallVolume {
 public:
  explicit SmallVolume(const fs::path& where) : path_(where) {
    fs::create_directories(path_);
    // Mounting fails without the needed privilege; the result is only remembered, so that the test
    // can skip instead of failing. The size option caps the volume at 256 KiB, which makes it
    // quick to fill.
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=256k") == 0;
  }
  ~SmallVolume() {
    // A detached unmount takes the volume out of the tree at once, even if something still holds a
    // file open on it. It must happen only when the mount succeeded.
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  // Copying is forbidden because two objects would both unmount the same path.
  SmallVolume(const SmallVolume&) = delete;
  SmallVolume& operator=(const SmallVolume&) = delete;

  bool mounted() const { return mounted_; }
  // Leaves at most `bytes` free (rounded down to whole blocks) by writing real bytes.
  void fillLeaving(std::int64_t bytes) {
    struct statvfs volume {};
    ASSERT_EQ(::statvfs(path_.c_str(), &volume), 0);
    // Available blocks times the fragment size gives the free bytes. With 4096-byte blocks an
    // empty 256 KiB volume has 262144, so leaving 8192 means a filler of 253952 bytes.
    const auto available = static_cast<std::int64_t>(volume.f_bavail * volume.f_frsize);
    // The filler holds written characters and is not merely stretched to its size, because a hole
    // would use no blocks. A volume that already has no more than the wanted room is left alone.
    if (available > bytes) writeBytes(path_ / "filler", std::string(available - bytes, 'f'));
  }
  void makeReadOnly() {
    // Remounting changes the flags of the existing mount, so source and type are not needed. From
    // here on nothing can be written to the volume, so the older export must already be in place.
    ASSERT_EQ(::mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  }

 private:
  fs::path path_;
  bool mounted_ = false;
};

TEST_F(VideoResourcePolicyTest, RealFullAndReadOnlyVolumesKeepTheDestinationAsItWas) {
  const fs::path source = video("valid.mp4");
  const auto videoBytes = static_cast<std::int64_t>(fs::file_size(source));
  // Rows pair a real condition of the volume with its outcome. The older text is far smaller than
  // the video, so overwriting it in place on a full volume would destroy it before the space ran
  // out.
  struct Volume {
    const char* name;
    std::optional<std::string> existing;
    // Free bytes left after filling; none fills nothing.
    std::optional<std::int64_t> freeBytes;
    bool readOnly;
    bool succeeds;
  };
  const Volume cases[] = {
      {"full, no earlier export", std::nullopt, 8192, false, false},
      {"full, a smaller earlier export", "older export", 8192, false, false},
      {"read-only with an earlier export", "older export", std::nullopt, true, false},
      {"room enough to replace an earlier export", "older export", std::nullopt, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TemporaryDirectory folder;
    // Declared after the folder, so it is destroyed, and thereby unmounted, before the folder that
    // contains its mount point.
    SmallVolume volume(folder / "volume");
    // Skipping returns from the whole test, so the remaining rows are left out too; they need the
    // same right to mount.
    if (!volume.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    // Guards the full-volume rows: a video that fitted into the 8192 free bytes would be exported
    // and the expected failure would not come. The last row sets the opposite bound, as the copy
    // has to fit on the 256 KiB volume.
    ASSERT_GT(videoBytes, 8192 * 2) << "the test video must not fit the room left";
    const fs::path destination = folder / "volume" / "export.mp4";
    if (c.existing) writeBytes(destination, *c.existing);
    // The order matters: the older export first, while there is room, then the filler measured
    // against what is left, and read-only last.
    if (c.freeBytes) volume.fillLeaving(*c.freeBytes);
    if (c.readOnly) volume.makeReadOnly();

    const auto error =
        errorOf([&] { Policy::exportMP4(source, declaredFor(source), destination); });
    if (c.succeeds) {
      EXPECT_EQ(error, std::nullopt) << describe(error);
      EXPECT_EQ(readBytes(destination), readBytes(source));
    } else {
      EXPECT_EQ(error, Case::videoWriteFailed) << describe(error);
      if (c.existing) {
        EXPECT_EQ(readBytes(destination), *c.existing);
      } else {
        EXPECT_FALSE(fs::exists(fs::symlink_status(destination)));
      }
    }
    EXPECT_EQ(leftoverTemporaryFiles(), std::vector<std::string>{});
  }
}

TEST_F(VideoResourcePolicyTest, AFolderRootCannotWriteFailsTheRealCopy) {
  // Nobody, root included, creates files in /proc: the real file calls meet a real refusal.
  const fs::path source = video("valid.mp4");
  const fs::path destination = "/proc/self/kvn-export.mp4";
  const auto error = errorOf([&] { Policy::exportMP4(source, declaredFor(source), destination); });
  EXPECT_EQ(error, Case::videoWriteFailed) << describe(error);
  EXPECT_FALSE(fs::exists(fs::symlink_status(destination)));
}

TEST_F(VideoResourcePolicyTest, ALinkAtTheDestinationIsNeverWrittenThrough) {
  const fs::path source = video("valid.mp4");
  const fs::path target = folder_ / "elsewhere.txt";
  writeBytes(target, "not yours");
  const fs::path destination = folder_ / "export.mp4";
  fs::create_symlink(target, destination);
  // An older regular file is replaced, but a link at the same place makes the export fail. The
  // checks below need both halves: the link still a link, and its target still holding its text.
  const auto error = errorOf([&] { Policy::exportMP4(source, declaredFor(source), destination); });
  EXPECT_EQ(error, Case::videoWriteFailed) << describe(error);
  EXPECT_TRUE(fs::is_symlink(destination));
  EXPECT_EQ(readBytes(target), "not yours");
}

TEST_F(VideoResourcePolicyTest, ExclusiveTemporaryFilesAreNewPrivateAndEmpty) {
  // The "work" folder does not exist yet, so the call has to create it. The second call with the
  // same arguments must give another name, as neither file has been removed.
  const fs::path made = Policy::makeExclusiveTemporaryFile(folder_ / "work", "gif");
  const fs::path other = Policy::makeExclusiveTemporaryFile(folder_ / "work", "gif");
  EXPECT_NE(made, other);
  const std::string name = made.filename().string();
  // The given extension appears twice in the name, once in the prefix and once as the ending.
  EXPECT_TRUE(name.starts_with(".tmp-kvn-gif-")) << name;
  EXPECT_TRUE(name.ends_with(".gif")) << name;
  EXPECT_EQ(Policy::regularFileSize(made), 0);
  struct stat status {};
  ASSERT_EQ(::stat(made.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  // Only regular files are measured or removed; a link stays where it is.
  const fs::path link = folder_ / "link.gif";
  fs::create_symlink(made, link);
  // Measuring a link is an error although its target is a regular file, whereas removing one is
  // silently ignored. The target is kept until last so that the link leads to a real file during
  // both calls.
  EXPECT_EQ(errorOf([&] { Policy::regularFileSize(link); }), Case::writeFailed);
  Policy::removeRegularFileIfPresent(link);
  EXPECT_TRUE(fs::is_symlink(link));
  Policy::removeRegularFileIfPresent(made);
  EXPECT_FALSE(fs::exists(made));
}

// Uses plain TEST because it needs neither videos nor folders, only the error type and the text
// lookup.
TEST(VideoResourcePolicyError, ExportAndStagingFailuresAreNotDescribedAsAFailedGIF) {
  struct Description {
    Case errorCase;
    const char* english;
  };
  const Description cases[] = {
      {Case::unsafeFile, "The video could not be read."},
      {Case::invalidMedia, "The video could not be read."},
      {Case::invalidMetadata, "The video could not be read."},
      {Case::gifResourceLimit, "The GIF could not be exported."},
      {Case::writeFailed, "The GIF could not be exported."},
      {Case::videoWriteFailed, "The video could not be exported."},
  };
  for (const auto& c : cases) {
    const VideoResourcePolicyError error(c.errorCase);
    SCOPED_TRACE(error.what());
    // The error supplies a key and the English text is looked up by it, so this covers the choice
    // of key as well as its entry in the English resources. Read failures share one sentence,
    // while GIF and video write failures must stay apart.
    EXPECT_EQ(KVNLocalization::localizedText(KVNLocalization::resourceBundle(),
                                             icu::Locale("en"), {}, error.descriptionKey(), {}),
              c.english);
  }
  // The lookup key is the Japanese sentence itself, so rewording it would break the link to its
  // translations.
  EXPECT_EQ(VideoResourcePolicyError(Case::videoWriteFailed).descriptionKey(),
            "動画の書き出しに失敗しました。");
}

// ---- The GIF export ----

TEST_F(VideoResourcePolicyTest, GIFPlanFollowsTheLimits) {
  const Policy::Inspection inspection{
      .width = 1280, .height = 800, .durationSeconds = 4.0, .fps = 30, .byteSize = 1000};
  // A request and the plan it must give, or no plan when it must be refused with gifResourceLimit.
  // Plans list width, height and frame count: 1280×800 at a target of 600 gives 600 × 800 / 1280 =
  // 375 high, and 4 seconds at 10 fps give 40 frames.
  struct PlanCase {
    const char* name;
    Policy::Inspection inspection;
    std::int64_t targetWidth;
    std::int64_t fps;
    std::optional<Policy::GIFPlan> expected;
  };
  Policy::Inspection narrow = inspection;
  narrow.width = 400;
  narrow.height = 300;
  // 300 frames of 1280 × 800: 1.2 GB decoded.
  Policy::Inspection heavy = inspection;
  // Ten seconds at 30 fps are exactly 300 frames, which the frame limit allows, so the refusal
  // must come from memory: 1280 × 800 × 4 bytes × 300 = 1,228,800,000.
  heavy.durationSeconds = 10;
  Policy::Inspection longVideo = inspection;
  // At 10 fps this makes 310 frames, just over the limit of 300, while the small target width
  // keeps the decoded size modest.
  longVideo.durationSeconds = 31;
  const PlanCase cases[] = {
      {"scaled to the target width", inspection, 600, 10, Policy::GIFPlan{600, 375, 40}},
      {"never enlarged", narrow, 600, 10, Policy::GIFPlan{400, 300, 40}},
      {"the widest target", inspection, 1600, 30, Policy::GIFPlan{1280, 800, 120}},
      {"a target width of 0", inspection, 0, 10, std::nullopt},
      {"a target width over 1600", inspection, 1601, 10, std::nullopt},
      {"a frame rate of 0", inspection, 600, 0, std::nullopt},
      {"a frame rate over 30", inspection, 600, 31, std::nullopt},
      {"more than 300 frames", longVideo, 600, 10, std::nullopt},
      {"too many decoded bytes", heavy, 1600, 30, std::nullopt},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts empty, so a plan can be present only if makeGIFPlan returned one.
    std::optional<Policy::GIFPlan> plan;
    const std::optional<Case> error =
        errorOf([&] { plan = Policy::makeGIFPlan(c.inspection, c.targetWidth, c.fps); });
    if (c.expected) {
      EXPECT_EQ(error, std::nullopt) << describe(error);
      EXPECT_EQ(plan, c.expected);
    } else {
      EXPECT_EQ(error, Case::gifResourceLimit) << describe(error);
    }
  }
}

TEST_F(VideoResourcePolicyTest, GIFExportWritesALoopingGIFOfThePlannedSize) {
  const fs::path source = video("valid.mp4");
  const fs::path destination = folder_ / "export.gif";
  // No real progress report can be -1, so a callback that was never called would show up in the
  // checks below.
  std::int64_t lastDone = -1;
  std::int64_t lastTotal = -1;
  Policy::exportGIF(source, declaredFor(source), destination, 160, 10,
                    [&](std::int64_t done, std::int64_t total) {
                      lastDone = done;
                      lastTotal = total;
                    });
  // Two seconds at 10 fps are 20 frames, and the last report must have reached the total.
  EXPECT_EQ(lastDone, 20);
  EXPECT_EQ(lastTotal, 20);
  // A separate program reads the result, so the test does not rest on the same code that wrote it.
  // Half the source width must bring half its height, 160×120.
  const test::ProgramOutput info = test::runProgram({"/usr/bin/gifsicle", "--info",
                                                     destination.string()});
  ASSERT_TRUE(info.exitedWithZero) << info.standardError;
  EXPECT_NE(info.standardOutput.find("20 images"), std::string::npos) << info.standardOutput;
  EXPECT_NE(info.standardOutput.find("160x120"), std::string::npos) << info.standardOutput;
  EXPECT_NE(info.standardOutput.find("loop forever"), std::string::npos) << info.standardOutput;
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_.path()), fs::directory_iterator()), 1);
}

TEST_F(VideoResourcePolicyTest, ATurnedVideoThatPassesTheChecksExportsAsAGIFTurnedAsItIsShown) {
  // 320 × 240 coded, red on the left and blue on the right, stored with a display matrix.
  const fs::path halves = folder_ / "halves.mp4";
  ASSERT_EQ(test::makeVideoWithFFmpeg({"-f", "lavfi", "-i", "color=c=red:size=160x240:rate=10:duration=1",
                                       "-f", "lavfi", "-i", "color=c=blue:size=160x240:rate=10:duration=1",
                                       "-filter_complex", "hstack", "-c:v", "libx264", "-pix_fmt",
                                       "yuv420p", "-preset", "ultrafast"},
                                      halves),
            "");
  // Each row gives the displayed size after the turn and which colour comes first. Two quarter
  // turns share the size 240×320, so only the colours tell a right turn from a wrong one.
  struct TurnCase {
    const char* rotate;
    std::int64_t width, height;
    // The colour at the top (or left, for half a turn) and at the opposite side.
    bool redFirst;
  };
  // The "rotate" tag is the anticlockwise angle the display matrix holds; players (ffmpeg's own
  // among them) show the picture turned by it.
  const std::vector<TurnCase> cases = {
      {"90", 240, 320, false},  // a quarter anticlockwise: the right half comes on top
      {"270", 240, 320, true},  // a quarter clockwise: the left half comes on top
      {"180", 320, 240, false}, // half a turn: the right half comes to the left
  };
  for (const TurnCase& c : cases) {
    SCOPED_TRACE(c.rotate);
    const fs::path turned = folder_ / (std::string("turned-") + c.rotate + ".mp4");
    ASSERT_EQ(test::makeVideoWithFFmpeg({"-i", halves.string(), "-c", "copy", "-metadata:s:v:0",
                                         std::string("rotate=") + c.rotate},
                                        turned),
              "");
    const VideoAsset declared = declaredOneSecond(turned, c.width, c.height);
    const fs::path destination = folder_ / (std::string("turned-") + c.rotate + ".gif");
    // The checks and the conversion agree: the video passes both, shown as its matrix says.
    ASSERT_NO_THROW(Policy::exportGIF(turned, declared, destination, 600, 10));
    const test::GIFFrames gif = test::GIFFrames::read(destination, 10);
    ASSERT_EQ(gif.width, c.width);
    ASSERT_EQ(gif.height, c.height);
    ASSERT_FALSE(gif.frames.empty());
    // A displayed picture taller than wide means a quarter turn, which puts the two halves above
    // one another instead of side by side.
    const bool sideways = c.width < c.height;
    // Samples lie an eighth in from opposite edges, well away from the blurred seam. A 240×320
    // picture is read at (120, 40) and (120, 280), a 320×240 one at (40, 120) and (280, 120).
    const auto first = sideways ? gif.colour(0, gif.width / 2, gif.height / 8)
                                : gif.colour(0, gif.width / 8, gif.height / 2);
    const auto second = sideways ? gif.colour(0, gif.width / 2, gif.height * 7 / 8)
                                 : gif.colour(0, gif.width * 7 / 8, gif.height / 2);
    // The wide margins allow for colour shifts from video compression and the GIF palette, yet red
    // and blue cannot both match the same pixel.
    const auto isRed = [](const std::array<int, 3>& c) { return c[0] > 180 && c[2] < 80; };
    const auto isBlue = [](const std::array<int, 3>& c) { return c[2] > 180 && c[0] < 80; };
    EXPECT_TRUE(c.redFirst ? isRed(first) && isBlue(second) : isBlue(first) && isRed(second))
        << first[0] << "," << first[1] << "," << first[2] << " / " << second[0] << ","
        << second[1] << "," << second[2];
  }
}

// Stored videos that are shown otherwise than coded, or hold more than their movie: each either
// passes the checks and both exports, its GIF showing what a player shows, or is refused by the
// checks with their own error before anything is written, never by the GIF road alone.
TEST_F(VideoResourcePolicyTest, ChecksAndExportsAgreeOnMirroredCoverArtAndSidewaysVideos) {
  // Four coloured quarters tell every turn and mirror apart.
  const auto quarters = [&](int width, int height, const fs::path& output) {
    // Each colour fills half the width and half the height, so both sides have to be even. For
    // 320×240 the four sources are 160×120, with red and lime above blue and white.
    const std::string size = std::to_string(width / 2) + "x" + std::to_string(height / 2);
    // Builds one labelled source of the filter graph, such as
    // "color=c=red:size=160x120:rate=10:duration=1[a];". The closing semicolon lets the pieces be
    // joined directly.
    const auto colour = [&](const char* name, const char* label) {
      return std::string("color=c=") + name + ":size=" + size + ":rate=10:duration=1[" + label +
             "];";
    };
    return test::makeVideoWithFFmpeg(
        {"-filter_complex",
         colour("red", "a") + colour("lime", "b") + colour("blue", "c") + colour("white", "d") +
             "[a][b]hstack[top];[c][d]hstack[bottom];[top][bottom]vstack",
         "-c:v", "libx264", "-pix_fmt", "yuv420p", "-preset", "ultrafast"},
        output);
  };
  const fs::path plain = folder_ / "quarters.mp4";
  ASSERT_EQ(quarters(320, 240, plain), "");
  const fs::path cover = folder_ / "cover.png";
  ASSERT_EQ(test::makeVideoWithFFmpeg(
                {"-f", "lavfi", "-i", "color=c=yellow:size=64x64", "-frames:v", "1"}, cover),
            "");

  // The track matrix stores these entries as 16.16 fixed-point numbers, so 65536 stands for 1.0.
  constexpr std::int32_t one = 1 << 16;
  struct Input {
    const char* name;
    std::function<std::string(const fs::path&)> make;
    // The declared (displayed) size; none: refused by the checks.
    std::int64_t width, height;
    std::optional<Case> refusal;
  };
  // Copies the plain video and rewrites only its track matrix, so the coded pictures stay the
  // same. The four numbers give x' = a·x + c·y and y' = b·x + d·y: {0, 1, 1, 0} exchanges the
  // axes, turning 320×240 into 240×320. They are captured by value because the parameter is gone
  // by the time the maker runs.
  const auto withMatrix = [&](std::array<std::int32_t, 4> abcd) {
    return [&plain, abcd](const fs::path& output) -> std::string {
      fs::copy_file(plain, output);
      return test::setTrackMatrix(output, abcd) ? "" : "no track header";
    };
  };
  // Adds the picture as a second video stream marked as attached. Unlike the second track of
  // two-tracks.mp4, which is refused, it must count as cover art and not as another movie.
  const auto withCover = [&](const char* codec) {
    return [&plain, &cover, codec](const fs::path& output) {
      return test::makeVideoWithFFmpeg({"-i", plain.string(), "-i", cover.string(), "-map", "0",
                                        "-map", "1", "-c:v:0", "copy", "-c:v:1", codec,
                                        "-disposition:v:1", "attached_pic"},
                                       output);
    };
  };
  const std::vector<Input> inputs = {
      {"mirrored left to right", withMatrix({-one, 0, 0, one}), 320, 240, std::nullopt},
      {"mirrored top to bottom", withMatrix({one, 0, 0, -one}), 320, 240, std::nullopt},
      {"mirrored across its diagonal", withMatrix({0, one, one, 0}), 240, 320, std::nullopt},
      {"with PNG cover art", withCover("png"), 320, 240, std::nullopt},
      {"with JPEG cover art", withCover("mjpeg"), 320, 240, std::nullopt},
      {"portrait coded 1200 x 3000, shown turned",
       [&](const fs::path& output) {
         // Coded 3000 high, the picture would break the 2160 height limit, but turned it is shown
         // as 3000×1200 and fits. The row thus requires the limits to be applied to the displayed
         // size.
         const fs::path coded = folder_ / "coded-tall.mp4";
         const std::string failure = quarters(1200, 3000, coded);
         if (!failure.empty()) return failure;
         return test::makeVideoWithFFmpeg(
             {"-i", coded.string(), "-c", "copy", "-metadata:s:v:0", "rotate=90"}, output);
       },
       3000, 1200, std::nullopt},
      {"stretched to twice its width", withMatrix({2 * one, 0, 0, one}), 640, 240,
       Case::invalidMedia},
      {"sheared", withMatrix({one, 0, one / 2, one}), 320, 240, Case::invalidMedia},
  };
  for (const Input& input : inputs) {
    SCOPED_TRACE(input.name);
    const fs::path file = folder_ / (std::string(input.name) + ".mp4");
    ASSERT_EQ(input.make(file), "");
    const VideoAsset declared = declaredOneSecond(file, input.width, input.height);
    const fs::path copy = folder_ / "export.mp4";
    const fs::path gif = folder_ / "export.gif";
    // Every row exports to the same two names, so an earlier row's output must go first; otherwise
    // a refused row would find files that it did not write.
    fs::remove(copy);
    fs::remove(gif);
    // Inspection, copy and conversion get the same file and must agree on one outcome. An input
    // that passed inspection and failed only in the conversion would show up here.
    const auto checked = errorOf([&] { Policy::inspectVideo(file, declared.byteSize); });
    const auto copied = errorOf([&] { Policy::exportMP4(file, declared, copy); });
    const auto converted = errorOf([&] { Policy::exportGIF(file, declared, gif, 600, 10); });
    EXPECT_EQ(checked, input.refusal) << describe(checked);
    EXPECT_EQ(copied, input.refusal) << describe(copied);
    EXPECT_EQ(converted, input.refusal) << describe(converted);
    if (input.refusal) {
      EXPECT_FALSE(fs::exists(copy));
      EXPECT_FALSE(fs::exists(gif));
      // A refused input has no GIF to look at, so the picture comparison is skipped.
      continue;
    }
    // The GIF shows the first picture as ffmpeg's player shows it, quarter by quarter.
    const test::GIFFrames frames = test::GIFFrames::read(gif, 10);
    // The expected size comes from the plan for the displayed dimensions. The 3000×1200 video is
    // scaled to 600×240, while the smaller ones keep their size because the plan does not enlarge.
    const Policy::GIFPlan plan = Policy::makeGIFPlan(
        {.width = input.width, .height = input.height, .durationSeconds = 1.0, .fps = 10,
         .byteSize = declared.byteSize},
        600, 10);
    ASSERT_EQ(frames.width, plan.width);
    ASSERT_EQ(frames.height, plan.height);
    ASSERT_FALSE(frames.frames.empty());
    const std::string shown = test::shownFirstFrame(file, frames.width, frames.height);
    // Three bytes per pixel are expected. This has to be an ASSERT because the loop below indexes
    // into the string without further checks.
    ASSERT_EQ(shown.size(), static_cast<std::size_t>(frames.width * frames.height * 3));
    // Odd quarters of the width and height fall on the centres of the four coloured areas: (80,
    // 60), (240, 60), (80, 180) and (240, 180) for a 320×240 picture.
    for (const auto& [fx, fy] : {std::pair{1, 1}, {3, 1}, {1, 3}, {3, 3}}) {
      const int x = frames.width * fx / 4;
      const int y = frames.height * fy / 4;
      const auto got = frames.colour(0, x, y);
      // Rows follow one another without padding, so (80, 60) at a width of 320 starts at byte (60
      // × 320 + 80) × 3 = 57840. The cast to unsigned char matters where char is signed, since 255
      // would otherwise read as -1.
      const auto* want = reinterpret_cast<const unsigned char*>(&shown[(y * frames.width + x) * 3]);
      for (int channel = 0; channel < 3; ++channel) {
        // A margin of 48 absorbs palette and colour conversion differences. The four colours
        // differ by almost the full range in at least one channel, so a wrong quarter still fails.
        EXPECT_NEAR(got[channel], want[channel], 48)
            << "quarter " << fx << "," << fy << " channel " << channel;
      }
    }
  }
}

TEST_F(VideoResourcePolicyTest, RefusedOrCancelledGIFExportsLeaveTheDestinationAsItWas) {
  const fs::path link = folder_ / "link.mp4";
  fs::create_symlink(video("valid.mp4"), link);
  // Covers both ways for a conversion to stop early, a policy error or a cancellation, with one
  // rule for the older export: it must survive unchanged.
  struct ExportCase {
    const char* name;
    fs::path source;
    std::int64_t declaredSizeOffset;
    std::int64_t cancelAfterFrames;  // -1: never
    std::optional<Case> expected;    // none: cancelled
  };
  const ExportCase cases[] = {
      {"a linked source", link, 0, -1, Case::unsafeFile},
      {"a declared size one byte short", video("valid.mp4"), -1, -1, Case::invalidMetadata},
      {"a second video track", video("two-tracks.mp4"), 0, -1, Case::invalidMedia},
      {"cancelled before anything is read", video("valid.mp4"), 0, 0, std::nullopt},
      {"cancelled mid-conversion", video("valid.mp4"), 0, 5, std::nullopt},
      {"cancelled once every frame is converted", video("valid.mp4"), 0, 20, std::nullopt},
  };
  for (const ExportCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path destination = folder_ / "export.gif";
    // Written again for each row, so every row starts with an older export in place whatever the
    // row before did.
    writeBytes(destination, "older export");
    VideoAsset declared = declaredFor(c.source == link ? video("valid.mp4") : c.source);
    declared.byteSize += c.declaredSizeOffset;
    // Links the two callbacks: progress stores the count here and the cancellation check reads it.
    // With a threshold of 0 the first check already cancels, with 5 it waits for the fifth frame,
    // and with 20 every frame of the 2 second, 10 fps GIF is done.
    std::int64_t framesDone = 0;
    bool cancelled = false;
    const std::optional<Case> error = errorOf([&] {
      try {
        Policy::exportGIF(
            c.source, declared, destination, 160, 10,
            [&](std::int64_t done, std::int64_t) { framesDone = done; },
            [&] { return c.cancelAfterFrames >= 0 && framesDone >= c.cancelAfterFrames; });
      } catch (const CancellationError&) {
        // Caught inside the operation because errorOf handles only policy errors and would let the
        // cancellation escape. A cancelled export therefore yields this flag and no error case.
        cancelled = true;
      }
    });
    if (c.expected) {
      EXPECT_EQ(error, c.expected) << describe(error);
    } else {
      EXPECT_TRUE(cancelled);
      EXPECT_EQ(error, std::nullopt) << describe(error);
    }
    // Matters most in the row that cancels after frame 20: the GIF's frames are all converted by
    // then, yet the older file must not have been replaced.
    EXPECT_EQ(readBytes(destination), "older export");
    EXPECT_EQ(leftoverTemporaryFiles(), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace kvn
