/*
 * Pins down the matching rules of the library search in two layers. A table of single items and
 * queries states what counts as a match, and a list of 300 generated items shows what the filter
 * adds: it trims the query, lets a blank one select everything and keeps the order of the items.
 * Both tests build their items from a small set of fields with harmless defaults.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "KVNCore/Records/ItemMetadata.hpp"
#include "KVNCore/Library/LibrarySearch.hpp"
#include "Support/LibraryItemFixtures.hpp"

namespace kvn {
namespace {

// A case names only the fields it is about. Apart from the empty query, no query below occurs in
// the default title or URL, so a match has to come from a field the case sets.
struct Fields {
  std::string id = "item";
  std::string title = "Untitled";
  std::string url = "https://example.com/";
  std::optional<std::string> description{};
  std::optional<std::string> bodyText{};
  std::vector<std::string> tags{};
  std::optional<std::string> ogTitle{};
};

ItemMetadata item(Fields fields) {
  std::vector<ItemTag> tags;
  for (auto& name : fields.tags) tags.push_back(ItemTag{.name = name, .origin = TagOrigin::manual});
  std::optional<ContentMetadata> content;
  if (fields.bodyText) content = ContentMetadata{.bodyText = fields.bodyText, .extractedBy = {}};
  std::optional<OGPMetadata> ogp;
  // The Open Graph and content records exist only when a case supplies their text; otherwise they
  // stay absent.
  if (fields.ogTitle) {
    ogp = OGPMetadata{};
    ogp->ogTitle = fields.ogTitle;
  }
  return ItemMetadata{.schemaVersion = ItemMetadata::currentSchemaVersion,
                      .id = fields.id,
                      .url = fields.url,
                      .title = fields.title,
                      .description = fields.description,
                      .ogp = std::move(ogp),
                      .capture = CaptureSummary{.capturedAt = Date{}},
                      .tags = std::move(tags),
                      .content = std::move(content)};
}

using test::itemIDs;

TEST(LibrarySearch, MatchingFollowsCaseWidthAccentAndCanonicalRules) {
  struct Case {
    const char* name;
    Fields fields;
    const char* query;
    bool expected;
  };
  // Letter case and canonical composition are folded, accents and width are not. For example, the
  // full-width title "ＡＢＣ商事" is found by "ａｂｃ", which differs only in case, but not by "abc",
  // which differs in width.
  const Case cases[] = {
      {"upper-case query, lower-case title", {.title = "weekly report"}, "WEEKLY", true},
      {"lower-case query, upper-case URL",
       {.url = "https://EXAMPLE.org/News"},
       "example.org/news",
       true},
      {"Unicode letter case", {.title = "ΣΟΦΊΑ"}, "σοφία", true},
      {"full case folding", {.title = "Straße"}, "STRASSE", true},
      {"accented query, plain word", {.title = "cafe menu"}, "café", false},
      {"plain query, accented word", {.title = "café menu"}, "cafe", false},
      {"plain query, word with combining accent", {.title = "cafe\u0301 menu"}, "cafe", false},
      {"precomposed query, decomposed title", {.title = "cafe\u0301 menu"}, "caf\u00e9", true},
      {"decomposed query, precomposed title", {.title = "caf\u00e9"}, "cafe\u0301", true},
      {"full-width query, half-width text", {.title = "ABC corp"}, "ＡＢＣ", false},
      {"half-width query, full-width text", {.title = "ＡＢＣ商事"}, "abc", false},
      {"full-width letters fold among themselves", {.title = "ＡＢＣ商事"}, "ａｂｃ", true},
      {"kana width counts", {.title = "ｶﾀｶﾅ"}, "カタカナ", false},
      {"Japanese substring", {.title = "東京都の天気予報"}, "天気", true},
      {"description", {.description = "Notes about gardening"}, "garden", true},
      {"body text only", {.bodyText = "the quick brown fox"}, "BROWN", true},
      {"tag name only", {.tags = {"recipes"}}, "recipes", false},
      {"Open Graph title only", {.ogTitle = "Hidden headline"}, "headline", false},
      {"ASCII query, text with a Kelvin sign", {.title = "300 \u212a"}, "300 k", true},
      {"emoji does not match inside a joined sequence",
       {.title = "family \U0001F468\u200D\U0001F469"},
       "\U0001F468",
       false},
      {"query with inner spaces", {.title = "a  b"}, "a b", false},
      {"bytes that are not UTF-8 around the word", {.title = "\xFFweekly\xC3"}, "WEEKLY", true},
      {"empty query", {.title = "anything"}, "", false},
      {"untrimmed query is used as given", {.title = "report"}, " report", false},
  };
  for (const auto& c : cases) {
    // The query reaches the matcher untouched, so " report" fails against "report" and an empty
    // query matches nothing. Trimming and the meaning of a blank query belong to the filter.
    EXPECT_EQ(LibrarySearch::matches(item(c.fields), c.query), c.expected) << c.name;
  }
}

TEST(LibrarySearch, FilterTrimsTheQueryAndKeepsOrder) {
  std::vector<ItemMetadata> items;
  for (int i = 0; i < 300; ++i) {
    Fields fields{.id = "item-" + std::to_string(i), .title = "Page " + std::to_string(i)};
    // The divisors overlap on purpose: item 15 has the word in both description and body yet must
    // appear once, while item 7 has it only as a tag and must stay out.
    if (i % 3 == 0) fields.description = "Contains the Needle word";
    if (i % 5 == 0) fields.bodyText = "本文に needle が出てくる";
    if (i % 7 == 0) fields.tags = {"needle"};  // tags are not searched
    items.push_back(item(fields));
  }
  std::vector<std::string> expected;
  // Counting upwards gives the ids in list order, 140 in all: 100 multiples of 3 plus 60 of 5,
  // less the 20 of both.
  for (int i = 0; i < 300; ++i) {
    if (i % 3 == 0 || i % 5 == 0) expected.push_back("item-" + std::to_string(i));
  }

  // The trimmed characters include the ideographic space U+3000, not just ASCII blanks.
  EXPECT_EQ(itemIDs(LibrarySearch::filter(items, "\n  NEEDLE\t\u3000")), expected);
  for (const char* blank : {"", "   ", "\n\t \r\n", "\u3000"}) {
    // Here a blank query returns the whole list, unlike the empty query in the table above, which
    // matches no item.
    EXPECT_EQ(itemIDs(LibrarySearch::filter(items, blank)), itemIDs(items)) << "blank query";
  }
  EXPECT_TRUE(LibrarySearch::filter(items, "absent").empty());
  EXPECT_TRUE(LibrarySearch::filter({}, "needle").empty());
}

}  // namespace
}  // namespace kvn
