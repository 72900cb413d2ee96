/*
 * Checks that Plural-Forms headers are parsed into formulas and that a formula maps a count to the
 * index of a msgstr form. Failures come at two stages: a malformed header gives no formula at all,
 * while a well-formed one whose result is unusable for some count answers with form 0.
 */
#include <gtest/gtest.h>

#include <string>

#include "KVNLocalization/Catalogue/PluralFormula.hpp"

namespace kvn {
namespace {

TEST(PluralFormula, PicksTheFormOfCommonLanguageRules) {
  const std::string english = "nplurals=2; plural=(n != 1);";
  const std::string french = "nplurals=2; plural=(n > 1);";
  const std::string japanese = "nplurals=1; plural=0;";
  const std::string polish =
      "nplurals=3; plural=(n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);";
  const std::string russian =
      "nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && "
      "(n%100<10 || n%100>=20) ? 1 : 2);";
  struct Case {
    // A reference to one of the strings above, which therefore have to outlive the table.
    const std::string& header;
    std::uint64_t n;
    int expected;
  };
  // Polish 22 ends in 2 and 22 % 100 is at least 20, so it takes form 1. For 12 and 112 the
  // remainder is 12, neither below 10 nor at least 20, so they take form 2.
  const Case cases[] = {
      {english, 0, 1},  {english, 1, 0},  {english, 2, 1},   {english, 1000, 1},
      {french, 0, 0},   {french, 1, 0},   {french, 2, 1},    {japanese, 1, 0},
      {japanese, 7, 0}, {polish, 1, 0},   {polish, 3, 1},    {polish, 5, 2},
      {polish, 12, 2},  {polish, 22, 1},  {polish, 112, 2},  {russian, 21, 0},
      {russian, 11, 2}, {russian, 24, 1}, {russian, 111, 2},
  };
  for (const auto& c : cases) {
    auto formula = PluralFormula::parse(c.header);
    ASSERT_TRUE(formula.has_value()) << c.header;
    EXPECT_EQ(formula->formIndex(c.n), c.expected) << c.header << " n=" << c.n;
  }
}

TEST(PluralFormula, GermanicRuleIsTheDefault) {
  auto formula = PluralFormula::germanic();
  EXPECT_EQ(formula.formCount(), 2);
  EXPECT_EQ(formula.formIndex(1), 0);
  EXPECT_EQ(formula.formIndex(0), 1);
  EXPECT_EQ(formula.formIndex(5), 1);
}

TEST(PluralFormula, RefusesMalformedHeaders) {
  // Both deep rules are well formed and are refused for their 500 levels of nesting alone.
  const std::string deep = "nplurals=2; plural=" + std::string(500, '(') + "n" +
                           std::string(500, ')') + ";";
  const std::string deepNot = "nplurals=2; plural=" + std::string(500, '!') + "n;";
  const std::string cases[] = {
      "",
      "nplurals=2;",
      "plural=(n != 1);",
      "nplurals=0; plural=0;",
      "nplurals=x; plural=0;",
      "nplurals=1000; plural=0;",
      "nplurals=2; plural=(n != 1;",
      "nplurals=2; plural=n ! 1;",
      "nplurals=2; plural=n = 1;",
      "nplurals=2; plural=n & 1;",
      "nplurals=2; plural=m != 1;",
      "nplurals=2; plural=n ? 1;",
      "nplurals=2; plural=;",
      deep,
      deepNot,
  };
  for (const auto& header : cases) {
    EXPECT_FALSE(PluralFormula::parse(header).has_value()) << header.substr(0, 60);
  }
}

// These headers parse, so the fallback happens per count in formIndex. A zero divisor voids the
// whole result: (n % 0) + 1 gives 0, not 1. For n = 1, n - 2 wraps to the largest unsigned value,
// far beyond the two forms.
TEST(PluralFormula, ImpossibleResultsFallBackToTheFirstForm) {
  struct Case {
    const char* header;
    std::uint64_t n;
  };
  const Case cases[] = {
      {"nplurals=2; plural=5;", 1},          // a form the catalogue does not have
      {"nplurals=2; plural=n / 0;", 3},      // division by zero
      {"nplurals=2; plural=(n % 0) + 1;", 3},
      {"nplurals=2; plural=n - 2;", 1},      // wraps around as unsigned arithmetic
  };
  for (const auto& c : cases) {
    auto formula = PluralFormula::parse(c.header);
    ASSERT_TRUE(formula.has_value()) << c.header;
    EXPECT_EQ(formula->formIndex(c.n), 0) << c.header;
  }
}

}  // namespace
}  // namespace kvn
