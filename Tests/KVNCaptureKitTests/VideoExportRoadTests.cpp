#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "KVNCaptureKit/Video/VideoResourcePolicy.hpp"
#include "KVNCaptureKit/Video/VideoTemporaryFolder.hpp"
#include "Support/GIFFrames.hpp"
#include "Support/ProgramOutput.hpp"
#include "Support/SyntheticVideo.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace kvn {
namespace {

namespace fs = std::filesystem;
using test::SyntheticVideo;

std::string readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A recording made by our own frame sink passes the checks its record declares, and both
// exports of it give what a user gets: a copy of the file and a looping GIF of its times.
TEST(VideoExportRoad, ARecordingOfTheSinkIsCheckedAndExportedAsMP4AndGIF) {
  test::TemporaryDirectory folder;
  const fs::path recording = folder / "video-pc.mp4";
  SyntheticVideo::write(recording, 1280, 800, 30, 120);
  const VideoAsset declared{.path = "video-pc.mp4",
                            .width = 1280,
                            .viewportHeight = 800,
                            .durationSeconds = 4.0,
                            .fps = 30,
                            .byteSize = static_cast<std::int64_t>(fs::file_size(recording))};

  const VideoResourcePolicy::Inspection inspection =
      VideoResourcePolicy::inspectVideo(recording, declared.byteSize);
  EXPECT_EQ(inspection.width, 1280);
  EXPECT_EQ(inspection.height, 800);
  EXPECT_EQ(inspection.frameCount, 120);
  EXPECT_NEAR(inspection.durationSeconds, 4.0, 0.01);

  const fs::path copy = folder / "export.mp4";
  VideoResourcePolicy::exportMP4(recording, declared, copy);
  EXPECT_EQ(readBytes(copy), readBytes(recording));

  const fs::path gif = folder / "export.gif";
  VideoResourcePolicy::exportGIF(recording, declared, gif, 600, 10);
  const auto info = test::runProgram({"/usr/bin/gifsicle", "--info", gif.string()});
  ASSERT_TRUE(info.exitedWithZero) << info.standardError;
  EXPECT_NE(info.standardOutput.find("40 images"), std::string::npos) << info.standardOutput;
  EXPECT_NE(info.standardOutput.find("logical screen 600x375"), std::string::npos);
  EXPECT_NE(info.standardOutput.find("loop forever"), std::string::npos);
  const auto frames = test::GIFFrames::read(gif, 40);
  ASSERT_EQ(frames.frames.size(), 40u);
  for (std::size_t i = 0; i < 40; ++i) {
    // GIF frame i shows the recording at i ÷ 10 seconds: recording frame 3i.
    EXPECT_EQ(SyntheticVideo::indexOfColour(frames.colour(i, 300, 90)),
              static_cast<std::int64_t>(3 * i))
        << "frame " << i;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(VideoTemporaryFolder::path()),
                          fs::directory_iterator()),
            0);
}

}  // namespace
}  // namespace kvn
