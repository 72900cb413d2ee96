/*
 * Checks the order in which a site's pages are listed, and a natural, case-insensitive text
 * comparison. Tables of URLs and titles go through SiteHierarchyOrdering::sorted and are compared
 * as lines of text, while pathComponents and query are checked on their own. Pages are compared by
 * path components first, then by query, then by title, and pages that still tie keep their input
 * order. A brute-force pass tests that precedes is fit for sorting at all, and a last table calls
 * LocalizedStandardComparison directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "KVNCore/Text/LocalizedStandardComparison.hpp"
#include "KVNCore/Sites/SiteHierarchyOrdering.hpp"

namespace kvn {
namespace {

ItemMetadata page(std::string url, std::string title = "Page") {
  // url is copied into both id and url and so is not moved, while title is used once.
  return ItemMetadata{.schemaVersion = ItemMetadata::currentSchemaVersion,
                      .id = url,
                      .url = url,
                      .title = std::move(title)};
}

// Holds only what the ordering cases vary; the default title lets rows about URLs leave it out.
struct Page {
  std::string url;
  std::string title = "Page";
};

// The sorted pages as "url | title" lines, so a failure shows the whole order.
std::vector<std::string> sortedLines(const std::vector<Page>& pages) {
  std::vector<ItemMetadata> items;
  for (const Page& each : pages) items.push_back(page(each.url, each.title));
  std::vector<std::string> lines;
  for (const ItemMetadata& item : SiteHierarchyOrdering::sorted(items)) {
    lines.push_back(item.url + " | " + item.title);
  }
  return lines;
}

// Formats the pages in the given order with the same separator as sortedLines, so that the two
// results can be compared directly.
std::vector<std::string> lines(const std::vector<Page>& pages) {
  std::vector<std::string> result;
  for (const Page& each : pages) result.push_back(each.url + " | " + each.title);
  return result;
}

TEST(SiteHierarchyOrdering, SortsASiteDepthFirstWithNaturalNames) {
  // As plain text page10 would come before page2; the expected order counts 1, 2, 10. docs/intro
  // follows its parent docs and precedes docs2, because docs and docs2 already differ as whole
  // components.
  const std::vector<Page> shuffled = {
      {"https://example.com/blog/page10"},
      {"https://example.com/docs2"},
      {"https://example.com/blog/page2"},
      {"https://example.com/docs/intro"},
      {"https://example.com/"},
      {"https://example.com/blog"},
      {"https://example.com/docs"},
      {"https://example.com/blog/page1"},
  };
  EXPECT_EQ(sortedLines(shuffled), lines({
                                       {"https://example.com/"},
                                       {"https://example.com/blog"},
                                       {"https://example.com/blog/page1"},
                                       {"https://example.com/blog/page2"},
                                       {"https://example.com/blog/page10"},
                                       {"https://example.com/docs"},
                                       {"https://example.com/docs/intro"},
                                       {"https://example.com/docs2"},
                                   }));
}

// Apart from the rows with no page or one page, the input is never already in the expected order,
// so returning the pages unsorted fails.
TEST(SiteHierarchyOrdering, Orders) {
  struct Case {
    const char* what;
    std::vector<Page> input;
    std::vector<Page> expected;
  };
  // In the trailing-slash row three pages share the component a and have no query, so the titles
  // put the two A pages before B, and those two keep their input order. The page with ?x=1 comes
  // last though its title "0" sorts first, because the query is compared before the title. In the
  // encoded-slash row [a, z] precedes [a0], since a precedes a0. In the last row [not a url, b]
  // comes first because its shorter first component precedes the whole text "not a url/a".
  const Case cases[] = {
      {"no pages", {}, {}},
      {"one page", {{"https://example.com/x"}}, {{"https://example.com/x"}}},
      {"the root with or without a slash comes first",
       {{"https://example.com/a"}, {"https://example.com"}, {"https://example.com/"}},
       {{"https://example.com"}, {"https://example.com/"}, {"https://example.com/a"}}},
      {"numbers in queries by value",
       {{"https://example.com/list?page=10"}, {"https://example.com/list?page=2"}},
       {{"https://example.com/list?page=2"}, {"https://example.com/list?page=10"}}},
      {"a trailing slash ties: queries, then titles, then input order",
       {{"https://example.com/a/", "B"},
        {"https://example.com/a", "A"},
        {"https://example.com/a?x=1", "0"},
        {"https://example.com/a/", "A"}},
       {{"https://example.com/a", "A"},
        {"https://example.com/a/", "A"},
        {"https://example.com/a/", "B"},
        {"https://example.com/a?x=1", "0"}}},
      {"a bare question mark counts as no query",
       {{"https://example.com/a?q", "A"},
        {"https://example.com/a?", "B"},
        {"https://example.com/a", "C"}},
       {{"https://example.com/a?", "B"},
        {"https://example.com/a", "C"},
        {"https://example.com/a?q", "A"}}},
      {"differing queries decide even against the titles",
       {{"https://example.com/a?b", "A"}, {"https://example.com/a?a", "Z"}},
       {{"https://example.com/a?a", "Z"}, {"https://example.com/a?b", "A"}}},
      {"encoded components compare decoded: café between cafe and cafz",
       {{"https://example.com/cafz"},
        {"https://example.com/caf%C3%A9"},
        {"https://example.com/cafe"}},
       {{"https://example.com/cafe"},
        {"https://example.com/caf%C3%A9"},
        {"https://example.com/cafz"}}},
      {"an encoded slash splits the path",
       {{"https://example.com/a0"}, {"https://example.com/a%2Fz"}, {"https://example.com/a/b"}},
       {{"https://example.com/a/b"}, {"https://example.com/a%2Fz"}, {"https://example.com/a0"}}},
      {"letter case is ignored before it decides",
       {{"https://example.com/b"},
        {"https://example.com/B"},
        {"https://example.com/A"},
        {"https://example.com/a"}},
       {{"https://example.com/a"},
        {"https://example.com/A"},
        {"https://example.com/b"},
        {"https://example.com/B"}}},
      {"hosts are not grouped",
       {{"https://a.example/x"}, {"https://b.example/a"}, {"http://a.example/b"}},
       {{"https://b.example/a"}, {"http://a.example/b"}, {"https://a.example/x"}}},
      // Split at its slash, the refused text would come before the other page.
      {"a text the parser refuses is one component, the whole text",
       {{"not a url/a"}, {"https://example.com/not%20a%20url/b"}},
       {{"https://example.com/not%20a%20url/b"}, {"not a url/a"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(sortedLines(c.input), lines(c.expected));
  }
}

TEST(SiteHierarchyOrdering, PathComponentsAndQuery) {
  struct Case {
    const char* url;
    std::vector<std::string> components;
    std::string query;
  };
  // Empty components vanish, so //a///b/ gives a and b, and an escaped slash separates like a
  // plain one, so x%2Fy gives x and y. The query comes without its question mark and without the
  // fragment, and a plus sign stays a plus sign, not a space.
  const Case cases[] = {
      {"https://example.com", {}, ""},
      {"https://example.com/", {}, ""},
      {"https://example.com//a///b/", {"a", "b"}, ""},
      {"https://example.com/caf%C3%A9/x%2Fy?q=%E6%97%A5+1#frag", {"café", "x", "y"}, "q=日+1"},
      {"https://example.com/a?", {"a"}, ""},
      // Escapes that do not decode to UTF-8 stay encoded.
      {"https://example.com/%FF/b?x=%FF", {"%FF", "b"}, "x=%FF"},
      {"not a url", {"not a url"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(SiteHierarchyOrdering::pathComponents(c.url), c.components);
    // No query and a bare question mark both give an empty text, which fits the sorting row that
    // treats them alike.
    EXPECT_EQ(SiteHierarchyOrdering::query(c.url), c.query);
  }
}

// Sorting needs a strict weak ordering: never x before x, never both ways, transitive, and
// incomparability transitive too. The pages below tie, differ only in case, width, leading
// zeros or normalisation form, where a comparison that is not a strict weak ordering breaks.
TEST(SiteHierarchyOrdering, PrecedesIsAStrictWeakOrdering) {
  // The checks at the end use indexes into this list, so a new page belongs after the last one.
  // The two café pages differ in the form of their titles too, because a tie has to hold for the
  // title as well.
  const std::vector<ItemMetadata> items = {
      page("https://example.com/page2"),
      page("https://example.com/page02"),
      page("https://example.com/Page2"),
      page("https://example.com/page\xEF\xBC\x92"),  // a full-width digit two
      page("https://example.com/page10"),
      page("https://example.com/caf\xC3\xA9", "Caf\xC3\xA9"),    // é composed
      page("https://example.com/cafe\xCC\x81", "Cafe\xCC\x81"),  // e and a combining accent
      page("https://example.com/cafe"),
      page("https://example.com/page2", "Other"),
      page("https://example.com/page2/", "Page"),
      page("https://example.com/page2?a", "Page"),
      page("https://example.com/page2?A", "Page"),
      page("https://example.com/"),
      page("https://other.example/page2"),
  };
  const auto before = [&](std::size_t a, std::size_t b) {
    return SiteHierarchyOrdering::precedes(items[a], items[b]);
  };
  // Neither page precedes the other. Sorting treats such pages as one group, which is why the loop
  // checks that this relation is transitive.
  const auto tie = [&](std::size_t a, std::size_t b) { return !before(a, b) && !before(b, a); };
  const std::size_t n = items.size();
  // 14 pages give 14 × 14 × 14 = 2744 triples, few enough to try each one and not rely on picked
  // examples.
  for (std::size_t a = 0; a < n; ++a) {
    EXPECT_FALSE(before(a, a)) << items[a].url;
    for (std::size_t b = 0; b < n; ++b) {
      EXPECT_FALSE(before(a, b) && before(b, a)) << items[a].url << " / " << items[b].url;
      for (std::size_t c = 0; c < n; ++c) {
        if (before(a, b) && before(b, c)) {
          EXPECT_TRUE(before(a, c))
              << items[a].url << " < " << items[b].url << " < " << items[c].url;
        }
        if (tie(a, b) && tie(b, c)) {
          EXPECT_TRUE(tie(a, c)) << items[a].url << " ~ " << items[b].url << " ~ " << items[c].url;
        }
      }
    }
  }
  // Equal texts never collate apart: the same page on two hosts ties, and so do canonically
  // equivalent forms of one name.
  EXPECT_TRUE(tie(0, 13));
  EXPECT_TRUE(tie(5, 6));
  // Texts that differ only in case, width or leading zeros still get a fixed order.
  EXPECT_FALSE(tie(0, 1));
  EXPECT_FALSE(tie(0, 2));
  EXPECT_FALSE(tie(0, 3));
  EXPECT_TRUE(before(0, 4));  // page2 before page10
}

// The result is a std::weak_ordering, so equivalent does not promise equal bytes: composed and
// decomposed é are equivalent, and so are two different invalid bytes.
TEST(LocalizedStandardComparison, NaturalCaseInsensitiveAndFixed) {
  struct Case {
    const char* left;
    const char* right;
    std::weak_ordering expected;
  };
  // In page2 against page10 the digits count as numbers, 2 < 10, although the character 1 precedes
  // 2. The two apple rows swap the capital letter and still expect less, so the letters decide
  // before case does.
  const Case cases[] = {
      {"page2", "page10", std::weak_ordering::less},
      {"file9.txt", "file10.txt", std::weak_ordering::less},
      {"apple", "Banana", std::weak_ordering::less},
      {"Apple", "banana", std::weak_ordering::less},
      {"same", "same", std::weak_ordering::equivalent},
      {"", "", std::weak_ordering::equivalent},
      {"", "a", std::weak_ordering::less},
      {"caf\xC3\xA9", "cafe\xCC\x81", std::weak_ordering::equivalent},
      {"\xFF", "\xFE", std::weak_ordering::equivalent},  // both read as U+FFFD
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.left) + " / " + c.right);
    EXPECT_EQ(LocalizedStandardComparison::compare(c.left, c.right), c.expected);
    // 0 <=> x turns an ordering round. If compare(page2, page10) is less, the swapped call must
    // give greater, which turned round is less again.
    const std::weak_ordering mirrored = 0 <=> LocalizedStandardComparison::compare(c.right, c.left);
    EXPECT_EQ(mirrored, c.expected);
  }
  // Texts that differ only in case, width or leading zeros are ordered, one way only.
  const std::pair<const char*, const char*> fixed[] = {
      {"a", "A"}, {"file9", "file09"}, {"page2", "page\xEF\xBC\x92"}};
  for (const auto& [left, right] : fixed) {
    // The direction is left open: a row requires only that the two texts are not equivalent and
    // that swapping them swaps the result.
    const std::weak_ordering order = LocalizedStandardComparison::compare(left, right);
    EXPECT_NE(order, std::weak_ordering::equivalent) << left << " / " << right;
    EXPECT_EQ(0 <=> LocalizedStandardComparison::compare(right, left), order) << left;
  }
}

}  // namespace
}  // namespace kvn
