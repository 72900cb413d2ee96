#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "KVNCaptureKit/Video/ScrollVideoFrameCount.hpp"
#include "KVNCaptureKit/Video/ScrollVideoRecordError.hpp"

namespace kvn {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

TEST(ScrollVideoFrameCount, CountsFramesAndRefusesMoreThanTheLimitWithTheRealCount) {
  struct Case {
    double duration;
    double interval;
    std::int64_t frames;
    bool tooLong;
  };
  const Case cases[] = {
      {4.0, 1.0 / 30, 120, false},     // two holds of the fallback record
      {6.7, 1.0 / 30, 201, false},     // halves away from zero: 200.99… → 201
      {0.0, 1.0 / 30, 1, false},       // at least one frame
      {120.0, 1.0 / 30, 3600, false},  // exactly the limit
      {120.02, 1.0 / 30, 3601, true},
      {200.0, 1.0 / 30, 6000, true},   // the message names the 6000 frames really needed
      {360.0, 1.0 / 60, 21600, true},
      {nan, 1.0 / 30, 3601, true},
      {-1.0, 1.0 / 30, 3601, true},
      {4.0, 0.0, 3601, true},
      {4.0, infinity, 3601, true},
      {1e300, 1.0 / 30, std::numeric_limits<std::int64_t>::max(), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ScrollVideoFrameCount::frameCount(c.duration, c.interval), c.frames) << c.duration;
    try {
      EXPECT_EQ(ScrollVideoFrameCount::checkedFrameCount(c.duration, c.interval), c.frames);
      EXPECT_FALSE(c.tooLong) << c.duration;
    } catch (const ScrollVideoRecordError& error) {
      EXPECT_TRUE(c.tooLong) << c.duration;
      EXPECT_EQ(error.caseValue(), ScrollVideoRecordError::Case::tooLong);
      EXPECT_EQ(error.frames(), c.frames);
      EXPECT_NE(error.description().find(std::to_string(c.frames)), std::string::npos)
          << error.description();
    }
  }
}

TEST(ScrollVideoRecordError, WriteFailedShowsTheWritersMessageOnlyWhenThereIsOne) {
  const auto bare = ScrollVideoRecordError::writeFailed().description();
  EXPECT_EQ(ScrollVideoRecordError::writeFailed(std::string()).description(), bare);
  const auto withMessage = ScrollVideoRecordError::writeFailed("No space left on device").description();
  EXPECT_NE(withMessage, bare);
  EXPECT_NE(withMessage.find("No space left on device"), std::string::npos);
}

}  // namespace
}  // namespace kvn
