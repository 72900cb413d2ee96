/*
 * Checks which page represents a site and which one counts as its latest. SiteRepresentativePolicy
 * gets small lists of pages with URLs and capture times set by hand, and its answers are compared
 * by id. The top page of the best rank wins whatever its capture time; time and then input order
 * decide between equal ranks, and a site without a top page falls back to its latest item. The
 * last test runs the policy beside SiteHierarchyOrdering on the same pages.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "KVNCore/Sites/SiteHierarchyOrdering.hpp"
#include "KVNCore/Sites/SiteRepresentativePolicy.hpp"

namespace kvn {
namespace {

// Only the order of the times matters, so minutes counted from the clock's epoch will do.
Date minute(int value) { return Date{std::chrono::minutes(value)}; }

// Without an image the path is left at its default, and the status and time are set as usual.
CaptureGeneration generation(CaptureStatus status, Date capturedAt, bool withImage = true) {
  CaptureGeneration made;
  made.captureStatus = status;
  made.capturedAt = capturedAt;
  if (withImage) made.path = "capture.png";
  return made;
}

// A page whose summary says it was captured at `summaryTime`, with the given generations.
ItemMetadata page(std::string id, std::string url, Date summaryTime,
                  std::vector<CaptureGeneration> generations = {}) {
  // The summary's time and those of the generations are given separately, so a test can make them
  // disagree and show which one the policy takes.
  return ItemMetadata{.schemaVersion = ItemMetadata::currentSchemaVersion,
                      .id = std::move(id),
                      .url = std::move(url),
                      .title = "Page",
                      .capture = CaptureSummary{.capturedAt = summaryTime},
                      .captures = std::move(generations)};
}

std::string idOf(const std::optional<ItemMetadata>& item) { return item ? item->id : "none"; }

TEST(SiteRepresentativePolicy, EmptyAndSingle) {
  EXPECT_EQ(SiteRepresentativePolicy::representativeItem({}), std::nullopt);
  EXPECT_EQ(SiteRepresentativePolicy::latestItem({}), std::nullopt);
  // A single deep page is no top page, so representativeItem has to find it through the fallback
  // to the latest item.
  const std::vector<ItemMetadata> one = {page("deep", "https://example.com/a/b/c", minute(1))};
  EXPECT_EQ(idOf(SiteRepresentativePolicy::representativeItem(one)), "deep");
  EXPECT_EQ(idOf(SiteRepresentativePolicy::latestItem(one)), "deep");
}

// Each URL against a deep page captured later: the URL's item is the representative exactly
// when it is a top page; against the root captured later, a worse rank loses.
TEST(SiteRepresentativePolicy, TopPageRanks) {
  struct Case {
    const char* url;
    // 0 is the best rank; no value means that the URL is not a top page.
    std::optional<int> rank;
  };
  // Scheme, port and fragment leave rank 0 alone, but a question mark gives rank 1 even with
  // nothing after it, unlike in SiteHierarchyOrdering, where a bare one counts as no query. The
  // index names count in any letter case, with an escape, a query or a trailing slash, but only
  // directly below the root.
  const Case cases[] = {
      {"https://example.com", 0},
      {"https://example.com/", 0},
      {"https://example.com/#top", 0},
      {"http://example.com:8080/", 0},
      {"https://example.com/?lang=en", 1},
      {"https://example.com/?", 1},
      {"https://example.com?x", 1},
      {"https://example.com/index.html", 2},
      {"https://example.com/INDEX.HTM", 2},
      {"https://example.com/Index.php?x=1", 2},
      {"https://example.com/index.html/", 2},
      {"https://example.com/index%2Ehtml", 2},
      {"https://example.com/home.html", std::nullopt},
      {"https://example.com/en", std::nullopt},
      {"https://example.com/en/", std::nullopt},
      {"https://example.com/en/index.html", std::nullopt},
      {"https://example.com/index.shtml", std::nullopt},
      {"example.com", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // The candidate is captured first, so time cannot be why it wins. Without a rank the later
    // deep page is the expected answer.
    const std::vector<ItemMetadata> againstDeep = {
        page("candidate", c.url, minute(1)),
        page("deep", "https://example.com/a/b", minute(2)),
    };
    EXPECT_EQ(idOf(SiteRepresentativePolicy::representativeItem(againstDeep)),
              c.rank ? "candidate" : "deep");
    if (!c.rank) continue;
    // Against each better rank captured later, the candidate loses; against each worse rank
    // captured later, it wins.
    const char* ranked[] = {"https://example.com/", "https://example.com/?a",
                            "https://example.com/index.php"};
    // The index into ranked is the rank of that URL. For example /?lang=en has rank 1, so it loses
    // to index 0 and wins against index 2.
    for (int other = 0; other < 3; ++other) {
      // Equal ranks are decided by time, which would favour the other page; the Choices test
      // covers that pairing.
      if (other == *c.rank) continue;
      const std::vector<ItemMetadata> items = {page("candidate", c.url, minute(1)),
                                               page("other", ranked[other], minute(2))};
      EXPECT_EQ(idOf(SiteRepresentativePolicy::representativeItem(items)),
                other < *c.rank ? "other" : "candidate")
          << "against " << ranked[other];
    }
  }
}

TEST(SiteRepresentativePolicy, Choices) {
  struct Case {
    const char* what;
    std::vector<ItemMetadata> items;
    // The two answers can differ only when a top page exists that is not the latest item.
    const char* representative;
    const char* latest;
  };
  // failedLast counts with 1, the time of its success, not with the 9 of its failure and summary,
  // and so loses to 5. noImage falls back to its summary at 2 and loses to 3, since its success at
  // 9 has no image. failedOnly has no success at all, so its summary at 7 counts and beats 5.
  const Case cases[] = {
      {"the root wins over later captured top pages of worse rank",
       {page("index", "https://example.com/index.html", minute(9)),
        page("query", "https://example.com/?lang=en", minute(8)),
        page("root", "https://example.com/", minute(1))},
       "root",
       "index"},
      {"equal ranks: the later capture wins",
       {page("http", "http://example.com/", minute(1)),
        page("https", "https://example.com/", minute(2))},
       "https",
       "https"},
      {"equal ranks and times: the earlier in the input",
       {page("first", "http://example.com/", minute(2)),
        page("second", "https://example.com/", minute(2))},
       "first",
       "first"},
      {"no top page: the latest item",
       {page("a", "https://example.com/a", minute(1)),
        page("b", "https://example.com/b", minute(3)),
        page("c", "https://example.com/c", minute(2))},
       "b",
       "b"},
      {"a failed newest generation counts with the latest successful one's time",
       {page("failedLast", "https://example.com/x", minute(9),
             {generation(CaptureStatus::succeeded, minute(1)),
              generation(CaptureStatus::failed, minute(9))}),
        page("steady", "https://example.com/y", minute(5),
             {generation(CaptureStatus::succeeded, minute(5))})},
       "steady",
       "steady"},
      {"a success without an image and a pending one never supply the time",
       {page("noImage", "https://example.com/x", minute(2),
             {generation(CaptureStatus::succeeded, minute(9), false),
              generation(CaptureStatus::pending, minute(9))}),
        page("steady", "https://example.com/y", minute(3))},
       "steady",
       "steady"},
      {"without a successful generation the summary's time counts",
       {page("failedOnly", "https://example.com/x", minute(7),
             {generation(CaptureStatus::failed, minute(1))}),
        page("steady", "https://example.com/y", minute(5),
             {generation(CaptureStatus::succeeded, minute(5))})},
       "failedOnly",
       "failedOnly"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(idOf(SiteRepresentativePolicy::representativeItem(c.items)), c.representative);
    EXPECT_EQ(idOf(SiteRepresentativePolicy::latestItem(c.items)), c.latest);
  }
}

// A site overview: the pages of one site sort depth first with page2 before page10, and the
// representative page is the root, though deeper pages were captured later.
TEST(SiteRepresentativePolicy, SiteOverviewOrderAndRepresentative) {
  // Capture times run against the tree: the root has the earliest, 1, and page10 the latest, 10,
  // so the two policy answers must differ.
  const std::vector<ItemMetadata> site = {
      page("page10", "https://example.com/news/page10", minute(10)),
      page("about", "https://example.com/about", minute(4)),
      page("page2", "https://example.com/news/page2", minute(9)),
      page("root", "https://example.com/", minute(1)),
      page("news", "https://example.com/news", minute(6)),
      page("team", "https://example.com/about/team", minute(5)),
  };
  std::vector<std::string> order;
  for (const ItemMetadata& item : SiteHierarchyOrdering::sorted(site)) order.push_back(item.id);
  // Each parent comes directly before its own pages, so team follows about and still precedes
  // news.
  EXPECT_EQ(order, (std::vector<std::string>{"root", "about", "team", "news", "page2", "page10"}));
  EXPECT_EQ(idOf(SiteRepresentativePolicy::representativeItem(site)), "root");
  EXPECT_EQ(idOf(SiteRepresentativePolicy::latestItem(site)), "page10");
}

}  // namespace
}  // namespace kvn
