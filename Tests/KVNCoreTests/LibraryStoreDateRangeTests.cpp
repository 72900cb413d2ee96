#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "KVNCore/Library/LibraryStore.hpp"
#include "KVNCore/Records/KVNDateFormat.hpp"
#include "LibraryStoreFixture.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace kvn {
namespace {

// A stored date that no form could write back (its UTC moment lies past year 9999 or before
// year 0) makes its own item unreadable; the items beside it, dates at the ends of the range
// included, still load.
TEST(LibraryStoreDates, ADateThatCannotBeWrittenBackFailsItsItemAlone) {
  struct Case {
    const char* id;
    const char* capturedAt;
    bool loads;
  };
  const Case cases[] = {
      {"a-last-hour", "9999-12-31T23:00:00Z", true},
      {"b-past-the-end", "9999-12-31T23:59:59-23:59", false},
      {"c-first-day", "0000-01-01T23:59:00+23:59", true},
      {"d-before-the-start", "0000-01-01T00:00:00+23:59", false},
      {"e-today", "2026-03-01T09:30:00+09:00", true},
  };
  test::TemporaryDirectory library;
  test::SortedListingFileManager files;
  LibraryStore store{library.path(), files};
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    JSON item = test::itemJSON(c.id, std::string("https://") + c.id + ".example",
                               *KVNDateFormat::date("2026-01-01T00:00:00Z"));
    item["capture"]["capturedAt"] = c.capturedAt;
    item["captures"][0]["capturedAt"] = c.capturedAt;
    test::writeItem(library.path(), c.id, item);
    if (c.loads) expected.push_back(c.id);
  }

  const LibraryStore::LoadResult result = store.loadAllItems();
  std::vector<std::string> loaded;
  for (const ItemMetadata& item : result.items) loaded.push_back(item.id);
  std::sort(loaded.begin(), loaded.end());
  EXPECT_EQ(loaded, expected);
  EXPECT_EQ(result.unreadableCount(), 2);
}

}  // namespace
}  // namespace kvn
