/*
 * Checks how pasted text becomes a list of URLs with a count of refused lines, and which notice
 * goes with that result. Each test passes its text to PastedURLList::parse() and reads urls,
 * ignoredLines or notice() from the list it returns. Blank lines, # comments and repeats drop out
 * uncounted, while lines that give no acceptable URL add to ignoredLines.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Schedules/PastedURLList.hpp"

namespace kvn {
namespace {

using KVNLocalization::text;

TEST(PastedURLList, LineEndsCommentsRepeatsAndBadLinesAreReadAsThePasteMeansThem) {
  const std::vector<std::string> lines = {
      "https://a.example/one",
      "  b.example/two\t",
      "",
      "   ",
      "# a comment",
      "   # an indented comment",
      "https://a.example/one",
      "ftp://files.example/x",
      "http://",
      "HTTP://C.example/Three",
      "javascript://alert(1)",
  };
  const std::vector<std::string> expected = {"https://a.example/one", "https://b.example/two",
                                             "HTTP://C.example/Three"};
  for (const std::string lineEnd : {"\n", "\r\n", "\r"}) {
    SCOPED_TRACE(lineEnd.size() == 2 ? "CRLF" : lineEnd == "\r" ? "CR" : "LF");
    std::string pasted;
    for (const std::string& line : lines) pasted += line + lineEnd;
    const PastedURLList list = PastedURLList::parse(pasted);
    EXPECT_EQ(list.urls, expected);
    // ftp, a URL without a host, and a javascript URL.
    EXPECT_EQ(list.ignoredLines, 3);
  }
}

TEST(PastedURLList, TheNoticeSaysWhatTheParseFound) {
  struct Case {
    std::string pasted;
    std::optional<std::string> notice;
  };
  // A paste of nothing but comments and blank lines gets the same notice as an empty one, not a
  // count of ignored lines.
  const std::vector<Case> cases = {
      {"a.example\nb.example", std::nullopt},
      {"a.example\nftp://b.example", text("%lld 件を認識しました（%lld 行は無効として無視）。", {1, 1})},
      {"ftp://a.example\nhttp://\n", text("有効な URL がありませんでした（%lld 行を無視）。", {2})},
      {"# only\n# comments\n\n", text("URL を貼り付けてください。")},
      {"", text("URL を貼り付けてください。")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pasted);
    EXPECT_EQ(PastedURLList::parse(c.pasted).notice(), c.notice);
  }
}

// Five thousand lines with CRLF ends, comments, repeats, a bad line and a line of 100,000
// characters: the long line is refused unparsed, as the library keeps no URL that long.
TEST(PastedURLList, AFiveThousandLinePasteWithAHugeLine) {
  std::string pasted;
  for (int line = 0; line < 5'000; ++line) {
    if (line % 100 == 0) pasted += "# section\r\n";
    pasted += fmt::format("https://site.example/page/{}\r\n", line % 4'000);
  }
  pasted += "ftp://bad.example/\r\n";
  pasted += "https://long.example/" + std::string(100'000, 'a') + "\r\n";
  const PastedURLList list = PastedURLList::parse(pasted);
  ASSERT_EQ(list.urls.size(), 4'000u);
  EXPECT_EQ(list.urls.front(), "https://site.example/page/0");
  EXPECT_EQ(list.urls.back(), "https://site.example/page/3999");
  EXPECT_EQ(list.ignoredLines, 2);
}

}  // namespace
}  // namespace kvn
