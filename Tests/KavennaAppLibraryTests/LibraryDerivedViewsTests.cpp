/*
 * Checks how a library's records turn into what its screens show: site rows, tag rows, folder
 * counts, the waiting list and the displayed list. Some tests fill a test library, open a view
 * model on it and read the results; others prepare a snapshot and call the derived-view functions
 * directly, or drive the cache with lambdas that count their runs. The cache tests pin down when a
 * value may be reused: within one items revision, and within one minute or up to a threshold where
 * time matters. The last tests check that snapshots come out the same on one thread or several,
 * and that replacing an item leaves the earlier snapshot as it was.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <date/tz.h>

#include "KVNCore/Library/LibrarySearch.hpp"
#include "KavennaApp/Library/LibraryDerivedViewCache.hpp"
#include "KavennaApp/Library/LibraryDerivedViews.hpp"
#include "KavennaApp/Library/LibrarySnapshot.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "Support/ViewModelLibrary.hpp"

namespace kvn {
namespace {

// Keeps the order of the list, so comparing the result checks the sorting as well as the
// membership. The list is dereferenced unchecked and must not be null.
std::vector<std::string> urlsOf(const LibraryItemList& items) {
  std::vector<std::string> urls;
  for (const LibraryItem& item : *items) urls.push_back(item->url);
  return urls;
}

// Only the due time varies between callers. An item with such a schedule is expected to count as
// waiting for a capture without a captureWaitingAt of its own, which the site row and waiting list
// tests rely on.
ScheduleInfo dueSchedule(Date due) {
  return ScheduleInfo{.rule = "0 9 * * *",
                      .timezone = "UTC",
                      .catchUpPolicy = std::string(ScheduleInfo::catchUpPolicyLatestOnly),
                      .reminderDueAt = due};
}

// ---- Site rows ----

TEST(LibraryDerivedViews, SiteRowsGroupByLowerCasedHostNewestFirst) {
  test::ViewModelLibrary library;
  // A larger day is later here. The displayed list test below defines its own lambda of the same
  // name that counts days backwards.
  const auto at = [](int day) { return test::dateAt(1'690'000'000 + day * 86'400); };
  // The capital E must not split the site: this page and the next one share the row example.com.
  library.add({.url = "https://Example.com/deep/page", .capturedAt = at(5)});
  library.add({.url = "https://example.com/", .capturedAt = at(2), .failed = true});
  // The www host stays a site of its own; lower-casing is the only change that merges rows here.
  library.add({.url = "https://www.example.com/", .capturedAt = at(3),
               .captureWaitingAt = at(4)});
  library.add({.url = "https://b.example/", .capturedAt = at(3),
               .schedule = dueSchedule(at(4))});
  auto model = library.open();

  const SiteGroupList rows = model->sitesInLibrary();
  std::vector<std::string> domains;
  for (const SiteGroup& row : *rows) domains.push_back(row.domain);
  // example.com's newest capture is its deep page (day 5); the two day-3 sites by domain.
  EXPECT_EQ(domains, (std::vector<std::string>{"example.com", "b.example", "www.example.com"}));
  const SiteGroup& example = rows->front();
  // Both pages count, the failed one included, so failedCount is a part of count and not an
  // addition to it.
  EXPECT_EQ(example.count, 2);
  EXPECT_EQ(example.failedCount, 1);
  EXPECT_EQ(example.latestCapturedAt, at(5));
  // The top page stands for the site even though it failed and is older.
  EXPECT_EQ(example.representativeItem->url, "https://example.com/");
  EXPECT_EQ((*rows)[1].scheduledCount, 1);
  // The two waiting counts have different sources: this row waits because its reminder is due, the
  // next because captureWaitingAt is set.
  EXPECT_EQ((*rows)[1].captureWaitingCount, 1);
  EXPECT_EQ((*rows)[2].captureWaitingCount, 1);
}

// The store loads no such item, but the views must not depend on that.
TEST(LibraryDerivedViews, AnItemWithoutAHostIsInNoSiteButInTheFoldersTagsAndSearch) {
  // The URL yields no host, while the title and the tag are ordinary, so each view can be checked
  // for whether it needs a host.
  const ItemMetadata hostless{.id = "x", .url = "no host here", .title = "Hostless",
                              .tags = {{"t", TagOrigin::manual}}};
  const auto snapshot = LibrarySnapshot::prepare({hostless});
  EXPECT_TRUE(LibraryDerivedViews::siteGroups(*snapshot)->empty());
  EXPECT_EQ(LibraryDerivedViews::tagGroups(*snapshot)->size(), 1u);
  EXPECT_EQ(LibraryDerivedViews::folderCounts(*snapshot, test::dateAt(0), nullptr).at("all"), 1);
  DisplayedItemsKey key{.folder = SmartFolder::all, .searchText = "hostless"};
  EXPECT_EQ(LibraryDerivedViews::displayedItems(*snapshot, key, test::dateAt(0), nullptr)->size(),
            1u);
  // Once a domain is set, the list is narrowed to one site, and an item that belongs to no site
  // must drop out even though folder and search still match it.
  key.domain = "";
  EXPECT_TRUE(
      LibraryDerivedViews::displayedItems(*snapshot, key, test::dateAt(0), nullptr)->empty());
}

// ---- The displayed list ----

TEST(LibraryDerivedViews, TheDisplayedListFollowsFolderSiteTagsAndSearch) {
  test::ViewModelLibrary library;
  // Counts days back from a fixed moment, so at(1) is the newest capture and at(400) the oldest.
  const auto at = [](int day) { return test::dateAt(1'700'000'000 - day * 86'400); };
  const ItemTag a{"A", TagOrigin::manual};
  const ItemTag b{"B", TagOrigin::autoRule};
  // No earlier captures, which keeps this page out of the frequent folder although it is the
  // newest of the five.
  library.add({.url = "https://one.example/1", .capturedAt = at(1), .title = "Lisbon",
               .tags = {a, b}});
  library.add({.url = "https://one.example/2", .capturedAt = at(2), .earlierCaptures = 2,
               .tags = {a}});
  library.add({.url = "https://two.example/3", .capturedAt = at(3), .earlierCaptures = 1,
               .tags = {b}});
  // At 400 days this is the one page old enough for the stale folder, and the one missing from the
  // recent folder.
  library.add({.url = "https://two.example/4", .capturedAt = at(400), .earlierCaptures = 1});
  // The word sits in the body alone, in capitals, so finding it by "lisbon" proves both that
  // bodies are searched and that case is ignored.
  library.add({.url = "https://two.example/5", .capturedAt = at(4), .earlierCaptures = 2,
               .bodyText = "A trip to LISBON"});
  auto model = library.open();

  struct Case {
    const char* name;
    // A default state means the recent folder with no site or tag filter, which the first case
    // depends on.
    FolderNavigationState scope;
    // False lets one of the selected tags suffice; true asks for every selected tag on the same
    // item.
    bool matchAll = false;
    std::string search = "";
    std::vector<std::string> urls;
  };
  // In the frequent cases /2 and /5 have two earlier captures, /3 and /4 have one. Ties go to the
  // newer capture: day 2 before day 4, then day 3 before day 400. That order differs from newest
  // first, so the last case also shows that a search keeps the folder's own order.
  const Case cases[] = {
      {"recent: the last three months", {},
       false, "",
       {"https://one.example/1", "https://one.example/2", "https://two.example/3",
        "https://two.example/5"}},
      {"frequent: more successes first, then the later summary",
       {.selectedFolder = SmartFolder::frequent}, false, "",
       {"https://one.example/2", "https://two.example/5", "https://two.example/3",
        "https://two.example/4"}},
      {"stale", {.selectedFolder = SmartFolder::stale}, false, "", {"https://two.example/4"}},
      {"one site", {.selectedFolder = SmartFolder::all, .selectedDomain = "one.example"}, false,
       "", {"https://one.example/1", "https://one.example/2"}},
      {"tags A or B", {.selectedFolder = SmartFolder::all, .selectedTags = {"A", "B"}}, false, "",
       {"https://one.example/1", "https://one.example/2", "https://two.example/3"}},
      {"tags A and B", {.selectedFolder = SmartFolder::all, .selectedTags = {"A", "B"}}, true, "",
       {"https://one.example/1"}},
      {"untagged", {.selectedFolder = SmartFolder::all, .untaggedOnly = true}, false, "",
       {"https://two.example/5", "https://two.example/4"}},
      {"untagged with tags is empty",
       {.selectedFolder = SmartFolder::all, .selectedTags = {"A"}, .untaggedOnly = true}, false,
       "", {}},
      {"search in title and body, ignoring case", {.selectedFolder = SmartFolder::all}, false,
       "lisbon", {"https://one.example/1", "https://two.example/5"}},
      {"a search of blanks shows everything", {.selectedFolder = SmartFolder::stale}, false,
       " \n ", {"https://two.example/4"}},
      {"search within the frequent order", {.selectedFolder = SmartFolder::frequent}, false,
       "two.example", {"https://two.example/5", "https://two.example/3", "https://two.example/4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One model serves every case, so scope, tag matching and search are all set on each pass. A
    // value left from the case before could otherwise narrow the next list.
    model->applyFolderNavigationState(c.scope);
    model->setTagFilterMatchAll(c.matchAll);
    model->setSearchText(c.search);
    EXPECT_EQ(urlsOf(model->displayedItems()), c.urls);
    // No count follows the scope or the search.
    EXPECT_EQ(model->itemCount(SmartFolder::all), 5);
    // Four is everything but the 400-day page, and the two untagged items are /4 and /5. These
    // hold even while a case shows an empty list.
    EXPECT_EQ(model->itemCount(SmartFolder::recent), 4);
    EXPECT_EQ(model->untaggedItemCount(), 2);
  }
}

TEST(LibraryDerivedViews, TheWaitingListIgnoresTheScopeAndTheWaitingFolderNarrowsIt) {
  test::ViewModelLibrary library;
  const auto at = [](int day) { return test::dateAt(1'690'000'000 + day * 86'400); };
  // The items are added out of order on purpose of the check: waiting times are days 3, 1 and 2,
  // so the expected order cannot come from the order of adding.
  library.add({.url = "https://a.example/late", .captureWaitingAt = at(3)});
  library.add({.url = "https://b.example/due", .schedule = dueSchedule(at(1))});
  library.add({.url = "https://a.example/early", .captureWaitingAt = at(2)});
  library.add({.url = "https://a.example/idle"});
  auto model = library.open();
  // Longest waiting first. A reminder's due time and a captureWaitingAt are sorted together on one
  // scale: day 1, day 2, day 3.
  const std::vector<std::string> waitingOrder = {"https://b.example/due",
                                                 "https://a.example/early",
                                                 "https://a.example/late"};
  EXPECT_EQ(urlsOf(model->captureWaitingItems()), waitingOrder);
  // The open site would leave out b.example and the search would leave out /early, yet the waiting
  // list must come back whole.
  model->openSite("a.example");
  model->setSearchText("late");
  EXPECT_EQ(urlsOf(model->captureWaitingItems()), waitingOrder);
  model->applyFolderNavigationState(
      {.selectedFolder = SmartFolder::captureWaiting, .selectedDomain = "a.example"});
  // The search has to be cleared before the list is read, because "late" does not occur in the URL
  // of /early, which is expected below.
  model->setSearchText("");
  EXPECT_EQ(urlsOf(model->displayedItems()),
            (std::vector<std::string>{"https://a.example/early", "https://a.example/late"}));
  // The counts ignore the chosen site too: three items wait in the library although two are
  // displayed. Only the item with a schedule counts as having a reminder.
  EXPECT_EQ(model->itemCount(SmartFolder::captureWaiting), 3);
  EXPECT_EQ(model->itemCount(SmartFolder::reminderSet), 1);
}

TEST(LibraryDerivedViews, TagRowsCountEveryEntryMostUsedFirstThenByName) {
  test::ViewModelLibrary library;
  const ItemTag manualB{"b", TagOrigin::manual};
  const ItemTag autoB{"b", TagOrigin::autoRule};
  const ItemTag a{"a", TagOrigin::manual};
  const ItemTag c{"c", TagOrigin::manual};
  // The same name twice on one item, once by hand and once by rule, adds two to b. With /3 that
  // makes 3, level with c from /2, /3 and /4, and the name breaks the tie; a follows with 2.
  library.add({.url = "https://x.example/1", .tags = {manualB, autoB, a}});
  library.add({.url = "https://x.example/2", .tags = {a, c}});
  library.add({.url = "https://x.example/3", .tags = {c, manualB}});
  library.add({.url = "https://x.example/4", .tags = {c}});
  auto model = library.open();
  const TagGroupList rows = model->tagsInLibrary();
  EXPECT_EQ(*rows, (std::vector<TagGroup>{{"b", 3}, {"c", 3}, {"a", 2}}));
}

// ---- Clock and memo ----

TEST(LibraryDerivedViews, TheInjectedClockDecidesTheFoldersAndTheMinute) {
  test::ViewModelLibrary library;
  // 2023-11-14 22:14:00 UTC, the start of a minute; three months before it is 2023-08-14
  // 22:14:00 (1,692,051,240), and the item was captured 30 seconds after that.
  library.now = test::dateAt(1'700'000'040);
  library.add({.url = "https://a.example/", .capturedAt = test::dateAt(1'692'051'270)});
  // The zone is fixed so that the three-month threshold is the one worked out above; a zone that
  // changes its clocks in between could shift it by an hour.
  auto model = library.open(date::locate_zone("UTC"));
  EXPECT_EQ(model->itemCount(SmartFolder::recent), 1);
  EXPECT_EQ(model->displayedItems()->size(), 1u);
  // 59 seconds later the item is past the three months, but the minute's values are kept.
  library.now = test::dateAt(1'700'000'099);
  EXPECT_EQ(model->itemCount(SmartFolder::recent), 1);
  EXPECT_EQ(model->displayedItems()->size(), 1u);
  // The next minute computes them again.
  library.now = test::dateAt(1'700'000'100);
  EXPECT_EQ(model->itemCount(SmartFolder::recent), 0);
  EXPECT_TRUE(model->displayedItems()->empty());
}

// Buckets round down, also below zero: -1 belongs to -60. Division that truncates toward zero
// would give 0 and put -1 and 59 in the same bucket. The upper edge is exclusive to the
// microsecond: 1,700,000,039.999999 still belongs to 1,699,999,980, and the next bucket starts at
// 1,700,000,040.
TEST(LibraryDerivedViewCache, MinuteBucketsStartAtWholeUTCMinutes) {
  struct Case {
    Date now;
    Date bucket;
  };
  const Case cases[] = {
      {test::dateAt(1'700'000'000), test::dateAt(1'699'999'980)},
      {test::dateAt(1'699'999'980), test::dateAt(1'699'999'980)},
      {test::dateAt(1'700'000'039) + std::chrono::microseconds(999'999), test::dateAt(1'699'999'980)},
      {test::dateAt(1'700'000'040), test::dateAt(1'700'000'040)},
      // Before the reference date of 2001 the buckets still start at whole minutes.
      {test::dateAt(59), test::dateAt(0)},
      {test::dateAt(-1), test::dateAt(-60)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LibraryDerivedViewCache::minuteBucket(c.now), c.bucket)
        << c.now.time_since_epoch().count();
  }
}

// Each list holds until the rising threshold changes an item's membership: for the recent folder
// it passes the oldest member's capture, for the stale folder the oldest non-member's.
TEST(LibraryDerivedViews, AListOfADatedFolderHoldsUntilTheThresholdReachesAnItem) {
  // The id also ends the URL, and the capture time is the one fact that differs in a way the dated
  // folders look at.
  const auto item = [](const char* id, std::int64_t seconds) {
    return ItemMetadata{.id = id, .url = std::string("https://example.com/") + id,
                        .capture = {.capturedAt = test::dateAt(seconds)}};
  };
  const auto snapshot = LibrarySnapshot::prepare(
      {item("a", 1'000'000), item("b", 2'000'000), item("c", 50'000'000)});
  // A year and a quarter after the middle capture: a and b are stale, c is recent.
  const Date now = test::dateAt(2'000'000 + 395 * 86'400);
  struct Case {
    SmartFolder folder;
    std::size_t count;
    // No value means that the passing of time alone cannot change the list, as for folders that do
    // not look at dates.
    std::optional<Date> bound;
  };
  const Case cases[] = {
      // c stays recent until the threshold passes its capture.
      {SmartFolder::recent, 1, test::dateAt(50'000'000)},
      // c, not yet stale, becomes so once the threshold passes its capture.
      {SmartFolder::stale, 2, test::dateAt(50'000'000)},
      {SmartFolder::all, 3, std::nullopt},
      {SmartFolder::failed, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    const LibraryDerivedViewCache::DisplayedList shown = LibraryDerivedViews::displayedList(
        *snapshot, DisplayedItemsKey{.folder = c.folder}, now, date::locate_zone("UTC"));
    EXPECT_EQ(shown.items->size(), c.count) << c.folder.rawValue();
    EXPECT_EQ(shown.thresholdBound, c.bound) << c.folder.rawValue();
  }
}

TEST(LibraryDerivedViewCache, ValuesAreKeptPerRevisionKeyAndTime) {
  LibraryDerivedViewCache cache;
  int runs = 0;
  // The lambda below captures this by reference, so assigning it later changes the bound of the
  // next list made, not of one already held.
  std::optional<Date> bound;
  const auto list = [&] {
    ++runs;
    return LibraryDerivedViewCache::DisplayedList{
        std::make_shared<const std::vector<LibraryItem>>(), bound};
  };
  DisplayedItemsKey key{.searchText = "x"};
  // The lists are shared pointers, so the comparisons with this one test for the same object. A
  // list made again would be just as empty but would not be equal.
  const LibraryItemList first = cache.displayedItems(key, test::dateAt(60), list);
  EXPECT_EQ(cache.displayedItems(key, test::dateAt(60), list), first);
  // A list that the passing time does not change is kept as the threshold rises.
  EXPECT_EQ(cache.displayedItems(key, test::dateAt(1'000'000), list), first);
  EXPECT_EQ(runs, 1);
  // A trailing blank is another key, and only the last list is held.
  key.searchText = "x ";
  cache.displayedItems(key, test::dateAt(60), list);
  key.searchText = "x";
  cache.displayedItems(key, test::dateAt(60), list);
  EXPECT_EQ(runs, 3);
  // A list with a bound is kept up to it and made again once the threshold passes it.
  bound = test::dateAt(100);
  // A new key is needed for the bound to take effect: the list held for "x" was made without one
  // and would go on being served.
  key.searchText = "y";
  cache.displayedItems(key, test::dateAt(60), list);
  // The bound is inclusive: a threshold of exactly 100 still serves the held list, and 101 makes a
  // new one.
  cache.displayedItems(key, test::dateAt(100), list);
  EXPECT_EQ(runs, 4);
  cache.displayedItems(key, test::dateAt(101), list);
  EXPECT_EQ(runs, 5);

  int countRuns = 0;
  const auto counts = [&] {
    ++countRuns;
    return LibraryDerivedViewCache::FolderCounts{{"all", 1}};
  };
  // Counts are held for one time value: the second read at 60 reuses the first, and 120 computes
  // again, giving two runs.
  cache.folderCounts(test::dateAt(60), counts);
  cache.folderCounts(test::dateAt(60), counts);
  cache.folderCounts(test::dateAt(120), counts);
  EXPECT_EQ(countRuns, 2);

  int tagRuns = 0;
  const auto tags = [&] {
    ++tagRuns;
    return std::make_shared<const std::vector<TagGroup>>();
  };
  // Tags take no time argument, so nothing but a change of the items makes them stale.
  cache.tags(tags);
  cache.tags(tags);
  cache.itemsDidChange();
  // One change takes the revision from 0 to 1. The two reads after it must compute again, the
  // folder counts too, although their time of 120 is the one last held.
  EXPECT_EQ(cache.itemsRevision(), 1u);
  cache.tags(tags);
  cache.folderCounts(test::dateAt(120), counts);
  EXPECT_EQ(tagRuns, 2);
  EXPECT_EQ(countRuns, 3);
}

// Values worked out along with a load are read without computing them again, for that revision
// only; what was not prepared is computed on its first read.
TEST(LibraryDerivedViewCache, PreparedValuesServeTheirRevisionOnly) {
  const auto snapshot = LibrarySnapshot::prepare(
      {ItemMetadata{.id = "a", .url = "https://a.example/", .tags = {{"t", TagOrigin::manual}}}});
  // Prepared at 90, which lies in the minute that starts at 60; the counts are therefore read back
  // at 60 further down.
  LibraryDerivedViewCache::Prepared prepared =
      LibraryDerivedViews::prepare(*snapshot, test::dateAt(90), date::locate_zone("UTC"));
  // Leaves one value unprepared, to show that each is looked up by itself and a gap does not
  // discard the others.
  prepared.untaggedCount.reset();
  LibraryDerivedViewCache cache;
  cache.itemsDidChange(prepared);

  // Shared by the fallbacks below, so it shows whether any of them was called. They return empty
  // values, which cannot be mistaken for the prepared ones.
  int runs = 0;
  const auto computedTags = [&] {
    ++runs;
    return std::make_shared<const std::vector<TagGroup>>();
  };
  EXPECT_EQ(cache.tags(computedTags)->front().name, "t");
  EXPECT_EQ(cache.sites([&] { ++runs; return SiteGroupList(); })->front().domain, "a.example");
  EXPECT_EQ(cache.itemIndex([&] { ++runs; return LibraryDerivedViewCache::ItemIndex(); })->at("a"), 0u);
  EXPECT_EQ(runs, 0);
  // The one item has a tag, so a real count would be 0. Getting 7 shows that the value came from
  // this lambda.
  EXPECT_EQ(cache.untaggedCount([&] { ++runs; return std::int64_t{7}; }), 7);
  EXPECT_EQ(runs, 1);
  // The counts serve the minute they were made in only.
  const auto counts = [&] {
    ++runs;
    return LibraryDerivedViewCache::FolderCounts{};
  };
  EXPECT_EQ(cache.folderCounts(test::dateAt(60), counts).at("all"), 1);
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(cache.folderCounts(test::dateAt(120), counts).empty());
  EXPECT_EQ(runs, 2);

  // The next list comes without prepared values: nothing of the last one is served for it.
  cache.itemsDidChange();
  EXPECT_TRUE(cache.tags(computedTags)->empty());
  EXPECT_EQ(runs, 3);
}

TEST(LibraryDerivedViews, ARepeatedIdIndexesItsLaterItemAndCountsTwice) {
  ItemMetadata first{.id = "same", .url = "https://a.example/", .title = "first",
                     .tags = {{"t", TagOrigin::manual}}};
  // A copy shares id, URL and tag, so the two records differ in title alone.
  ItemMetadata second = first;
  second.title = "second";
  const auto snapshot = LibrarySnapshot::prepare({first, second}, 2);
  const auto index = LibraryDerivedViews::itemIndex(*snapshot);
  // Position 1 is the second record: on a repeated id the later one wins in the index, while the
  // site and tag rows below still count both records.
  EXPECT_EQ(index->at("same"), 1u);
  EXPECT_EQ(LibraryDerivedViews::siteGroups(*snapshot)->front().count, 2);
  EXPECT_EQ(LibraryDerivedViews::tagGroups(*snapshot)->front().count, 2);
}

// A library large enough that several threads search it: the same items, in the same order, as
// the plain search over the records.
TEST(LibraryDerivedViews, ASearchSpreadOverThreadsFindsWhatThePlainSearchFinds) {
  std::vector<ItemMetadata> items;
  for (int i = 0; i < 9'000; ++i) {
    ItemMetadata item{.id = std::to_string(i),
                      .url = "https://example.com/" + std::to_string(i),
                      .title = "Page " + std::to_string(i)};
    // Accented capitals and small letters are mixed between description and body, so the query
    // "café" checks case folding beyond ASCII. Items divisible by both 7 and 11, such as 0 and 77,
    // match in two fields and must still be listed once.
    if (i % 7 == 0) item.description = "Über Café";
    if (i % 11 == 0) item.content = ContentMetadata{.bodyText = "a visit to CAFÉ lisbon"};
    items.push_back(std::move(item));
  }
  const auto snapshot = LibrarySnapshot::prepare(items, 4);
  // The queries range from scattered matches through none to a blank one. "page 12" is contained
  // in 111 titles: Page 12, 120 to 129 and 1200 to 1299, which lie far apart in the list.
  for (const char* query : {"café", "page 12", "nothing like it", " \n"}) {
    SCOPED_TRACE(query);
    const DisplayedItemsKey key{.folder = SmartFolder::all, .searchText = query};
    // The folder of all items does not depend on dates, so a time of zero and no zone are enough
    // here.
    const LibraryItemList displayed =
        LibraryDerivedViews::displayedItems(*snapshot, key, test::dateAt(0), nullptr);
    std::vector<std::string> found;
    for (const LibraryItem& item : *displayed) found.push_back(item->id);
    std::vector<std::string> expected;
    // The expected ids come from the plain search itself, so this proves that the two agree, in
    // order as well; it does not fix which items a query should match.
    for (const ItemMetadata& item : LibrarySearch::filter(items, query)) {
      expected.push_back(item.id);
    }
    EXPECT_EQ(found, expected);
  }
}

TEST(LibrarySnapshot, PreparingInParallelGivesTheOneThreadSnapshot) {
  test::ViewModelLibrary library;
  std::vector<ItemMetadata> items;
  for (int i = 0; i < 300; ++i) {
    // Hosts repeat every seven items and pictures every two, while ids are unique, so facts stored
    // at the wrong position show up in at least one of the checks.
    ItemMetadata item{.id = std::to_string(i),
                      .url = "https://Host" + std::to_string(i % 7) + ".example/",
                      .title = "Title " + std::to_string(i)};
    if (i % 2 == 0) item.capture.pcPath = "capture.png";
    items.push_back(std::move(item));
  }
  const auto serial = LibrarySnapshot::prepare(items, 1, &library.store());
  const auto parallel = LibrarySnapshot::prepare(items, 4, &library.store());
  // Stops the test on a size mismatch, since the loop below indexes both snapshots up to the
  // serial size.
  ASSERT_EQ(parallel->size(), serial->size());
  for (std::size_t i = 0; i < serial->size(); ++i) {
    EXPECT_EQ(parallel->item(i).id, serial->item(i).id);
    EXPECT_EQ(parallel->facts(i).host, serial->facts(i).host);
    // Compared with a worked-out value too, as two snapshots with the same mistake would still
    // equal each other. Item 10, for instance, has Host3 in its URL and must give host3.example.
    EXPECT_EQ(parallel->facts(i).host, "host" + std::to_string(i % 7) + ".example");
    EXPECT_EQ(parallel->facts(i).cardImages, serial->facts(i).cardImages);
    EXPECT_EQ(parallel->facts(i).cardImages.picture.has_value(), i % 2 == 0);
  }
  // Positions and not ids are compared, so the merged index must number items as the serial one
  // does.
  EXPECT_EQ(parallel->searchIndex().matchingPositions("title 29"),
            serial->searchIndex().matchingPositions("title 29"));
}

// A refreshed item changes its own facts in the new snapshot, wherever it lies in a large
// library, and nothing else in either snapshot.
TEST(LibrarySnapshot, ReplacingAnItemChangesItsFactsAlone) {
  std::vector<ItemMetadata> items;
  for (int i = 0; i < 700; ++i) {
    items.push_back(ItemMetadata{.id = std::to_string(i),
                                 .url = "https://host" + std::to_string(i) + ".example/"});
  }
  const auto before = LibrarySnapshot::prepare(items, 2);
  // Covers the first and last items and both sides of multiples of 256, where an error in position
  // arithmetic would be likely to show.
  for (const std::size_t position : {std::size_t{0}, std::size_t{255}, std::size_t{256},
                                     std::size_t{511}, std::size_t{699}}) {
    SCOPED_TRACE(position);
    ItemMetadata moved = items[position];
    moved.url = "https://moved.example/";
    // The record itself names no picture file, so a picture in the new facts can come only from
    // this argument.
    const CardImagePaths images{.picture = "/items/moved/capture.png"};
    // Each pass replaces from the same earlier snapshot. The checks on it in the loop would fail
    // at a later position if a replacement had written into shared facts.
    const auto after = before->replacing(position, moved, images);
    ASSERT_EQ(after->size(), items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      const std::string host = "host" + std::to_string(i) + ".example";
      EXPECT_EQ(before->facts(i).host, host);
      EXPECT_EQ(before->facts(i).cardImages, CardImagePaths{});
      EXPECT_EQ(after->item(i).url, i == position ? moved.url : items[i].url);
      EXPECT_EQ(after->facts(i).host, i == position ? "moved.example" : host);
      EXPECT_EQ(after->facts(i).cardImages, i == position ? images : CardImagePaths{});
    }
    // The search index must follow the replacement as well, or the item would show its new URL and
    // not be found by it.
    EXPECT_EQ(after->searchIndex().matchingPositions("moved.example"),
              std::vector<std::size_t>{position});
  }
}

}  // namespace
}  // namespace kvn
