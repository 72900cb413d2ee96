#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "KavennaApp/Settings/CaptureDimensionInputPolicy.hpp"
#include "KavennaApp/Settings/SettingsNumberText.hpp"

namespace kvn {
namespace {

TEST(CaptureDimensionInputPolicy, CommitsTrimmedIntegersClampedAndRevertsEverythingElse) {
  struct Case {
    const char* text;
    std::int64_t expected;
  };
  // The width range, with 1234 as the value in effect.
  const CaptureDimensionInputPolicy::AllowedRange widths{200, 3840};
  const std::int64_t fallback = 1234;
  const Case cases[] = {
      {"1500", 1500},
      {"  1500 \n", 1500},
      {"\u30001500\u3000", 1500},  // ideographic spaces are white space too
      {"+1500", 1500},
      {"99999", 3840},
      {"-5", 200},
      {"0", 200},
      {"-0", 200},
      {"3840", 3840},
      {"200", 200},
      {"", fallback},
      {"   ", fallback},
      {"15.5", fallback},
      {"1500.", fallback},
      {"1e3", fallback},
      {"1,500", fallback},
      {"1 500", fallback},
      {"abc", fallback},
      {"1500px", fallback},
      {"0x500", fallback},
      {"\uff11\uff15\uff10\uff10", fallback},  // full-width digits
      {"++1500", fallback},
      {"+-1500", fallback},
      {"+", fallback},
      {"-", fallback},
      {"9223372036854775807", 3840},
      {"-9223372036854775808", 200},
      {"9223372036854775808", fallback},  // one past the 64-bit range reverts, not clamps
      {"99999999999999999999999", fallback},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CaptureDimensionInputPolicy::committedValue(c.text, fallback, widths), c.expected)
        << "text: \"" << c.text << "\"";
  }
  // The fallback is returned as it is, even outside the range.
  EXPECT_EQ(CaptureDimensionInputPolicy::committedValue("x", 5000, widths), 5000);
}

TEST(SettingsNumberText, ParsesDecimalsAsTheCLocaleDoesWhateverTheProcessLocale) {
  struct Case {
    const char* text;
    std::optional<double> expected;
  };
  const double infinity = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"3", 3.0},
      {" 1.5 ", 1.5},
      {"+1.5", 1.5},
      {"-1", -1.0},
      {".5", 0.5},
      {"5.", 5.0},
      {"1e1", 10.0},
      {"2.5E-1", 0.25},
      {"0x1p1", 2.0},
      {"0X1.8P1", 3.0},
      {"-0x10", -16.0},
      {"inf", infinity},
      {"-Infinity", -infinity},
      {"1e400", infinity},
      {"1e-400", 0.0},
      {"1,5", std::nullopt},
      {"", std::nullopt},
      {"abc", std::nullopt},
      {"1.5s", std::nullopt},
      {"1e", std::nullopt},
      {"0x", std::nullopt},
      {"+-1", std::nullopt},
      {"--1", std::nullopt},
      {"1 .5", std::nullopt},
      {"\uff11", std::nullopt},
  };
  // A locale with a decimal comma must not change anything; skipped where none is installed.
  const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
  for (const char* locale : {"C", "de_DE.UTF-8", "fr_FR.UTF-8"}) {
    if (!std::setlocale(LC_NUMERIC, locale)) continue;
    for (const auto& c : cases) {
      const auto parsed = SettingsNumberText::parseDecimal(c.text);
      ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.text << " in " << locale;
      if (c.expected) EXPECT_EQ(*parsed, *c.expected) << c.text << " in " << locale;
    }
  }
  std::setlocale(LC_NUMERIC, previous.c_str());
  const auto nan = SettingsNumberText::parseDecimal("nan");
  ASSERT_TRUE(nan.has_value());
  EXPECT_TRUE(std::isnan(*nan));
}

TEST(SettingsNumberText, FormatsOneDecimalWithAPeriod) {
  struct Case {
    double value;
    const char* expected;
  };
  const Case cases[] = {
      {2.0, "2.0"},       {0.7 + 0.1, "0.8"}, {10.0, "10.0"}, {0.25, "0.2"},
      {0.35, "0.3"},      {-0.0, "0.0"},      {-0.04, "0.0"}, {1.25, "1.2"},
      {4.999999, "5.0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SettingsNumberText::decimalText(c.value), c.expected) << c.value;
  }
  EXPECT_EQ(SettingsNumberText::integerText(-5), "-5");
  EXPECT_EQ(SettingsNumberText::integerText(25000), "25000");
}

}  // namespace
}  // namespace kvn
