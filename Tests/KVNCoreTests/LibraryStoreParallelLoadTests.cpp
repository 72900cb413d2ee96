/*
 * Builds a library of 700 readable items mixed with entries that cannot be loaded as items, then
 * checks that a load shared among worker threads gives the same answer as the default load. The
 * fixture writes the tree afresh for each test. The tests load it through a LibraryStore and
 * mostly reduce the result to a small summary that can be compared and printed. Limits, counts by
 * kind of entry and an early stop are covered in turn.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "KVNCore/Library/LibraryStore.hpp"
#include "KVNCore/Records/LibraryDataLimits.hpp"
#include "LibraryStoreFixture.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace kvn {
namespace {

namespace fs = std::filesystem;

// What a load gave, in a form two loads can be compared by.
struct LoadSummary {
  // Kept in the order the load returned them, so a comparison also catches items that come back in
  // a different order.
  std::vector<std::string> ids;
  std::int64_t skipped = 0;
  std::int64_t newerSchema = 0;
  std::optional<std::int64_t> newestUnsupported;
  bool limitReached = false;

  bool operator==(const LoadSummary&) const = default;
};

LoadSummary summaryOf(const LibraryStore::LoadResult& result) {
  LoadSummary summary{.skipped = result.skippedCount,
                      .newerSchema = result.newerSchemaCount,
                      .newestUnsupported = result.newestUnsupportedSchemaVersion,
                      .limitReached = result.limitReached};
  for (const ItemMetadata& item : result.items) summary.ids.push_back(item.id);
  return summary;
}

std::ostream& operator<<(std::ostream& out, const LoadSummary& summary) {
  return out << summary.ids.size() << " items, skipped " << summary.skipped << ", newer "
             << summary.newerSchema << ", limit " << summary.limitReached;
}

// A library of several batches' worth of items with every kind of entry the scan tells apart
// spread through it: readable items (some with equal dates, whose order the listing decides),
// broken records, records of newer formats, links, plain files and folders without a record.
class ParallelLoad : public ::testing::Test {
 protected:
  static constexpr int kItems = 700;

  test::TemporaryDirectory folder;
  // Built from folder, so it must stay declared after it: members are initialised in order of
  // declaration.
  fs::path library = folder / "MyLibrary.library";

  void SetUp() override {
    for (int i = 0; i < kItems; ++i) {
      const std::string id = fmt::format("item-{:04}", i);
      // The dates repeat after 50 items, one minute apart, so 14 items share each date; items 0,
      // 50 and 100 get the same one.
      test::writeItem(library, id,
                      test::itemJSON(id, "https://example.com/" + id,
                                     test::dateAt(1'700'000'000 + (i % 50) * 60)));
      switch (i % 37) {
        case 3:
          test::writeText(library / "items" / fmt::format("broken-{}", i) / "metadata.json",
                          "{\"id\": ");
          break;
        case 11: {
          const std::string newer = fmt::format("newer-{}", i);
          JSON object = test::itemJSON(newer, "https://example.com/n", test::dateAt(0));
          // The versions run from 2 to 6; for example i = 159 has 159 % 37 = 11 and gives 2 + 4 =
          // 6, the newest one expected below.
          object["schemaVersion"] = 2 + i % 5;
          test::writeItem(library, newer, object);
          break;
        }
        case 19:
          // The target was written just above, so the link leads to a valid item, which would be
          // loaded twice if the scan followed the link.
          fs::create_directory_symlink(library / "items" / id,
                                       library / "items" / fmt::format("link-{}", i));
          break;
        case 23:
          test::writeText(library / "items" / fmt::format("file-{}", i), "not an item");
          break;
        case 29:
          fs::create_directories(library / "items" / fmt::format("empty-{}", i));
          break;
        default:
          break;
      }
    }
  }
};

TEST_F(ParallelLoad, GivesTheOneThreadResultWithEveryLimit) {
  struct Case {
    const char* name;
    std::int64_t maximumItems = LibraryDataLimits::maximumLoadedLibraryItems;
    std::int64_t maximumMetadataBytes = LibraryDataLimits::maximumLoadedLibraryMetadataBytes;
    std::int64_t maximumScannedEntries = LibraryDataLimits::maximumScannedLibraryEntries;
  };
  // The library holds 700 items and 95 other entries, 795 in all, so 301 items or 555 entries end
  // the scan partway.
  const Case cases[] = {
      {.name = "no limit reached"},
      {.name = "item limit inside the second batch", .maximumItems = 301},
      {.name = "byte limit", .maximumMetadataBytes = 150'000},
      {.name = "entry limit", .maximumScannedEntries = 555},
      {.name = "one item", .maximumItems = 1},
  };
  const LibraryStore store(library);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LoadSummary serial = summaryOf(
        store.loadAllItems(c.maximumItems, c.maximumMetadataBytes, c.maximumScannedEntries));
    // Without this, two empty results would compare equal and prove nothing.
    EXPECT_FALSE(serial.ids.empty());
    for (unsigned workers : {2u, 4u, 8u}) {
      SCOPED_TRACE(workers);
      EXPECT_EQ(summaryOf(store.loadAllItems(c.maximumItems, c.maximumMetadataBytes,
                                             c.maximumScannedEntries, workers)),
                serial);
    }
  }
}

TEST_F(ParallelLoad, ReadsEveryKindOfEntryAsTheOneThreadScanDoes) {
  const LibraryStore store(library);
  const LoadSummary loaded = summaryOf(store.loadAllItems(
      LibraryDataLimits::maximumLoadedLibraryItems,
      LibraryDataLimits::maximumLoadedLibraryMetadataBytes,
      LibraryDataLimits::maximumScannedLibraryEntries, 4));
  // 19 entries of each odd kind among 700 items (i % 37 hits each case 19 times).
  EXPECT_EQ(loaded.ids.size(), static_cast<std::size_t>(kItems));
  EXPECT_EQ(loaded.newerSchema, 19);
  // Plain files are not counted as skipped, while newer records count both here and in
  // newerSchema: 19 * 4 = 76.
  EXPECT_EQ(loaded.skipped, 19 * 4);  // broken, newer, links, folders without a record
  EXPECT_EQ(loaded.newestUnsupported, 6);
  EXPECT_FALSE(loaded.limitReached);
}

TEST_F(ParallelLoad, AStopRequestEndsTheScanAsLimited) {
  const LibraryStore store(library);
  std::stop_source stop;
  // Requested before the load begins, so the outcome does not depend on how the threads are timed.
  stop.request_stop();
  const LibraryStore::LoadResult loaded =
      store.loadAllItems(LibraryDataLimits::maximumLoadedLibraryItems,
                         LibraryDataLimits::maximumLoadedLibraryMetadataBytes,
                         LibraryDataLimits::maximumScannedLibraryEntries, 4, stop.get_token());
  EXPECT_TRUE(loaded.items.empty());
  // The empty result is marked as incomplete, which tells it apart from that of an empty library.
  EXPECT_TRUE(loaded.limitReached);
}

}  // namespace
}  // namespace kvn
