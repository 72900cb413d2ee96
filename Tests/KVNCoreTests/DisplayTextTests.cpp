/*
 * Checks how text is prepared for display and how its length is counted. Table rows pair an input
 * with its expected shown form: markup stays literal, control characters turn into blanks and a
 * broken byte becomes a replacement character.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KVNCore/Text/CharacterCount.hpp"
#include "KVNCore/Text/DisplayText.hpp"

namespace kvn {
namespace {

TEST(DisplayText, ShowsTextsPlainCutAndCountsPerceivedCharacters) {
  struct Case {
    std::string input;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"<b>bold</b> &amp;", "<b>bold</b> &amp;"},
      {"a\nb\tc\x7f" "d\u0085e", "a b c d e"},
      {std::string("x\xff" "y"), "x\uFFFDy"},
  };
  for (const Case& c : cases) EXPECT_EQ(DisplayText::shown(c.input), c.shown) << c.input;

  const std::string long_(100'000, 'a');
  const std::string cut = DisplayText::shown(long_);
  // The 3 bytes are the UTF-8 length of the ellipsis, which comes on top of the limit.
  EXPECT_LE(cut.size(), DisplayText::maximumShownBytes + 3);
  EXPECT_TRUE(cut.ends_with("…"));

  // A family emoji of seven code points, a letter with a combining accent, and plain letters.
  EXPECT_EQ(CharacterCount::of("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"), 1);
  EXPECT_EQ(CharacterCount::of("e\u0301x"), 2);
  EXPECT_EQ(CharacterCount::of("日本語"), 3);
}

}  // namespace
}  // namespace kvn
