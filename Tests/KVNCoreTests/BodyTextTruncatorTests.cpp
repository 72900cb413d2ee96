#include <gtest/gtest.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

#include <memory>
#include <random>

#include "KVNCore/Text/BodyTextTruncator.hpp"
#include "KVNCore/Records/CaptureAttempt.hpp"

namespace kvn {
namespace {

using BodyTextTruncator::truncate;

// Family: man, ZWJ, woman, ZWJ, girl, ZWJ, boy; one character of 25 UTF-8 bytes.
const std::string kFamily =
    "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D\xF0\x9F"
    "\x91\xA6";
// Flag of Japan: two regional indicators, one character of 8 bytes.
const std::string kFlag = "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5";
// "e" with a combining acute accent: one character of 3 bytes.
const std::string kDecomposedE = "e\xCC\x81";
// Thumbs up with a skin-tone modifier: one character of 8 bytes.
const std::string kThumbsUp = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";

TEST(BodyTextTruncator, CutsAtWholeCharacters) {
  struct Case {
    std::string text;
    std::size_t budget;
    std::string expected;
  };
  const Case cases[] = {
      {"", 0, ""},
      {"", 5, ""},
      {"abc", 0, ""},
      {"abc", 3, "abc"},
      {"abcd", 3, "abc"},
      {"日本", 5, "日"},
      {"日本", 6, "日本"},
      {"a" + kFamily, 25, "a"},
      {"a" + kFamily, 26, "a" + kFamily},
      {"ab" + kFamily + "c", 26, "ab"},
      {kFamily + "x", 25, kFamily},
      {kFamily + kFamily, 49, kFamily},
      {"x" + kFlag + kFlag, 12, "x" + kFlag},
      {"x" + kFlag, 5, "x"},
      {kDecomposedE + "z", 1, ""},
      {kDecomposedE + "z", 3, kDecomposedE},
      {"ab" + kThumbsUp, 9, "ab"},
      // The cut stops at the first character that does not fit; a shorter later one is not tried.
      {"a" + kFamily + "b", 20, "a"},
      // A lone combining mark at the start of the text counts as a character of its own.
      {"\xCC\x81"
       "abc",
       3,
       "\xCC\x81"
       "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "budget " << c.budget << " text " << c.text);
    const std::string result = truncate(c.text, c.budget);
    EXPECT_EQ(result, c.expected);
    EXPECT_LE(result.size(), c.budget);
  }
}

TEST(BodyTextTruncator, DefaultBudgetIsOneMillionBytes) {
  const std::string exact(BodyTextTruncator::maxUTF8Bytes, 'a');
  EXPECT_EQ(truncate(exact), exact);
  const std::string oneMore = exact + "b";
  EXPECT_EQ(truncate(oneMore), exact);

  // A joined emoji straddling the budget is dropped whole.
  const std::string straddling = std::string(BodyTextTruncator::maxUTF8Bytes - 10, 'a') + kFamily;
  EXPECT_EQ(truncate(straddling), std::string(BodyTextTruncator::maxUTF8Bytes - 10, 'a'));
}

// The cut by the plain rule: walk every character boundary of the whole text.
std::string referenceTruncate(const std::string& text, std::size_t budget) {
  if (text.size() <= budget) return text;
  UErrorCode status = U_ZERO_ERROR;
  UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  std::unique_ptr<icu::BreakIterator> characters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  characters->setText(utext, status);
  std::size_t fitting = 0;
  for (int32_t b = characters->next(); b != icu::BreakIterator::DONE; b = characters->next()) {
    if (static_cast<std::size_t>(b) > budget) break;
    fitting = static_cast<std::size_t>(b);
  }
  utext_close(utext);
  return text.substr(0, fitting);
}

TEST(BodyTextTruncator, AgreesWithWalkingTheWholeText) {
  // Pieces that join with their neighbours: joiners, modifiers, combining marks, regional
  // indicators, Hangul jamo, variation selectors, and an Indic conjunct's linker.
  const std::string pieces[] = {"a",
                                "\xE2\x80\x8D",
                                "\xF0\x9F\x91\xA8",
                                "\xF0\x9F\x8F\xBD",
                                "\xCC\x81",
                                "\xF0\x9F\x87\xAF",
                                "\xE1\x84\x80",
                                "\xE1\x85\xA1",
                                "\xEF\xB8\x8F",
                                "\xE0\xA4\x95",
                                "\xE0\xA5\x8D",
                                "\r",
                                "\n",
                                "\xE6\x97\xA5"};
  std::mt19937 random(20240601);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  std::uniform_int_distribution<std::size_t> length(1, 24);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (std::size_t i = length(random); i > 0; --i) text += pieces[pick(random)];
    const std::size_t budget = std::uniform_int_distribution<std::size_t>(0, text.size())(random);
    ASSERT_EQ(truncate(text, budget), referenceTruncate(text, budget))
        << "budget " << budget << " text " << text;
  }
}

TEST(BodyTextTruncator, InvalidUTF8NeverSplitsAValidCharacter) {
  const std::string text = "a\xFF\xFE" + std::string("日本");
  const std::string result = truncate(text, 5);
  EXPECT_EQ(result, "a\xFF\xFE");
}

TEST(CaptureAttempt, FailedAttemptCarriesNoImage) {
  const CaptureAttempt failed{
      .status = CaptureStatus::failed,
      .failureReason = FailureReason::timeout,
      .title = "Title",
      .finalURL = "https://example.com/",
  };
  EXPECT_EQ(failed.imageData, std::nullopt);
  EXPECT_FALSE(failed.metaFetched);
  EXPECT_TRUE(failed.variants.empty());
  EXPECT_TRUE(failed.attemptedVariantWidths.empty());
  EXPECT_EQ(failed.adjustments, std::nullopt);
  CaptureAttempt copy = failed;
  copy.variants.push_back(
      CaptureVariantImage{ResponsiveWidth::sp, {1, 2}, CaptureFormat::png, 390, 800, 2.0});
  EXPECT_NE(copy, failed);
}

}  // namespace
}  // namespace kvn
