#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "KVNCore/Records/VideoRecordSettings.hpp"

namespace kvn {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(VideoRecordSettings, FallbackIsTheDocumentedRecordAndClampsToItself) {
  const VideoRecordSettings expected{1280, 800, 2.0, 800, 0.5, 2.0, 30};
  EXPECT_EQ(VideoRecordSettings::fallback, expected);
  EXPECT_EQ(VideoRecordSettings{}, expected);
  EXPECT_EQ(VideoRecordSettings::fallback.clamped(), VideoRecordSettings::fallback);
}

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

TEST(VideoRecordSettings, ClampedRecordAlwaysEncodesToFiniteNumbers) {
  const VideoRecordSettings broken{1280, 800, kNaN, 800, kInfinity, -kInfinity, 30};
  const JSON encoded = broken.clamped().toJSON();
  for (const char* key : {"initialHoldSeconds", "dwellSeconds", "endHoldSeconds"}) {
    ASSERT_TRUE(encoded[key].is_number()) << key;
    EXPECT_TRUE(std::isfinite(encoded[key].get<double>())) << key;
  }
}

TEST(VideoRecordSettings, StoredFormHasExactlyTheSevenFieldNamesAndRoundTrips) {
  const VideoRecordSettings settings{1920, 1080, 1.25, 600, 0.75, 3.5, 60};
  const JSON encoded = settings.toJSON();
  EXPECT_EQ(encoded, JSON::parse(R"({"width":1920,"viewportHeight":1080,"initialHoldSeconds":1.25,
      "scrollStepPoints":600,"dwellSeconds":0.75,"endHoldSeconds":3.5,"fps":60})"));
  EXPECT_TRUE(encoded["width"].is_number_integer());
  EXPECT_EQ(VideoRecordSettings::fromJSON(JSON::parse(encoded.dump())), settings);
}

TEST(VideoRecordSettings, DecodingAcceptsWholeNumbersAndIgnoresOtherKeys) {
  const auto decoded = VideoRecordSettings::fromJSON(JSON::parse(R"({"width":1280.0,
      "viewportHeight":800,"initialHoldSeconds":2,"scrollStepPoints":800,"dwellSeconds":0,
      "endHoldSeconds":2,"fps":30,"codec":"h264"})"));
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
    JSON value = complete;
    if (c.remove) {
      value.erase(c.key);
    } else {
      value[c.key] = c.value;
    }
    EXPECT_THROW(VideoRecordSettings::fromJSON(value), DecodingError);
  }
  EXPECT_THROW(VideoRecordSettings::fromJSON(JSON::array()), DecodingError);
  EXPECT_THROW(VideoRecordSettings::fromJSON(JSON("{}")), DecodingError);
}

}  // namespace
}  // namespace kvn
