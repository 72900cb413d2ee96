#include <gtest/gtest.h>

#include "KVNCore/Text/ColorHash.hpp"

namespace kvn {
namespace {

bool isHostColour(const std::string& text) {
  if (text.size() != 7 || text[0] != '#') return false;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

TEST(ColorHash, EmptyHostHasTheOffsetBasisColour) {
  // 0xcbf29ce484222325 mod 360 = 77: red 177, green 202, blue 114.
  EXPECT_EQ(ColorHash::hexColor(""), "#b1ca72");
}

TEST(ColorHash, KnownHosts) {
  // Worked out by hand from the FNV-1a hash and the HSL conversion.
  struct Case {
    const char* host;
    const char* colour;
  };
  const Case cases[] = {{"example.com", "#7281ca"}, {"a", "#72b2ca"}, {"localhost", "#72caa4"}};
  for (const auto& c : cases) EXPECT_EQ(ColorHash::hexColor(c.host), c.colour) << c.host;
}

TEST(ColorHash, LetterCaseDoesNotMatter) {
  struct Case {
    const char* lower;
    const char* mixed;
  };
  const Case cases[] = {{"example.com", "Example.COM"},
                        {"news.example.jp", "NEWS.example.JP"},
                        {"élan.example", "ÉLAN.example"}};
  for (const auto& c : cases) {
    const std::string colour = ColorHash::hexColor(c.lower);
    EXPECT_TRUE(isHostColour(colour)) << colour;
    EXPECT_EQ(ColorHash::hexColor(c.mixed), colour) << c.mixed;
  }
}

TEST(ColorHash, ColoursAreMidLightAndStable) {
  const char* hosts[] = {"a",         "b",          "example.com", "日本.example",
                         "localhost", "xn--wgv71a", "\xFF\xFE"};
  for (const char* host : hosts) {
    const std::string colour = ColorHash::hexColor(host);
    ASSERT_TRUE(isHostColour(colour)) << host;
    for (int i = 0; i < 3; ++i) {
      const int channel = std::stoi(colour.substr(1 + 2 * i, 2), nullptr, 16);
      EXPECT_GE(channel, 114) << host;
      EXPECT_LE(channel, 202) << host;
    }
    EXPECT_EQ(ColorHash::hexColor(host), colour);
  }
}

}  // namespace
}  // namespace kvn
