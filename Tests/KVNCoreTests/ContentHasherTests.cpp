#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "Support/SourcePaths.hpp"
#include "KVNCore/Text/ContentHasher.hpp"
#include "Support/FileText.hpp"

namespace kvn {
namespace {

using namespace std::chrono_literals;

std::string fixturePage(const std::string& name) {
  return test::fileText(kvn::test::fixturesDirectory().string() + "/pages/" + name);
}

std::string normalized(std::string_view html) {
  const ContentHasher::Result result = ContentHasher::normalizedText(html);
  EXPECT_TRUE(std::holds_alternative<std::string>(result)) << html;
  const std::string* text = std::get_if<std::string>(&result);
  return text ? *text : std::string();
}

std::string digest(std::string_view html) {
  const ContentHasher::Result result = ContentHasher::hash(html);
  EXPECT_TRUE(std::holds_alternative<std::string>(result));
  const std::string* text = std::get_if<std::string>(&result);
  return text ? *text : std::string();
}

TEST(ContentHasherTest, NormalisesToTheVisibleTextWithDatesAndTimesMasked) {
  struct Case {
    std::string html;
    std::string expected;
  };
  const Case cases[] = {
      {"<p>word</p>", "word"},
      {"a<script type=\"x\">var t = '<p>hidden</p>';</script>b", "a b"},
      {"a<style>p { color: red; }</style>b", "a b"},
      {"a<!-- note\n<p>not shown</p> -->b", "a b"},
      {"a<SCRIPT>x()</Script  >b", "a b"},
      {"a<scripts>kept</scripts>b", "a kept b"},
      {"Heading 2024年1月2日 9:05", "Heading DATE TIME"},
      {"2024 年 12 月 31 日", "DATE"},
      {"2024-01-02 2024/1/2 2024.01.02", "DATE DATE DATE"},
      {"09:05:30 and 23:59", "TIME and TIME"},
      {"  one\t\ttwo\n\n three \r\n", "one two three"},
      {"", ""},
      {"<html><head></head><body>\n</body></html>", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(normalized(c.html), c.expected) << c.html;
}

TEST(ContentHasherTest, PagesDifferingOnlyInMarkupAndDatesShareTheirDigest) {
  const std::string morning = fixturePage("notice-morning.html");
  const std::string evening = fixturePage("notice-evening.html");
  ASSERT_FALSE(morning.empty());
  ASSERT_FALSE(evening.empty());
  EXPECT_EQ(normalized(morning), normalized(evening));
  EXPECT_EQ(digest(morning), digest(evening));

  std::string changed = evening;
  const std::string::size_type word = changed.find("休館");
  ASSERT_NE(word, std::string::npos);
  changed.replace(word, std::string("休館").size(), "開館");
  EXPECT_NE(digest(changed), digest(morning));
}

TEST(ContentHasherTest, DigestIsTheSHA256OfTheNormalisedTextInLowerCaseHex) {
  EXPECT_EQ(digest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(digest("<b>abc</b>"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// A page above the size limit is refused unread, and one whose tags make the patterns scan to
// its end again and again stops at the time limit; neither gives a text or digest, which would
// stand for a page that was not read.
TEST(ContentHasherTest, OversizedAndBacktrackingPagesEndWithTheirFailure) {
  constexpr std::size_t twentyMegabytes = 20 * 1024 * 1024;
  // Every "<script>" opens an element that never closes, so the script pass scans from each
  // of them to the end of the page: millions of scans of millions of characters.
  std::string crafted;
  crafted.reserve(twentyMegabytes);
  while (crafted.size() < twentyMegabytes) crafted += "<script>";

  const ContentHasher::Result refused = ContentHasher::hash(crafted);
  ASSERT_TRUE(std::holds_alternative<ContentHasher::Failure>(refused));
  EXPECT_EQ(std::get<ContentHasher::Failure>(refused), ContentHasher::Failure::tooLarge);

  const ContentHasher::Limits admitting{.maximumHTMLBytes = 2 * twentyMegabytes, .timeLimit = 300ms};
  const ContentHasher::Result stopped = ContentHasher::hash(crafted, admitting);
  ASSERT_TRUE(std::holds_alternative<ContentHasher::Failure>(stopped));
  EXPECT_EQ(std::get<ContentHasher::Failure>(stopped), ContentHasher::Failure::timedOut);

  // Unclosed tags keep the tag pass scanning to the end from every "<" in the same way.
  const std::string openTags(twentyMegabytes, '<');
  const ContentHasher::Result tagsStopped = ContentHasher::normalizedText(openTags, admitting);
  ASSERT_TRUE(std::holds_alternative<ContentHasher::Failure>(tagsStopped));
  EXPECT_EQ(std::get<ContentHasher::Failure>(tagsStopped), ContentHasher::Failure::timedOut);
}

TEST(ContentHasherTest, DecodesBodiesAsUTF8ElseAsLatin1) {
  struct Case {
    std::string bytes;
    std::string expected;
  };
  const Case cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"日本語", "日本語"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"caf\xE9", "caf\xC3\xA9"},
      {"\xFF\xFE", "\xC3\xBF\xC3\xBE"},
      {"\xE6\x97", "\xC3\xA6\xC2\x97"},
  };
  for (const Case& c : cases) EXPECT_EQ(ContentHasher::decodeBody(c.bytes), c.expected) << c.bytes;
}

}  // namespace
}  // namespace kvn
