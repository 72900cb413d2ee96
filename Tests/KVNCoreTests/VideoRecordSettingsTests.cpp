/*
 * Checks the settings of a scrolling page video: their bounds, their JSON form and the motion
 * computed from them. The first group covers clamped(), which repairs values out of range, and
 * fromJSON(), which refuses a damaged record instead of repairing it. The second group covers the
 * motion: a hold at the top, then steps of a glide followed by a dwell, then a hold at the end.
 * Scroll offset, duration and frame count must all follow that same timeline.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "KVNCore/Records/VideoRecordSettings.hpp"

namespace kvn {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(VideoRecordSettings, FallbackIsTheDocumentedRecordAndClampsToItself) {
  // The positional values here and below are width, viewport height, initial hold, scroll step,
  // dwell, end hold and frames per second.
  const VideoRecordSettings expected{1280, 800, 2.0, 800, 0.5, 2.0, 30};
  EXPECT_EQ(VideoRecordSettings::fallback, expected);
  EXPECT_EQ(VideoRecordSettings{}, expected);
  EXPECT_EQ(VideoRecordSettings::fallback.clamped(), VideoRecordSettings::fallback);
}

// A finite value outside its range moves to the nearest bound. An infinite or not-a-number one
// takes the fallback's value instead: an infinite initial hold becomes 2.0, not the upper bound
// 10.0.
TEST(VideoRecordSettings, ClampedKeepsEveryFieldInItsBounds) {
  struct Case {
    const char* name;
    VideoRecordSettings input;
    VideoRecordSettings expected;
  };
  const Case cases[] = {
      {"all below", {199, 399, -0.1, 39, -1.0, -5.0, 9}, {200, 400, 0.0, 40, 0.0, 0.0, 10}},
      {"all above", {3841, 2001, 10.5, 2001, 5.1, 99.0, 61}, {3840, 2000, 10.0, 2000, 5.0, 10.0, 60}},
      {"bounds themselves", {200, 400, 0.0, 40, 0.0, 10.0, 10}, {200, 400, 0.0, 40, 0.0, 10.0, 10}},
      {"infinite seconds", {1280, 800, kInfinity, 800, -kInfinity, kInfinity, 30},
       {1280, 800, 2.0, 800, 0.5, 2.0, 30}},
      {"not-a-number seconds", {1280, 800, kNaN, 800, kNaN, kNaN, 30},
       {1280, 800, 2.0, 800, 0.5, 2.0, 30}},
      {"extreme integers", {INT64_MIN, INT64_MAX, 1.0, INT64_MIN, 1.0, 1.0, INT64_MAX},
       {200, 2000, 1.0, 40, 1.0, 1.0, 60}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.input.clamped(), c.expected);
  }
}

// JSON has no notation for infinity or not-a-number, so such a value would be lost once the record
// is written as text.
TEST(VideoRecordSettings, ClampedRecordAlwaysEncodesToFiniteNumbers) {
  const VideoRecordSettings broken{1280, 800, kNaN, 800, kInfinity, -kInfinity, 30};
  const JSON encoded = broken.clamped().toJSON();
  for (const char* key : {"initialHoldSeconds", "dwellSeconds", "endHoldSeconds"}) {
    ASSERT_TRUE(encoded[key].is_number()) << key;
    // The type check above is not enough, as a JSON value in memory can hold a not-a-number and
    // still count as a number.
    EXPECT_TRUE(std::isfinite(encoded[key].get<double>())) << key;
  }
}

TEST(VideoRecordSettings, StoredFormHasExactlyTheSevenFieldNamesAndRoundTrips) {
  const VideoRecordSettings settings{1920, 1080, 1.25, 600, 0.75, 3.5, 60};
  const JSON encoded = settings.toJSON();
  EXPECT_EQ(encoded, JSON::parse(R"({"width":1920,"viewportHeight":1080,"initialHoldSeconds":1.25,
      "scrollStepPoints":600,"dwellSeconds":0.75,"endHoldSeconds":3.5,"fps":60})"));
  // Needed besides the comparison above, because the JSON library treats 1920 and 1920.0 as equal.
  EXPECT_TRUE(encoded["width"].is_number_integer());
  // Goes through dumped text, so that the written digits are tested and not just the values in
  // memory.
  EXPECT_EQ(VideoRecordSettings::fromJSON(JSON::parse(encoded.dump())), settings);
}

// A whole number counts whichever way it is written: 1280.0 serves for the integer width and 2 for
// the seconds.
TEST(VideoRecordSettings, DecodingAcceptsWholeNumbersAndIgnoresOtherKeys) {
  const auto decoded = VideoRecordSettings::fromJSON(JSON::parse(R"({"width":1280.0,
      "viewportHeight":800,"initialHoldSeconds":2,"scrollStepPoints":800,"dwellSeconds":0,
      "endHoldSeconds":2,"fps":30,"codec":"h264"})"));
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ(decoded, (VideoRecordSettings{1280, 800, 2.0, 800, 0.0, 2.0, 30}));
}

TEST(VideoRecordSettings, DecodingRefusesAnIncompleteOrMistypedRecord) {
  const JSON complete = VideoRecordSettings::fallback.toJSON();
  struct Case {
    const char* name;
    const char* key;
    JSON value;  // null with `remove` set removes the key instead
    bool remove;
  };
  const Case cases[] = {
      {"missing fps", "fps", nullptr, true},
      {"missing dwell", "dwellSeconds", nullptr, true},
      {"width with a fraction", "width", 1280.5, false},
      {"width as text", "width", "1280", false},
      {"hold as text", "initialHoldSeconds", "2.0", false},
      {"fps null", "fps", nullptr, false},
      {"step as boolean", "scrollStepPoints", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh complete record, so the one altered key is the sole cause of
    // the failure.
    JSON value = complete;
    if (c.remove) {
      value.erase(c.key);
    } else {
      value[c.key] = c.value;
    }
    EXPECT_THROW(VideoRecordSettings::fromJSON(value), DecodingError);
  }
  EXPECT_THROW(VideoRecordSettings::fromJSON(JSON::array()), DecodingError);
  // This is a JSON string that holds two braces, not an empty object.
  EXPECT_THROW(VideoRecordSettings::fromJSON(JSON("{}")), DecodingError);
}

}  // namespace
}  // namespace kvn

namespace kvn {
namespace {

TEST(VideoRecordSettingsMotion, ScrollOffsetFollowsHoldGlideDwellAndStopsAtTheEnd) {
  // The fallback record: hold 2.0 s, steps of 800 points, dwell 0.5 s, so one step takes 0.9 s.
  const VideoRecordSettings settings = VideoRecordSettings::fallback;
  struct Case {
    double time;
    std::int64_t maxScroll;
    std::int64_t expected;
  };
  // A glide lasts 0.4 s and eases out as 1 − (1 − p)³. At 4.0 s, 2.0 s have passed since the hold.
  // Two full steps take 1.8 s of them, which leaves 0.2 s, or p = 0.5 and a share of 0.875. The
  // third step covers the remaining 400 points, so the offset is 1600 + 350 = 1950.
  const Case cases[] = {
      {0.0, 2000, 0},
      {2.0, 2000, 0},      // exactly at the end of the hold the page is still at the top
      {2.2, 2000, 700},    // halfway through the glide the eased share is 0.875
      {2.4, 2000, 800},    // the glide has just ended: the step's end, not an eased value
      {2.9, 2000, 800},    // resting during the dwell
      {3.1, 2000, 1500},
      {4.0, 2000, 1950},   // the last step runs from 1600 to 2000 only
      {4.3, 2000, 2000},
      {4.7, 2000, 2000},   // all steps done
      {100.0, 2000, 2000},
      {5.0, 0, 0},         // nothing to scroll
      {5.0, -10, 0},
      {2.3, 300, 295},     // one short step: 300 × (1 − 0.25³), rounded
      {2.4, 300, 300},
      {3.0, 300, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "t=" << c.time << " max=" << c.maxScroll);
    EXPECT_EQ(settings.scrollY(c.time, c.maxScroll), c.expected);
  }
}

// Steps of 333 over 1000 points leave a fourth step of a single point. Without a dwell the four
// glides end at 0.5 + 4 × 0.4 = 2.1 s, well inside the 4 s of frames, so the last offset has to be
// the end itself.
TEST(VideoRecordSettingsMotion, OffsetNeverGoesBackNorPastTheEnd) {
  const VideoRecordSettings settings{.width = 1280, .viewportHeight = 800,
                                     .initialHoldSeconds = 0.5, .scrollStepPoints = 333,
                                     .dwellSeconds = 0.0, .endHoldSeconds = 1.0, .fps = 60};
  const std::int64_t maxScroll = 1000;
  std::int64_t previous = 0;
  for (int frame = 0; frame < 60 * 4; ++frame) {
    const std::int64_t y = settings.scrollY(frame / 60.0, maxScroll);
    ASSERT_GE(y, previous) << "frame " << frame;
    ASSERT_LE(y, maxScroll) << "frame " << frame;
    previous = y;
  }
  EXPECT_EQ(previous, maxScroll);
}

// The step count is the distance to scroll divided by the step length, rounded up: 3201 − 800 =
// 2401 points make 4 steps of 800. The duration is then 2.0 + 4 × 0.9 + 2.0 = 7.6 s, and at 30
// frames per second that is 228 frames. A page no taller than the viewport has no steps and lasts
// only for its two holds.
TEST(VideoRecordSettingsMotion, StepsDurationAndFrameCountOfAPage) {
  struct Case {
    const char* name;
    VideoRecordSettings settings;
    std::int64_t contentHeight;
    std::int64_t steps;
    double duration;
    std::int64_t frames;
  };
  const VideoRecordSettings fallback = VideoRecordSettings::fallback;
  const Case cases[] = {
      {"three steps", fallback, 2800, 3, 6.7, 201},
      {"a shorter last step counts in full", fallback, 3201, 4, 7.6, 228},
      {"exactly two steps", fallback, 2400, 2, 5.8, 174},
      {"page as tall as the viewport", fallback, 800, 0, 4.0, 120},
      {"page shorter than the viewport", fallback, 100, 0, 4.0, 120},
      {"no holds, no dwell", {1280, 800, 0.0, 100, 0.0, 0.0, 10}, 1000, 2, 0.8, 8},
      {"frame count rounds halves away from zero", {1280, 800, 0.05, 800, 0.0, 0.0, 10}, 800, 0,
       0.05, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.settings.stepCount(c.contentHeight), c.steps);
    EXPECT_NEAR(c.settings.estimatedDuration(c.contentHeight), c.duration, 1e-9);
    EXPECT_EQ(c.settings.estimatedFrameCount(c.contentHeight), c.frames);
    // This method takes the distance to scroll, not the page height. For the page of 100 points
    // the distance is −700, which must give no scrolling time.
    EXPECT_NEAR(c.settings.scrollingDuration(c.contentHeight - c.settings.viewportHeight),
                c.duration - c.settings.initialHoldSeconds - c.settings.endHoldSeconds, 1e-9);
  }
}

// The settings are used without clamped(), so the motion has to cope with a bad dwell by itself.
// Two steps of 0.4 s make 0.8 s; a dwell of −3 taken literally would make the time negative.
TEST(VideoRecordSettingsMotion, ANegativeOrNotANumberDwellCountsAsNone) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const double dwell : {-3.0, nan}) {
    SCOPED_TRACE(dwell);
    const VideoRecordSettings settings{1280, 800, 0.0, 800, dwell, 0.0, 30};
    EXPECT_DOUBLE_EQ(settings.scrollingDuration(1600), 0.8);
    // At 0.4 s the first glide has just ended, so the page rests exactly one step down.
    EXPECT_EQ(settings.scrollY(0.4, 1600), 800);
  }
}

}  // namespace
}  // namespace kvn
