#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "KVNCore/Records/LibraryPathPolicy.hpp"
#include "KVNCore/Library/LibraryStore.hpp"
#include "Support/FaultInjectingFileManager.hpp"
#include "Support/LibraryItemFixtures.hpp"
#include "Support/TemporaryDirectory.hpp"

// Every changing operation of the library store is run once for every step that touches the
// disk, with that one step failing. Reopened afterwards, the library must hold either the old
// state or the new one, never a mix: no record names a missing file, and no file of the old
// state was overwritten.

namespace kvn {
namespace {

using test::bytesOf;
using test::dateAt;
using test::succeededAttempt;

constexpr std::string_view kURL = "https://example.com/news/article";

// Everything below "items": each entry by its path relative to it, with the content of a
// regular file or "<folder>".
std::map<std::string, std::string> libraryTree(const std::filesystem::path& library) {
  std::map<std::string, std::string> tree;
  const std::filesystem::path items = library / "items";
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(items, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    const auto relative = std::filesystem::relative(it->path(), items).string();
    tree[relative] = it->is_directory() ? "<folder>" : test::fileText(it->path());
  }
  return tree;
}

// The readable items of the library, by id, in their stored form.
std::map<std::string, JSON> storedItems(const std::filesystem::path& library) {
  const LibraryStore::LoadResult result = LibraryStore(library).loadAllItems();
  EXPECT_EQ(result.skippedCount, 0) << "an item folder without a readable record";
  std::map<std::string, JSON> items;
  for (const ItemMetadata& item : result.items) items[item.id] = item.toJSON();
  return items;
}

// An attempt that brings every kind of file: PC, tablet and smartphone images, body text, Open
// Graph image and favicon.
CaptureAttempt fullAttempt(Date capturedAt, std::string_view tag) {
  const std::string t(tag);
  CaptureAttempt attempt = succeededAttempt(capturedAt, "pc-" + t);
  attempt.bodyText = "text-" + t;
  attempt.ogImageData = bytesOf("og-" + t);
  attempt.faviconData = bytesOf("icon-" + t);
  attempt.attemptedVariantWidths = {ResponsiveWidth::tablet, ResponsiveWidth::sp};
  attempt.variants = {
      CaptureVariantImage{ResponsiveWidth::tablet, bytesOf("tablet-" + t), CaptureFormat::png,
                          768, 5000, 1.0},
      CaptureVariantImage{ResponsiveWidth::sp, bytesOf("sp-" + t), CaptureFormat::png, 390, 9000,
                          1.0},
  };
  return attempt;
}

struct Scenario {
  const char* name;
  // Builds the old state with a store that fails nothing.
  std::function<void(LibraryStore&)> setUp;
  // The operation under test.
  std::function<void(LibraryStore&)> change;
};

std::string onlyItemID(LibraryStore& store) { return store.loadAllItems().items.at(0).id; }

const Scenario kScenarios[] = {
    {"ingest of a new item with variants, Open Graph image and favicon",
     [](LibraryStore&) {},
     [](LibraryStore& store) { store.ingest(kURL, fullAttempt(dateAt(1'700'000'000), "1")); }},
    {"ingest into an existing item, replacing its favicon",
     [](LibraryStore& store) { store.ingest(kURL, fullAttempt(dateAt(1'700'000'000), "1")); },
     [](LibraryStore& store) { store.ingest(kURL, fullAttempt(dateAt(1'700'000'100), "2")); }},
    {"ingest of a failed attempt with an Open Graph image",
     [](LibraryStore& store) { store.ingest(kURL, fullAttempt(dateAt(1'700'000'000), "1")); },
     [](LibraryStore& store) {
       CaptureAttempt failed = test::failedAttempt(dateAt(1'700'000'100));
       failed.ogImageData = bytesOf("og-failed");
       store.ingest(kURL, failed);
     }},
    {"save of an edited item",
     [](LibraryStore& store) { store.ingest(kURL, fullAttempt(dateAt(1'700'000'000), "1")); },
     [](LibraryStore& store) {
       ItemMetadata item = store.loadItem(onlyItemID(store));
       item.title = "Edited";
       item.captures[0].note = "A note";
       store.saveItem(item);
     }},
    {"deletion of the latest generation",
     [](LibraryStore& store) {
       store.ingest(kURL, fullAttempt(dateAt(1'700'000'000), "1"));
       store.ingest(kURL, fullAttempt(dateAt(1'700'000'100), "2"));
     },
     [](LibraryStore& store) { store.deleteGeneration(onlyItemID(store), "capture-pc@2.png"); }},
    {"video attached to a generation",
     [](LibraryStore& store) { store.ingest(kURL, fullAttempt(dateAt(1'700'000'000), "1")); },
     [](LibraryStore& store) {
       store.attachVideo(onlyItemID(store), "capture-pc.png", bytesOf("video"), 1000, 900, 5.0,
                         30, dateAt(1'700'000'050), CaptureWidths{});
     }},
    {"video removed from a generation",
     [](LibraryStore& store) {
       const std::string id = store.ingest(kURL, fullAttempt(dateAt(1'700'000'000), "1")).id;
       store.attachVideo(id, "capture-pc.png", bytesOf("video"), 1000, 900, 5.0, 30,
                         dateAt(1'700'000'050), CaptureWidths{});
     },
     [](LibraryStore& store) { store.removeVideo(onlyItemID(store), "capture-pc.png", 1000); }},
};

// Every file a record names exists as a regular file in its item folder.
void expectEveryReferenceExists(const std::filesystem::path& library,
                                const std::map<std::string, JSON>& items) {
  for (const auto& [id, json] : items) {
    const ItemMetadata item = ItemMetadata::fromJSON(json);
    for (const std::string& name : LibraryPathPolicy::fileReferences(item)) {
      if (name == LibraryPathPolicy::cardThumbnailFileName) continue;
      EXPECT_TRUE(std::filesystem::is_regular_file(library / "items" / id / name))
          << id << " names the missing file " << name;
    }
  }
}

TEST(LibraryStoreFaultInjection, EveryFailedStepLeavesTheOldOrTheNewStateNeverAMix) {
  for (const Scenario& scenario : kScenarios) {
    SCOPED_TRACE(scenario.name);

    // A run without failures gives the new state and the number of steps.
    test::TemporaryDirectory reference;
    LibraryStore setUpStore(reference.path(), FileManager::standard(), test::countingUUIDs());
    scenario.setUp(setUpStore);
    const std::map<std::string, JSON> oldItems = storedItems(reference.path());
    test::FaultInjectingFileManager counting;
    LibraryStore countingStore(reference.path(), counting, test::countingUUIDs());
    scenario.change(countingStore);
    const int steps = counting.mutatingCallCount();
    const std::map<std::string, JSON> newItems = storedItems(reference.path());
    ASSERT_GT(steps, 0);
    ASSERT_NE(oldItems, newItems);

    int failures = 0;
    for (int k = 1; k <= steps; ++k) {
      test::TemporaryDirectory library;
      LibraryStore plain(library.path(), FileManager::standard(), test::countingUUIDs());
      scenario.setUp(plain);
      const auto oldTree = libraryTree(library.path());

      test::FaultInjectingFileManager failing(k);
      LibraryStore store(library.path(), failing, test::countingUUIDs());
      bool threw = false;
      try {
        scenario.change(store);
      } catch (const std::exception&) {
        threw = true;
      }
      ASSERT_TRUE(failing.hasFailed()) << "step " << k;
      const std::string trace =
          "step " + std::to_string(k) + " of " + std::to_string(steps) + ": " +
          failing.calls().back();
      SCOPED_TRACE(trace);

      const std::map<std::string, JSON> items = storedItems(library.path());
      const auto tree = libraryTree(library.path());
      expectEveryReferenceExists(library.path(), items);
      if (threw) {
        ++failures;
        // Old state, and nothing of the failed operation left behind.
        EXPECT_EQ(items, oldItems);
        EXPECT_EQ(tree, oldTree);
      } else {
        // Only tidying up after the save failed: the new state stands.
        EXPECT_EQ(items, newItems);
      }
      // No file of the old state was overwritten (the record itself is replaced as a whole,
      // and compared above); a file that is gone belongs to the old state only.
      for (const auto& [path, content] : oldTree) {
        if (std::filesystem::path(path).filename() == LibraryPathPolicy::metadataFileName) continue;
        const auto now = tree.find(path);
        if (now != tree.end()) {
          EXPECT_EQ(now->second, content) << path << " was overwritten";
        } else {
          EXPECT_FALSE(threw) << path << " is gone after a failed operation";
        }
      }
    }
    EXPECT_GT(failures, 0);
  }
}

}  // namespace
}  // namespace kvn
