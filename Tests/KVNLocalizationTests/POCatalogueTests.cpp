/*
 * Parses catalogue texts held in memory and compares what lookups, the error list and the fuzzy
 * count then give. One large sample covers the well-formed syntax, and short texts cover plural
 * rules, line ends, malformed entries and garbage. Parsing always yields a catalogue: problems are
 * collected in errors() with their lines instead of stopping the read, so most tests parse first,
 * then check the errors, then look texts up.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "KVNLocalization/Catalogue/POCatalogue.hpp"

namespace kvn {
namespace {

std::string lookUp(const POCatalogue& catalogue, std::string_view context, std::string_view key,
                   std::optional<std::uint64_t> count = {}) {
  auto found = catalogue.translation(context, key, count);
  return found ? std::string(*found) : std::string("<none>");
}

// A raw string, so escapes such as \n and \101 reach the parser undecoded. The last entry follows
// the one before it without a blank line, so its msgid alone has to end the previous entry.
constexpr const char* kCatalogue = R"po(# A translator's comment.
msgid ""
msgstr ""
"Language: en\n"
"Plural-Forms: nplurals=2; plural=(n != 1);\n"

#. Extracted comment.
#: Sources/Somewhere.cpp:12
msgid "タブレット"
msgstr "Tablet"

msgid ""
"一行目"
"の続き"
msgstr ""
"First line "
"continued"

msgid "エスケープ"
msgstr "tab\there \"quoted\" back\\slash\nnew line \101\x42 \'\?"

msgctxt "Weekday"
msgid "日"
msgstr "Sun"

msgid "日"
msgstr "day"

#, fuzzy, c-format
msgid "未確認"
msgstr "Unreviewed guess"

#, c-format
msgid "確認済み"
msgstr "Reviewed"

msgid "未翻訳"
msgstr ""

#~ msgid "廃止"
#~ msgstr "Obsolete"

#| msgid "以前の原文"
msgid "%lld 件"
msgid_plural "%lld 件"
msgstr[0] "%lld item"
msgstr[1] "%lld items"

msgid "一部だけ"
msgid_plural "一部だけ"
msgstr[0] "one only"
msgstr[1] ""
msgid "空行なしで続く"
msgstr "Follows without a blank line"
)po";

TEST(POCatalogue, ReadsEntriesAsMsgfmtWould) {
  auto catalogue = POCatalogue::parse(kCatalogue);
  // The streamed message is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(catalogue.errors().empty()) << catalogue.errors().front().line << ": "
                                          << catalogue.errors().front().message;
  struct Case {
    const char* context;
    const char* key;
    std::string expected;
  };
  // The parser decodes numeric escapes to bytes: octal \101 is 65, "A", and hexadecimal \x42 is
  // 66, "B". The key 日 has separate entries with and without a context, and the unknown context
  // "Other" finds neither.
  const Case cases[] = {
      {"", "タブレット", "Tablet"},
      {"", "一行目の続き", "First line continued"},
      {"", "エスケープ", "tab\there \"quoted\" back\\slash\nnew line AB '?"},
      {"Weekday", "日", "Sun"},
      {"", "日", "day"},
      {"Other", "日", "<none>"},
      {"", "未確認", "<none>"},  // fuzzy entries are not used
      {"", "確認済み", "Reviewed"},
      {"", "未翻訳", "<none>"},
      {"", "廃止", "<none>"},
      {"", "一部だけ", "<none>"},  // a plural entry with an empty form is untranslated
      {"", "空行なしで続く", "Follows without a blank line"},
      {"", "", "<none>"},  // the header is no translation
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lookUp(catalogue, c.context, c.key), c.expected) << c.context << "|" << c.key;
  }
  // Fuzzy entries are counted although lookups pass over them. The c-format flag alone does not
  // make an entry fuzzy.
  EXPECT_EQ(catalogue.fuzzyCount(), 1u);
  EXPECT_NE(catalogue.header().find("Language: en\n"), std::string::npos);
}

// The two rules differ at zero: n != 1 holds for 0 and picks msgstr[1], "items", while n > 1 does
// not and picks msgstr[0], "élément".
TEST(POCatalogue, PluralEntriesFollowTheHeaderRule) {
  auto english = POCatalogue::parse(kCatalogue);
  EXPECT_EQ(lookUp(english, "", "%lld 件", 1), "%lld item");
  EXPECT_EQ(lookUp(english, "", "%lld 件", 0), "%lld items");
  EXPECT_EQ(lookUp(english, "", "%lld 件", 2), "%lld items");
  EXPECT_EQ(lookUp(english, "", "%lld 件"), "%lld item");  // no count: the first form

  auto french = POCatalogue::parse(
      "msgid \"\"\nmsgstr \"Plural-Forms: nplurals=2; plural=(n > 1);\\n\"\n\n"
      "msgid \"%lld 件\"\nmsgid_plural \"%lld 件\"\nmsgstr[0] \"%lld élément\"\n"
      "msgstr[1] \"%lld éléments\"\n");
  EXPECT_TRUE(french.errors().empty());
  EXPECT_EQ(lookUp(french, "", "%lld 件", 0), "%lld élément");
  EXPECT_EQ(lookUp(french, "", "%lld 件", 2), "%lld éléments");
}

TEST(POCatalogue, ToleratesByteOrderMarkAndWindowsLineEnds) {
  // The byte order mark stands directly before the first keyword, and the strings "Smart" and
  // "phone" have to join across a carriage return and line feed.
  auto catalogue = POCatalogue::parse(
      "\xEF\xBB\xBFmsgid \"スマホ\"\r\nmsgstr \"Smart\"\r\n\"phone\"\r\n\r\nmsgid \"タブレット\"\r\n"
      "msgstr \"Tablet\"");
  EXPECT_TRUE(catalogue.errors().empty());
  EXPECT_EQ(lookUp(catalogue, "", "スマホ"), "Smartphone");
  EXPECT_EQ(lookUp(catalogue, "", "タブレット"), "Tablet");  // no final line break
}

// Each malformed entry is reported at its line and dropped; the good entry after it loads.
TEST(POCatalogue, ReportsMalformedEntriesAndKeepsTheRest) {
  struct Case {
    const char* text;
    std::size_t errorLine;
  };
  const Case cases[] = {
      {"msgid \"a\nmsgstr \"A\"\n", 1},                     // no closing quote
      {"msgid \"a\" x\nmsgstr \"A\"\n", 1},                 // text after the string
      {"msgid a\nmsgstr \"A\"\n", 1},                       // no string at all
      {"msgid \"a\"\nmsgstr \"\\q\"\n", 2},                 // unknown escape
      {"msgid \"a\"\nmsgstr \"\\x\"\n", 2},                 // \x without digits
      {"msgid \"a\"\nmsgstr \"\\777\"\n", 2},               // octal escape beyond a byte
      {"msgid \"a\"\nmsgstring \"A\"\n", 2},                // unknown keyword
      {"msgstr \"A\"\n", 1},                                // msgstr without msgid
      {"\"loose\"\nmsgid \"a\"\nmsgstr \"A\"\n", 1},        // continuation of nothing
      {"msgid \"a\"\n", 1},                                 // msgid without msgstr
      {"msgid \"a\"\nmsgid \"b\"\nmsgstr \"A\"\n", 2},      // two msgids
      {"msgid \"a\"\nmsgctxt \"c\"\nmsgstr \"A\"\n", 2},    // msgctxt after msgid
      {"msgid \"a\"\nmsgstr[0] \"A\"\n", 2},                // msgstr[N] without msgid_plural
      {"msgid \"a\"\nmsgid_plural \"a\"\nmsgstr \"A\"\n", 3},
      {"msgid \"a\"\nmsgid_plural \"a\"\nmsgstr[1] \"A\"\n", 3},  // forms out of order
      {"msgid \"a\"\nmsgstr \"\\377\"\n", 1},               // translation not UTF-8
      {"msgid \"a\"\nmsgstr \"A\"\n\nmsgid \"a\"\nmsgstr \"B\"\n", 4},  // duplicate
  };
  for (const auto& c : cases) {
    // Each case already ends its last line, so the added line break makes a blank line between the
    // malformed entry and the good one.
    const std::string text = std::string(c.text) + "\nmsgid \"良い\"\nmsgstr \"Good\"\n";
    auto catalogue = POCatalogue::parse(text);
    // Exactly one error: once a msgid is refused, the msgstr left behind it must not be reported
    // as well. The assertion also guards the front() call below.
    ASSERT_EQ(catalogue.errors().size(), 1u) << c.text;
    EXPECT_EQ(catalogue.errors().front().line, c.errorLine) << c.text;
    EXPECT_EQ(lookUp(catalogue, "", "良い"), "Good") << c.text;
  }
}

TEST(POCatalogue, DuplicateKeepsTheFirstTranslation) {
  auto catalogue =
      POCatalogue::parse("msgid \"a\"\nmsgstr \"First\"\n\nmsgid \"a\"\nmsgstr \"Second\"\n");
  EXPECT_EQ(lookUp(catalogue, "", "a"), "First");
}

// The operator !!= makes the rule unreadable. That costs one error, but the entries still load and
// n != 1 is used: 1 picks the first form, 4 the second.
TEST(POCatalogue, UnreadablePluralRuleKeepsTheGermanicRule) {
  auto catalogue = POCatalogue::parse(
      "msgid \"\"\nmsgstr \"Plural-Forms: nplurals=2; plural=(n !!= 1);\\n\"\n\n"
      "msgid \"%lld 件\"\nmsgid_plural \"%lld 件\"\nmsgstr[0] \"%lld item\"\n"
      "msgstr[1] \"%lld items\"\n");
  ASSERT_EQ(catalogue.errors().size(), 1u);
  EXPECT_EQ(lookUp(catalogue, "", "%lld 件", 1), "%lld item");
  EXPECT_EQ(lookUp(catalogue, "", "%lld 件", 4), "%lld items");
}

TEST(POCatalogue, EmptyAndGarbageInputsNeverThrow) {
  // The null byte is built by count, since the literal "\0" would convert to an empty string. The
  // msgstr index is too large for 64 bits. In the last input a broken continuation line drops an
  // entry that was complete until then.
  const std::string inputs[] = {"", "\n\n\n", "#", "\"", "msgid", "msgid \"", "msgstr[",
                                "msgstr[99999999999999999999] \"x\"", std::string(1, '\0'),
                                "msgid \"\\", "msgid \"a\"\nmsgstr \"b\"\n\"\\"};
  for (const auto& input : inputs) {
    // An exception needs no check of its own, because gtest reports one that escapes the test body
    // as a failure.
    auto catalogue = POCatalogue::parse(input);
    EXPECT_TRUE(catalogue.entries().empty()) << input;
  }
}

}  // namespace
}  // namespace kvn
