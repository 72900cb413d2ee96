/*
 * Checks how export names are built from a page title, a width name and a time stamp. A title is
 * first sanitized into a base; suffixes for the width, the stamp, the part and a repeat number are
 * then appended. The base is therefore limited both in characters and in bytes, so that the
 * longest suffixes still leave a valid file name.
 */
#include <gtest/gtest.h>

#include <string>

#include <glib.h>

#include "KVNCore/Records/ExportFileName.hpp"
#include "KVNPlatform/Base/TimeZones.hpp"

namespace kvn {
namespace {

using namespace ExportFileName;

std::string repeated(const std::string& piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

TEST(ExportFileName, SanitizedBaseReplacesTrimsAndCuts) {
  struct Case {
    const char* name;
    std::string title;
    std::string base;
  };
  // Replacement is one for one, without merging: in "two\r\nthree" both the carriage return and
  // the line feed become a blank, which gives two blanks. The nine forbidden characters between b
  // and c likewise give nine underscores. The explicit length 7 keeps the NUL inside the string,
  // where the literal would otherwise end.
  const Case cases[] = {
      {"the ten characters", "News: Top/Today", "News_ Top_Today"},
      {"each occurrence alone", "a//b\\?%*|\"<>:c", "a__b_________c"},
      {"line breaks become blanks", "one\ntwo\r\nthree\u2028four", "one two  three four"},
      {"NUL and other controls", std::string("a\0b\x1b" "c\x7f" "d", 7), "a_b_c_d"},
      {"tab is a blank", "a\tb", "a b"},
      {"trimmed", "  \n title \t ", "title"},
      {"only blanks", " \n\t ", "capture"},
      {"empty", "", "capture"},
      {"leading dot hides nothing", ".hidden", "_hidden"},
      {"dot after trimming", "  ..x", "_.x"},
      // 80 characters: the first 60 after trimming, a blank at position 60 stays.
      {"cut at 60", repeated("a", 59) + " " + repeated("b", 20), repeated("a", 59) + " "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sanitizedFileBase(c.title), c.base);
  }
}

TEST(ExportFileName, ALongTitleOfEmojiOrCombiningMarksGivesANameWithin255Bytes) {
  // A family emoji is one character of 25 bytes; a letter with eight combining marks is one
  // character of 17 bytes.
  const std::string family = "👨‍👩‍👧‍👦";
  const std::string stacked = "e\u0301\u0302\u0303\u0304\u0306\u0307\u0308\u030A";
  for (const std::string& character : {family, stacked, std::string("😀")}) {
    SCOPED_TRACE(character);
    // Eighty repeats exceed the 60-character cut, and for the family emoji they are 2000 bytes, so
    // the byte limit has to shorten the base further.
    const std::string base = sanitizedFileBase(repeated(character, 80));
    EXPECT_LE(base.size(), maximumBaseBytes);
    // Whole characters only: the base is a run of the character.
    ASSERT_FALSE(base.empty());
    EXPECT_EQ(base.size() % character.size(), 0u);
    EXPECT_EQ(base, repeated(character, static_cast<int>(base.size() / character.size())));
    EXPECT_TRUE(g_utf8_validate(base.data(), static_cast<gssize>(base.size()), nullptr));
    // The longest suffix tried here: a stamp, a part number and a two-digit repeat number after a
    // base that is already cut.
    const std::string longest =
        numbered(splitFileName(base, "tablet", "20240102-030405", 4, 4), 99);
    EXPECT_LE(longest.size(), maximumNameBytes) << longest;
  }
}

TEST(ExportFileName, StampIsGregorianWithASCIIDigitsInTheGivenZone) {
  // 2024-01-01 18:04:05 UTC.
  const Date moment{std::chrono::seconds{1'704'132'245}};
  // Tokyo is nine hours ahead, so 18:04:05 becomes 03:04:05 on the next day; New York in January
  // is five hours behind and gives 13:04:05.
  EXPECT_EQ(stamp(moment, TimeZones::locate("Asia/Tokyo")), "20240102-030405");
  EXPECT_EQ(stamp(moment, TimeZones::locate("America/New_York")), "20240101-130405");
  EXPECT_EQ(stamp(moment, TimeZones::locate("UTC")), "20240101-180405");
}

TEST(ExportFileName, NamesOfImagesPartsAndVideos) {
  EXPECT_EQ(imageFileName("News_ Top_Today", "pc", "20240102-030405"),
            "News_ Top_Today-pc-20240102-030405.png");
  EXPECT_EQ(splitFileName("News_ Top_Today", "pc", "20240102-030405", 3, 4),
            "News_ Top_Today-pc-20240102-030405-part03-of04.png");
  // The repeat number goes before the extension, or at the end when there is none.
  EXPECT_EQ(numbered("a-pc.png", 2), "a-pc (2).png");
  EXPECT_EQ(numbered("noextension", 3), "noextension (3)");

  CaptureWidths widths;
  widths[ResponsiveWidth::pc].points = 1280;
  struct Case {
    const char* name;
    std::string title;
    std::int64_t width;
    std::string base;
  };
  // An empty title and a blank one differ: the first takes the video's own fallback name, while
  // the second goes through sanitizing and ends as "capture".
  const Case cases[] = {
      {"empty title", "", 1280, "scroll-video-pc"},
      {"blank title", "   ", 1280, "capture-pc"},
      {"title sanitized", "News: Top", 1280, "News_ Top-pc"},
      {"no configured width matches", "T", 1440, "T-1440"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(videoFileBase(c.title, c.width, widths), c.base);
  }
  // After the PC width changes, the same video is named by its pixel width; two widths with the
  // same points give the first of pc, tablet, sp.
  widths[ResponsiveWidth::pc].points = 1440;
  EXPECT_EQ(videoFileBase("T", 1280, widths), "T-1280");
  widths[ResponsiveWidth::tablet].points = 1440;
  EXPECT_EQ(videoFileBase("T", 1440, widths), "T-pc");
  widths[ResponsiveWidth::pc].points = 1280;
  // With pc back at 1280, tablet alone still matches 1440.
  EXPECT_EQ(videoFileBase("T", 1440, widths), "T-tablet");
}

}  // namespace
}  // namespace kvn
