#include <gtest/gtest.h>

#include "KVNCaptureKit/PNGQuantizer.hpp"

namespace kvn {
namespace {

TEST(PNGQuantizerQuality, RawTextsRoundTripAndOnlyExactTextsAreKnown) {
  using Quality = PNGQuantizer::Quality;
  ASSERT_EQ(Quality::allCases.size(), 3u);
  EXPECT_EQ(Quality::allCases[0], Quality::high);
  EXPECT_EQ(Quality::allCases[1], Quality::standard);
  EXPECT_EQ(Quality::allCases[2], Quality::eco);

  struct Case {
    const char* text;
    std::optional<Quality> expected;
  };
  const Case cases[] = {
      {"high", Quality::high},   {"standard", Quality::standard}, {"eco", Quality::eco},
      {"High", std::nullopt},    {" eco", std::nullopt},         {"", std::nullopt},
      {"lossless", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Quality::fromRawValue(c.text), c.expected);
    if (c.expected) {
      EXPECT_EQ(c.expected->rawValue(), c.text);
    }
  }
}

}  // namespace
}  // namespace kvn
