#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "KVNCore/LibraryDataLimits.hpp"
#include "KVNCore/VideoAsset.hpp"

namespace kvn {
namespace {

VideoAsset validVideo() {
  return VideoAsset{.path = "video-pc.mp4",
                    .width = 1280,
                    .viewportHeight = 900,
                    .durationSeconds = 12.5,
                    .fps = 30,
                    .byteSize = 1'000'000,
                    .recordedAt = Date{}};
}

std::string threeByteCharacters(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "あ";  // Three UTF-8 bytes each.
  return text;
}

TEST(LibraryDataLimitsVideo, BoundsAreInclusive) {
  struct Case {
    const char* name;
    void (*change)(VideoAsset&);
    bool valid;
  };
  const Case cases[] = {
      {"plain", [](VideoAsset&) {}, true},
      {"duration 0", [](VideoAsset& v) { v.durationSeconds = 0.0; }, false},
      {"duration negative", [](VideoAsset& v) { v.durationSeconds = -1.0; }, false},
      {"duration 360", [](VideoAsset& v) { v.durationSeconds = 360.0; }, true},
      {"duration 360.5", [](VideoAsset& v) { v.durationSeconds = 360.5; }, false},
      {"duration infinite",
       [](VideoAsset& v) { v.durationSeconds = std::numeric_limits<double>::infinity(); }, false},
      {"duration NaN",
       [](VideoAsset& v) { v.durationSeconds = std::numeric_limits<double>::quiet_NaN(); }, false},
      {"fps 0", [](VideoAsset& v) { v.fps = 0; }, false},
      {"fps 1", [](VideoAsset& v) { v.fps = 1; }, true},
      {"fps 60", [](VideoAsset& v) { v.fps = 60; }, true},
      {"fps 61", [](VideoAsset& v) { v.fps = 61; }, false},
      {"byteSize 0", [](VideoAsset& v) { v.byteSize = 0; }, true},
      {"byteSize -1", [](VideoAsset& v) { v.byteSize = -1; }, false},
      {"byteSize 512 MiB", [](VideoAsset& v) { v.byteSize = 536'870'912; }, true},
      {"byteSize 512 MiB + 1", [](VideoAsset& v) { v.byteSize = 536'870'913; }, false},
      {"width 0", [](VideoAsset& v) { v.width = 0; }, false},
      {"width 1000000", [](VideoAsset& v) { v.width = 1'000'000; }, true},
      {"width 1000001", [](VideoAsset& v) { v.width = 1'000'001; }, false},
      {"viewportHeight 0", [](VideoAsset& v) { v.viewportHeight = 0; }, false},
      {"viewportHeight 1000000", [](VideoAsset& v) { v.viewportHeight = 1'000'000; }, true},
      {"viewportHeight -5", [](VideoAsset& v) { v.viewportHeight = -5; }, false},
      {"path of 85 three-byte characters",
       [](VideoAsset& v) { v.path = threeByteCharacters(85); }, true},
      {"path of 86 three-byte characters",
       [](VideoAsset& v) { v.path = threeByteCharacters(86); }, false},
  };
  for (const auto& c : cases) {
    VideoAsset video = validVideo();
    c.change(video);
    EXPECT_EQ(LibraryDataLimits::isValid(video), c.valid) << c.name;
  }
}

}  // namespace
}  // namespace kvn
