/*
 * Checks how a LibraryStore reads its folder of items and how it cleans up leftovers there. The
 * first tests write records by hand, load them and compare ids, order, counts and limits. The next
 * ones look items up by URL and register URLs as waiting for a capture, where a wrong lookup would
 * create a second item. The last ones age temporary files and check what a sweep removes, what it
 * leaves alone and where it stops. Test file managers stand in for the standard one where listing
 * order, mount points or the moment of a removal matter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "KVNCore/Text/ColorHash.hpp"
#include "KVNCore/Library/LibraryStore.hpp"
#include "LibraryStoreFixture.hpp"
#include "KVNPlatform/Files/FolderListing.hpp"
#include "Support/FileAge.hpp"
#include "Support/MountPointFileManager.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/LibraryItemFixtures.hpp"
#include "Support/WatchedRemovals.hpp"

namespace kvn {
namespace {

namespace fs = std::filesystem;
using test::itemJSON;
using test::readText;
using test::snapshot;
using test::writeItem;
using test::writeText;

const Date kBase = test::dateAt(1'767'225'600);  // 2026-01-01T00:00:00Z

Date hoursLater(int hours) { return kBase + std::chrono::hours(hours); }

using test::itemIDs;

// Pads the record with spaces, which JSON allows after the value, so that it has exactly the given
// size in bytes and still decodes. The size must not be smaller than the record itself: the
// subtraction is unsigned and would wrap round to a huge count.
std::string fileOfSize(const std::string& id, std::size_t size) {
  std::string text = itemJSON(id, "https://" + id + ".example", kBase).dump();
  text.append(size - text.size(), ' ');
  return text;
}

// The store is handed the folder's path and the file manager, so both are declared before it and
// outlive it. Several tests stop a scan partway or compare items of equal date, and their expected
// ids hold only if entries are listed by name.
class LibraryScan : public ::testing::Test {
 protected:
  test::TemporaryDirectory library;
  test::SortedListingFileManager sortedListing;
  LibraryStore store{library.path(), sortedListing};
};

TEST_F(LibraryScan, EmptyOrMissingItemsFolder) {
  // The items folder does not exist yet at this point, and the load reports an empty library
  // instead of failing.
  LibraryStore::LoadResult result = store.loadAllItems();
  EXPECT_TRUE(result.items.empty());
  EXPECT_EQ(result.skippedCount, 0);
  EXPECT_FALSE(result.limitReached);

  store.ensureLibraryExists();
  EXPECT_TRUE(fs::is_directory(library.path() / "items"));
  EXPECT_FALSE(store.loadAllItems().limitReached);

  // Each triple sets one of the limits to zero, in the order items, metadata bytes, scanned
  // entries. A limit of zero counts as reached even though there is nothing to read.
  for (const auto& limits : {std::array<std::int64_t, 3>{0, 1, 1}, {1, 0, 1}, {1, 1, 0}}) {
    result = store.loadAllItems(limits[0], limits[1], limits[2]);
    EXPECT_TRUE(result.items.empty());
    EXPECT_TRUE(result.limitReached);
  }
}

TEST_F(LibraryScan, NewestFirstWithListingOrderForEqualDates) {
  writeItem(library.path(), "a-old", itemJSON("a-old", "https://a.example", hoursLater(0)));
  writeItem(library.path(), "b-same", itemJSON("b-same", "https://b.example", hoursLater(5)));
  writeItem(library.path(), "c-new", itemJSON("c-new", "https://c.example", hoursLater(9)));
  writeItem(library.path(), "d-same", itemJSON("d-same", "https://d.example", hoursLater(5)));
  // The text is not JSON, so if the scan did look into this folder, the skipped count below would
  // be 1 and not 0.
  writeText(library.path() / "items" / ".hidden" / "metadata.json", "hidden folders are skipped");

  const LibraryStore::LoadResult result = store.loadAllItems();
  // The hours are 9, 5, 5 and 0; b-same comes before d-same only because it is listed first.
  EXPECT_EQ(itemIDs(result.items), (std::vector<std::string>{"c-new", "b-same", "d-same", "a-old"}));
  EXPECT_EQ(result.skippedCount, 0);

  // The limit applies while scanning and the sorting comes after it, so the newest item, c-new, is
  // missing: the scan ends after a-old and b-same.
  const LibraryStore::LoadResult limited = store.loadAllItems(2);
  EXPECT_EQ(itemIDs(limited.items), (std::vector<std::string>{"b-same", "a-old"}))
      << "the first two in listing order, sorted";
  EXPECT_TRUE(limited.limitReached);
}

TEST_F(LibraryScan, EntryLimitCountsFilesButDoesNotSkipThem) {
  writeText(library.path() / "items" / "a-file", "not an item");
  for (const char* id : {"b", "c", "d"}) {
    writeItem(library.path(), id, itemJSON(id, std::string("https://") + id + ".example", kBase));
  }
  // The three entries allowed are a-file, b and c, so d is never reached. The plain file uses up
  // one of them but is not reported as skipped.
  const LibraryStore::LoadResult result = store.loadAllItems(100, 1'000'000, 3);
  EXPECT_EQ(itemIDs(result.items), (std::vector<std::string>{"b", "c"}));
  EXPECT_TRUE(result.limitReached);
  EXPECT_EQ(result.skippedCount, 0);
}

TEST_F(LibraryScan, ByteLimitCountsFilesThatFailToDecode) {
  // The text before the padding is 17 bytes long, and 17 + 483 = 500. It is valid JSON of the
  // wrong shape, so it fails in decoding after its bytes were read.
  const std::string broken = "[\"not an object\"]" + std::string(483, ' ');  // 500 bytes
  writeText(library.path() / "items" / "a-broken" / "metadata.json", broken);
  writeText(library.path() / "items" / "b-good" / "metadata.json", fileOfSize("b-good", 700));
  writeText(library.path() / "items" / "c-third" / "metadata.json", fileOfSize("c-third", 700));

  // The limit is inclusive: 500 + 700 = 1'200 just fits, and the third file would bring the total
  // to 1'900.
  LibraryStore::LoadResult result = store.loadAllItems(100, 1'200, 100);
  EXPECT_EQ(itemIDs(result.items), (std::vector<std::string>{"b-good"}));
  EXPECT_EQ(result.skippedCount, 1);
  EXPECT_TRUE(result.limitReached);

  // One byte less than the first file needs. That file is not read at all, so it is not counted as
  // skipped either, and the scan ends there.
  result = store.loadAllItems(100, 499, 100);
  EXPECT_TRUE(result.items.empty());
  EXPECT_EQ(result.skippedCount, 0);
  EXPECT_TRUE(result.limitReached);
}

// The scan checks each listed folder by its name, once the library's own folders are known to
// be real: a folder whose name the store refuses as an id is skipped even when its record
// names it, and a link to a folder is never followed, while a library that is itself reached
// through a link loads as usual.
TEST(LibraryScanNames, RefusesWhatLoadItemRefusesAndFollowsNoLink) {
  test::TemporaryDirectory root;
  test::TemporaryDirectory outside;
  const fs::path library = root.path() / "library";
  writeItem(library, "good", itemJSON("good", "https://good.example", kBase));
  // The hex escape ends at the "n", which is not a hex digit; a letter from a to f in that place
  // would become part of the escape.
  const std::string controlName = "bad\x01name";
  writeItem(library, controlName, itemJSON(controlName, "https://bad.example", kBase));
  writeItem(outside.path(), "linked", itemJSON("linked", "https://linked.example", kBase));
  // The record behind the link is valid and its id equals the link's name, so only the link itself
  // can be the reason for refusing it.
  fs::create_directory_symlink(outside.path() / "items" / "linked", library / "items" / "linked");
  fs::create_directory_symlink(library, root.path() / "library-link");

  for (const fs::path& path : {library, root.path() / "library-link"}) {
    SCOPED_TRACE(path.string());
    const LibraryStore store(path);
    const LibraryStore::LoadResult result = store.loadAllItems();
    EXPECT_EQ(itemIDs(result.items), (std::vector<std::string>{"good"}));
    // The folder with the control character and the link.
    EXPECT_EQ(result.skippedCount, 2);
    EXPECT_FALSE(result.limitReached);
    EXPECT_THROW(store.loadItem(controlName), LibraryStoreError);
    EXPECT_THROW(store.loadItem("linked"), LibraryStoreError);
  }
}

// A record of a newer format counts as skipped and is also counted by itself, so that unreadable
// entries can be told from those that only need a newer version.
TEST_F(LibraryScan, NewerSchemasAreCountedApart) {
  fs::create_directories(library.path() / "items" / "a-empty");
  JSON three = itemJSON("b-three", "https://b.example", kBase);
  three["schemaVersion"] = 3;
  writeItem(library.path(), "b-three", three);
  JSON five = itemJSON("c-five", "https://c.example", kBase);
  five["schemaVersion"] = 5;
  // The capture no longer has the shape the decoder expects. The record must still count as newer,
  // so its version has to decide before the rest of it can fail.
  five["capture"] = "a shape this version does not know";
  writeItem(library.path(), "c-five", five);
  writeItem(library.path(), "d-good", itemJSON("d-good", "https://d.example", kBase));
  fs::create_directory_symlink(library.path() / "items" / "d-good",
                               library.path() / "items" / "e-link");

  const LibraryStore::LoadResult result = store.loadAllItems();
  EXPECT_EQ(itemIDs(result.items), (std::vector<std::string>{"d-good"}));
  // These are a-empty, b-three, c-five and e-link. Taking away the two newer records leaves 4 - 2
  // = 2 unreadable ones.
  EXPECT_EQ(result.skippedCount, 4);
  EXPECT_EQ(result.newerSchemaCount, 2);
  EXPECT_EQ(result.newestUnsupportedSchemaVersion, 5);
  EXPECT_EQ(result.unreadableCount(), 2);
}

TEST_F(LibraryScan, LookupsByNormalisedURL) {
  writeItem(library.path(), "a", itemJSON("a", "https://example.com/page/", hoursLater(1)));
  writeItem(library.path(), "b", itemJSON("b", "https://example.com/other", hoursLater(2)));

  // Differs from the stored URL in the case of scheme and host, the trailing slash and the
  // fragment, and still matches.
  EXPECT_EQ(store.findItem("HTTPS://Example.COM/page#top")->id, "a");
  EXPECT_FALSE(store.findItem("https://example.com/missing"));
  EXPECT_EQ(store.findItemForMutation("https://example.com/page")->id, "a");
  EXPECT_FALSE(store.findItemForMutation("https://example.com/missing"));

  // A scan that stopped early cannot tell that an item is absent.
  try {
    // The limit of 1 lets the scan read only "a". An empty answer here would pass for proof of
    // absence, and a caller could then create a second item for a URL that has one.
    store.findItemForMutation("https://example.com/missing", 1);
    FAIL() << "no error for an incomplete scan";
  } catch (const LibraryStoreError& error) {
    EXPECT_EQ(error, LibraryStoreError::libraryScanLimitReached());
  }
  // An incomplete scan still answers when it read the item looked for ("a" is listed first).
  EXPECT_EQ(store.findItemForMutation("https://example.com/page", 1)->id, "a");
}

TEST_F(LibraryScan, RefreshedMatchingItemRereadsTheCandidate) {
  writeItem(library.path(), "a", itemJSON("a", "https://example.com/a", kBase));
  const std::vector<ItemMetadata> known = store.loadAllItems().items;
  // Without a candidate the answer is empty although "a" on disk has this URL: the method
  // refreshes a known match and does not search for a first one.
  EXPECT_FALSE(store.refreshedMatchingItem(std::nullopt, "https://example.com/a"));

  JSON changed = itemJSON("a", "https://example.com/a", kBase);
  changed["title"] = "Changed on disk";
  writeItem(library.path(), "a", changed);
  // known[0] still holds the old title, so the new one can only come from the file.
  EXPECT_EQ(store.refreshedMatchingItem(known[0], "https://example.com/a")->title,
            "Changed on disk");

  // The item now names another URL; a fresh lookup finds the item that does.
  writeItem(library.path(), "a", itemJSON("a", "https://example.com/moved", kBase));
  writeItem(library.path(), "b", itemJSON("b", "https://example.com/a", kBase));
  EXPECT_EQ(store.refreshedMatchingItem(known[0], "https://example.com/a")->id, "b");
}

TEST_F(LibraryScan, RegisterWaitingCreatesAnItemOnce) {
  // Stands in for random ids so that the folder names can be predicted. A third request would
  // throw from at(), so the test also fails if more than two candidates are tried.
  std::vector<std::string> uuids = {"AAAAAAAA-0000-4000-8000-000000000001",
                                    "BBBBBBBB-0000-4000-8000-000000000002"};
  std::size_t next = 0;
  const LibraryStore fixedIDs(library.path(), sortedListing, [&] { return uuids.at(next++); });
  // The first candidate's name is taken by a dangling link, so the second is used.
  fs::create_directories(library.path() / "items");
  // A check that follows links would call this name free, since the target does not exist. The
  // name has to be tested without following the link.
  fs::create_symlink("nowhere", library.path() / "items" / "example.com-aaaaaaaa");

  const auto created = fixedIDs.registerCaptureWaiting("https://example.com/", hoursLater(3));
  EXPECT_TRUE(created.created);
  EXPECT_FALSE(created.alreadyWaiting);
  // The id is the host followed by the first eight characters of the UUID in lower case.
  EXPECT_EQ(created.item.id, "example.com-bbbbbbbb");
  EXPECT_EQ(created.item.url, "https://example.com/");
  EXPECT_EQ(created.item.title, "example.com");
  EXPECT_EQ(created.item.capture.captureStatus, CaptureStatus::pending);
  EXPECT_EQ(created.item.capture.capturedAt, hoursLater(3));
  EXPECT_EQ(created.item.captureWaitingAt, hoursLater(3));
  EXPECT_EQ(created.item.color, ColorHash::hexColor("example.com"));
  EXPECT_TRUE(created.item.captures.empty());
  EXPECT_EQ(fixedIDs.loadItem(created.item.id).captureWaitingAt, hoursLater(3));

  const auto before = snapshot(library.path());
  // The URL differs in case and lacks the slash but normalises to the same one. The item keeps its
  // first waiting time, hour 3, and not the hour 4 passed here.
  const auto again = fixedIDs.registerCaptureWaiting("https://EXAMPLE.com", hoursLater(4));
  EXPECT_FALSE(again.created);
  EXPECT_TRUE(again.alreadyWaiting);
  EXPECT_EQ(again.item.captureWaitingAt, hoursLater(3));
  EXPECT_EQ(snapshot(library.path()), before) << "nothing written";
}

TEST_F(LibraryScan, RegisterWaitingMarksAnExistingItem) {
  writeItem(library.path(), "a", itemJSON("a", "https://example.com/a", kBase));
  const std::vector<ItemMetadata> known = store.loadAllItems().items;
  // The match is found in the given list despite the trailing slash, and the mark is then written
  // to the item's record on disk.
  const auto result = store.registerCaptureWaiting("https://example.com/a/", hoursLater(2), &known);
  EXPECT_FALSE(result.created);
  EXPECT_FALSE(result.alreadyWaiting);
  EXPECT_EQ(result.item.id, "a");
  EXPECT_EQ(store.loadItem("a").captureWaitingAt, hoursLater(2));

  // With a list of known items that lacks the URL, the folder is not scanned: a new item.
  const std::vector<ItemMetadata> none;
  const auto fresh = store.registerCaptureWaiting("https://example.com/a", hoursLater(3), &none);
  EXPECT_TRUE(fresh.created);
  // The store trusts the list it is given, so a stale or partial list leads to a second item for
  // the same URL.
  EXPECT_NE(fresh.item.id, "a");
}

TEST(LibraryStoreWaitingTitle, HostAndPath) {
  struct Case {
    const char* url;
    const char* title;
  };
  // The title is the host and the decoded path. A path of just "/", the query and the fragment are
  // dropped, and text without a host is returned unchanged.
  const Case cases[] = {
      {"https://example.com", "example.com"},
      {"https://example.com/", "example.com"},
      {"https://example.com/a/b?q=1#f", "example.com/a/b"},
      {"https://example.com/%E6%97%A5", "example.com/日"},
      {"not a url", "not a url"},
      {"mailto:someone", "mailto:someone"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LibraryStore::defaultWaitingTitle(c.url), c.title) << c.url;
  }
}

// A file goes only if its name begins with ".tmp-", it is a regular file and it is older than the
// given age. Each file kept here breaks exactly one of these conditions.
TEST(LibraryStoreSweep, RemovesOnlyOldTemporaryRegularFiles) {
  test::TemporaryDirectory library;
  const LibraryStore store(library.path());
  const fs::path item = library.path() / "items" / "item";
  const fs::path oldTemporary = item / ".tmp-11111111-1111-4111-8111-111111111111";
  const fs::path oldTopLevel = library.path() / ".tmp-22222222-2222-4222-8222-222222222222";
  const fs::path recentTemporary = item / ".tmp-33333333-3333-4333-8333-333333333333";
  const fs::path oldOrdinary = item / "capture-1280.png";
  const fs::path temporaryFolder = item / ".tmp-folder";
  const fs::path temporaryLink = item / ".tmp-link";
  for (const auto& path : {oldTemporary, oldTopLevel, recentTemporary, oldOrdinary}) {
    writeText(path, "x");
  }
  fs::create_directories(temporaryFolder);
  fs::create_symlink(oldOrdinary, temporaryLink);
  for (const auto& path : {oldTemporary, oldTopLevel, oldOrdinary, temporaryFolder, temporaryLink}) {
    test::makeOlder(path, std::chrono::hours(2));
  }
  // Ten minutes is below the limit of 3600 seconds, so this file may still belong to a write in
  // progress.
  test::makeOlder(recentTemporary, std::chrono::minutes(10));

  store.sweepStaleTemporaryFiles(std::chrono::seconds(3600));
  EXPECT_FALSE(fs::exists(oldTemporary));
  EXPECT_FALSE(fs::exists(oldTopLevel));
  EXPECT_TRUE(fs::exists(recentTemporary));
  EXPECT_TRUE(fs::exists(oldOrdinary));
  EXPECT_TRUE(fs::is_directory(temporaryFolder));
  EXPECT_TRUE(fs::is_symlink(temporaryLink));

  // A library folder that does not exist is no failure.
  LibraryStore(library.path() / "missing").sweepStaleTemporaryFiles(std::chrono::seconds(0));
}

TEST(LibraryStoreSweep, FollowsNoLinkAndEntersNoOtherFileSystem) {
  test::TemporaryDirectory library;
  test::TemporaryDirectory outside;
  const fs::path items = library.path() / "items";
  const fs::path swept = items / "item" / ".tmp-44444444-4444-4444-8444-444444444444";
  // Another file system mounted inside the library, once as a plain folder and once under a
  // name that the sweep would otherwise remove as an unpublished item with all it holds.
  const fs::path mounted = library.path() / "mounted";
  const fs::path mountedItem = items / ".tmp-mounted";
  const std::vector<fs::path> kept = {
      outside / ".tmp-55555555-5555-4555-8555-555555555555",
      outside / "sub" / ".tmp-66666666-6666-4666-8666-666666666666",
      mounted / ".tmp-77777777-7777-4777-8777-777777777777",
      mountedItem / "metadata.json",
  };
  for (const auto& path : kept) writeText(path, "x");
  writeText(swept, "x");
  fs::create_directory_symlink(outside.path(), items / "linked");
  // The name alone would make this link a candidate for removal; neither the link nor what it
  // leads to may be touched.
  fs::create_directory_symlink(outside.path(), items / ".tmp-linked");
  fs::create_directory_symlink(outside.path(), library.path() / "linked");
  // The ages are set after all the writing, because creating an entry in a folder renews the
  // folder's own modification time.
  for (const auto& path : kept) test::makeOlder(path, std::chrono::hours(2));
  for (const auto& path : {swept, mountedItem, outside / "sub", items / ".tmp-linked"}) {
    test::makeOlder(path, std::chrono::hours(2));
  }
  // Both folders are ordinary ones on the same disk; the test names them as mount points to this
  // file manager instead of mounting anything.
  test::MountPointFileManager files({mounted, mountedItem});

  LibraryStore(library.path(), files).sweepStaleTemporaryFiles(std::chrono::seconds(3600));

  // Shows that the sweep did run, without which the checks of the kept files would mean nothing.
  EXPECT_FALSE(fs::exists(swept));
  for (const auto& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
  EXPECT_TRUE(fs::is_symlink(items / ".tmp-linked"));
}

// The sweep's budget counts the entries of the whole tree as they are read, so the sweep ends in
// the middle of a folder once it has read that many, and a quit ends it at its next entry.
TEST(LibraryStoreSweep, TheBudgetAndAQuitEndTheSweepInTheMiddleOfAFolder) {
  enum class Quit { no, before, afterFirstRemoval };
  struct Case {
    const char* name;
    std::int64_t budget;
    Quit quit;
    int removed;
  };
  // The library holds "items", which holds "item": two entries before the item's files.
  const Case cases[] = {
      {"the shared budget", FolderListing::sweepBudget, Quit::no, 20},
      {"a budget that ends in the item's folder", 12, Quit::no, 10},
      {"a budget spent before the item's folder", 2, Quit::no, 0},
      {"quitting before the sweep", FolderListing::sweepBudget, Quit::before, 0},
      {"quitting after the first removal", FolderListing::sweepBudget, Quit::afterFirstRemoval, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TemporaryDirectory library;
    const fs::path item = library.path() / "items" / "item";
    std::vector<fs::path> leftovers;
    for (int index = 0; index < 20; ++index) {
      // The index is padded to twelve digits, so the names keep the form of a UUID and differ only
      // at the end.
      leftovers.push_back(item / fmt::format(".tmp-11111111-1111-4111-8111-{:012}", index));
      writeText(leftovers.back(), "x");
      test::makeOlder(leftovers.back(), std::chrono::hours(2));
    }
    // Made anew for each case, since a stop request cannot be taken back.
    std::stop_source quit;
    if (c.quit == Quit::before) quit.request_stop();
    test::WatchedRemovals files;
    // The request arrives while the sweep is inside the folder, so exactly one file is gone when
    // it looks at the next entry.
    if (c.quit == Quit::afterFirstRemoval) files.afterRemoval = [&] { quit.request_stop(); };

    LibraryStore(library.path(), files)
        .sweepStaleTemporaryFiles(std::chrono::seconds(3600), quit.get_token(), c.budget);

    const auto left = std::count_if(leftovers.begin(), leftovers.end(),
                                    [](const fs::path& path) { return fs::exists(path); });
    // Only the number is compared, because which files go first depends on the order in which the
    // folder is listed.
    EXPECT_EQ(left, 20 - c.removed);
  }
}

}  // namespace
}  // namespace kvn
