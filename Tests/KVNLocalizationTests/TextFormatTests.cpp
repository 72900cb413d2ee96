#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KVNLocalization/Lookup/TextFormat.hpp"

namespace kvn {
namespace {

std::string formatted(std::string_view format, std::vector<TextArgument> arguments,
                      const char* locale = "en") {
  return TextFormat::format(format, arguments, icu::Locale(locale));
}

TEST(TextFormat, PutsArgumentsIntoPlaceholders) {
  struct Case {
    const char* format;
    std::vector<TextArgument> arguments;
    const char* locale;
    std::string expected;
  };
  const Case cases[] = {
      {"%lld 件", {3}, "ja", "3 件"},
      {"%lld 件", {0}, "ja", "0 件"},
      {"%lld items", {1234567}, "en", "1234567 items"},  // no grouping separators
      {"%lld", {-42}, "en", "-42"},
      {"%lld", {INT64_MIN}, "en", "-9223372036854775808"},
      {"%d and %ld and %llu", {1, 2, 3}, "en", "1 and 2 and 3"},
      {"アップデート %@ があります", {"2.1"}, "ja", "アップデート 2.1 があります"},
      {"%.1fx", {1.5}, "en", "1.5x"},
      {"%.1f", {1.25}, "de", "1,2"},  // the locale's decimal separator, rounding half to even
      {"%.2f", {2.0}, "ja", "2.00"},
      {"%f", {0.5}, "en", "0.500000"},
      {"%.0f", {2.5}, "en", "2"},
      {"100%% done", {}, "en", "100% done"},
      {"%2$@ in the %1$@ field", {"minute", "x"}, "en", "x in the minute field"},
      {"%2$lld of %1$lld", {10, 3}, "en", "3 of 10"},
      {"%1$@ %1$@", {"echo"}, "en", "echo echo"},
      {"%@ and %@", {"one"}, "en", "one and %@"},  // a missing argument stays as written
      {"%5d %q %", {7}, "en", "%5d %q %"},          // what is no placeholder stays text
      {"%.1lld", {7}, "en", "%.1lld"},              // a precision only for floating numbers
      {"%0$@ %100$@", {"a"}, "en", "%0$@ %100$@"},  // positions count from 1, up to 99
      {"%@", {42}, "en", "42"},                     // a number for a text placeholder
      {"%@", {2.5}, "en", "2.5"},
      {"%lld", {"text"}, "en", "text"},             // a text for a number placeholder
      {"%lld", {2.9}, "en", "2"},                   // a floating number shown whole
      {"%.1f", {3}, "en", "3.0"},
      {"%@", {"100%"}, "en", "100%"},               // arguments are not formats themselves
      {"", {1}, "en", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatted(c.format, c.arguments, c.locale), c.expected) << c.format;
  }
}

TEST(TextFormat, ListsPlaceholdersWithTheirArguments) {
  using Kind = TextFormat::PlaceholderKind;
  auto found = TextFormat::placeholders("%@フィールドの値 %lld が範囲外です %% %.1f %2$@ %z");
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0].argument, 0u);
  EXPECT_EQ(found[0].kind, Kind::text);
  EXPECT_EQ(found[1].argument, 1u);
  EXPECT_EQ(found[1].kind, Kind::integer);
  EXPECT_EQ(found[2].argument, 2u);
  EXPECT_EQ(found[2].kind, Kind::floating);
  EXPECT_EQ(found[2].precision, 1);
  EXPECT_EQ(found[3].argument, 1u);
  EXPECT_EQ(found[3].kind, Kind::text);
  EXPECT_EQ(found[3].length, 4u);
}

}  // namespace
}  // namespace kvn
