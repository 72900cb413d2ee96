/*
 * Checks the prebuilt index against the plain scan of the library search: the same items and
 * queries go through both, and the resulting ids must agree in content and order. The index
 * answers with positions, and its filter is handed the item list again, so list and index must
 * describe the same items in the same order. A second test changes and extends the list and
 * carries each change into the index with an update call.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "KVNCore/Records/ItemMetadata.hpp"
#include "KVNCore/Library/LibrarySearch.hpp"
#include "KVNCore/Library/LibrarySearchIndex.hpp"
#include "Support/LibraryItemFixtures.hpp"

namespace kvn {
namespace {

ItemMetadata itemWith(std::string id, std::string title, std::string url = "https://example.com/",
                      std::optional<std::string> description = std::nullopt,
                      std::optional<std::string> bodyText = std::nullopt) {
  std::optional<ContentMetadata> content;
  // Without body text the item gets no content record at all, so the searches also meet items
  // where it is absent.
  if (bodyText) content = ContentMetadata{.bodyText = std::move(bodyText), .extractedBy = {}};
  return ItemMetadata{.schemaVersion = ItemMetadata::currentSchemaVersion,
                      .id = std::move(id),
                      .url = std::move(url),
                      .title = std::move(title),
                      .description = std::move(description),
                      .capture = CaptureSummary{.capturedAt = Date{}},
                      .content = std::move(content)};
}

using test::itemIDs;

// Texts where letter case, width, accents, composition and joined characters decide a match.
std::vector<ItemMetadata> trickyItems() {
  // Order and count matter: the blank query below expects positions 0 to 11, and the expected ids
  // follow this order.
  return {
      itemWith("plain", "weekly report", "https://EXAMPLE.org/News"),
      itemWith("greek", "ΣΟΦΊΑ"),
      itemWith("sharp-s", "Straße"),
      itemWith("accent", "café menu"),
      itemWith("combining", "cafe\u0301 menu"),
      itemWith("width", "ＡＢＣ商事", "https://example.com/", "ABC corp"),
      itemWith("kana", "ｶﾀｶﾅ", "https://example.com/", std::nullopt, "カタカナの本文"),
      itemWith("kelvin", "300 \u212a"),
      itemWith("emoji", "family \U0001F468\u200D\U0001F469"),
      itemWith("broken", "\xFFweekly\xC3"),
      itemWith("compatibility", "\uF91D"),  // a compatibility ideograph; composes to U+6B04
      itemWith("body", "Untitled", "https://example.net/", "Notes about gardening",
               "東京都の天気予報 and the quick brown fox"),
  };
}

TEST(LibrarySearchIndex, FindsExactlyWhatTheSearchFinds) {
  const std::vector<ItemMetadata> items = trickyItems();
  const LibrarySearchIndex index(items);
  ASSERT_EQ(index.size(), items.size());
  const char* queries[] = {
      // Letter case, full case folding, Unicode letters.
      "WEEKLY", "example.org/news", "σοφία", "STRASSE", "300 k",
      // Accents and composition.
      "café", "cafe", "caf\u00e9", "cafe\u0301", "\u6B04",
      // Width and Japanese text.
      "ＡＢＣ", "abc", "ａｂｃ", "カタカナ", "天気",
      // Joined characters, body text and description, trimming and blanks.
      "\U0001F468", "garden", "BROWN", "  menu \n", "", " \u3000", "absent", "a  b",
  };

  for (const char* query : queries) {
    // Comparing ids in order also catches a result that is right but differently sorted.
    EXPECT_EQ(itemIDs(index.filter(items, query)), itemIDs(LibrarySearch::filter(items, query)))
        << "query \"" << query << "\"";
  }
  // A few answers spelled out, so that the two cannot agree on a wrong one.
  EXPECT_EQ(itemIDs(index.filter(items, "caf\u00e9")),
            (std::vector<std::string>{"accent", "combining"}));
  // The title of "combining" starts with the plain letters c, a, f, e, but the accent that follows
  // belongs to the e, so it is no match.
  EXPECT_EQ(itemIDs(index.filter(items, "cafe")), std::vector<std::string>{});
  // Stray bytes that are not UTF-8 on both sides of the word must not hide it.
  EXPECT_EQ(itemIDs(index.filter(items, "weekly")), (std::vector<std::string>{"plain", "broken"}));
  EXPECT_EQ(index.matchingPositions(" \n"),
            (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

TEST(LibrarySearchIndex, AnUpdatedEntryIsSearchedWithItsNewTexts) {
  std::vector<ItemMetadata> items = {itemWith("a", "First page"), itemWith("b", "Second page")};
  LibrarySearchIndex index(items);
  EXPECT_EQ(index.matchingPositions("second"), std::vector<std::size_t>{1});

  // "Second" leaves the title and returns in the body, so position 1 still matches, now through
  // another field.
  items[1] = itemWith("b", "Renamed", "https://example.com/", std::nullopt, "本文に SECOND がある");
  items.push_back(itemWith("c", "Third: second"));
  index.update(1, items[1]);
  // Position 2 equals the index size at this point, so this update appends an entry instead of
  // replacing one.
  index.update(2, items[2]);
  EXPECT_EQ(index.size(), 3u);
  EXPECT_EQ(index.matchingPositions("Second"), (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(index.matchingPositions("renamed"), std::vector<std::size_t>{1});
  EXPECT_EQ(LibrarySearchIndex().matchingPositions("anything"), std::vector<std::size_t>{});
}

}  // namespace
}  // namespace kvn
