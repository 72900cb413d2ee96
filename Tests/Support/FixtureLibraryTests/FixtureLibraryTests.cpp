/*
 * Generates fixture libraries in temporary folders and checks them from two sides: the summary the
 * generator returns, and what a LibraryStore reads back from disk. Most count checks go through
 * load(), which boils a full load down to a LoadedCounts; the picture test walks the loaded items
 * and decodes their image files itself. Comparisons of whole libraries use filesBelow(), which
 * turns a folder into a map of paths to bytes. The tests share only the fixed moment kNow, and
 * each library gets a folder of its own, because generating into an existing library throws.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "KVNCore/Library/LibraryStore.hpp"
#include "KVNCore/Records/ItemMetadata.hpp"
#include "Support/FileText.hpp"
#include "Support/FixtureLibrary.hpp"
#include "Support/StoredPNGReader.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace kvn::test {
namespace {

namespace fs = std::filesystem;

// A fixed moment, so every run makes the same library: 2025-06-01 00:00 UTC.
const Date kNow{std::chrono::seconds{1'748'736'000}};

// What a full load of a library says about it.
struct LoadedCounts {
  std::int64_t items = 0;
  std::int64_t waiting = 0;
  std::int64_t failed = 0;
  // Items with a reminder, and those of them that are also waiting or failed.
  std::int64_t reminders = 0;
  // Expected to be zero: an item plays at most one of the three roles of waiting, failed and
  // having a reminder.
  std::int64_t remindersWaitingOrFailed = 0;
  // Refused records are counted apart from items. With 9 items asked for, 1 broken and 1 newer,
  // items is still 9.
  std::int64_t unreadable = 0;
  std::int64_t newer = 0;
  // Sets, so a host or tag shared by several items counts once and the size is the number of
  // distinct values.
  std::set<std::string> hosts;
  std::set<std::string> tags;
};

std::string hostOf(const std::string& url) {
  const auto start = url.find("://") + 3;
  return url.substr(start, url.find('/', start) - start);
}

// Opens a new store from the path alone, so the counts come from the files on disk and not from
// anything the generator remembers.
LoadedCounts load(const fs::path& library) {
  const LibraryStore::LoadResult loaded = LibraryStore(library).loadAllItems();
  // A load cut short by the limit would make each count below too low, so this names the cause
  // before the counts fail.
  EXPECT_FALSE(loaded.limitReached);
  // Members left out here keep their zero defaults and are counted in the loop.
  LoadedCounts counts{.items = static_cast<std::int64_t>(loaded.items.size()),
                      .unreadable = loaded.unreadableCount(),
                      .newer = loaded.newerSchemaCount};
  for (const ItemMetadata& item : loaded.items) {
    if (item.isCaptureWaiting()) ++counts.waiting;
    if (item.capture.captureStatus == CaptureStatus::failed) ++counts.failed;
    if (item.schedule) {
      ++counts.reminders;
      // One condition with "or", so an item that met both halves would still add one.
      if (item.isCaptureWaiting() || item.capture.captureStatus == CaptureStatus::failed) {
        ++counts.remindersWaitingOrFailed;
      }
    }
    counts.hosts.insert(hostOf(item.url));
    for (const ItemTag& tag : item.tags) counts.tags.insert(tag.name);
  }
  return counts;
}

// Every file below the folder with its bytes, by path relative to it.
void collectFiles(const fs::path& root, const fs::path& folder,
                  std::map<std::string, std::string>& files) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_directory()) {
      // The root stays the same on the way down, so a nested file keeps its full relative path as
      // key and files of the same name in different folders do not overwrite each other.
      collectFiles(root, entry.path(), files);
    } else {
      files[fs::relative(entry.path(), root).string()] = fileText(entry.path());
    }
  }
}

// The map is ordered by path, so two results compare equal whatever order the directories were
// listed in. Empty folders leave no entry and do not count as a difference.
std::map<std::string, std::string> filesBelow(const fs::path& folder) {
  std::map<std::string, std::string> files;
  collectFiles(folder, folder, files);
  return files;
}

TEST(FixtureLibrary, DoneWhenPresetLoadsBackWithTheAskedCounts) {
  TemporaryDirectory folder;
  const FixtureLibrary::Summary summary =
      FixtureLibrary::generate(folder.path(), FixtureLibrary::doneWhen(kNow));

  const LoadedCounts counts = load(folder.path());
  EXPECT_EQ(counts.items, 40);
  EXPECT_EQ(counts.waiting, 2);
  EXPECT_EQ(counts.failed, 1);
  // The broken record comes on top of the 40 items and is not one of them.
  EXPECT_EQ(counts.unreadable, 1);
  EXPECT_EQ(counts.newer, 0);
  EXPECT_EQ(counts.hosts.size(), 3u);
  // Compares the names themselves, so a tag in the summary that no item carries, or the reverse,
  // fails here even if the sizes agree.
  EXPECT_EQ(counts.tags, std::set<std::string>(summary.tags.begin(), summary.tags.end()));
  EXPECT_EQ(counts.tags.size(), 5u);
  EXPECT_EQ(summary.itemIDs.size(), 40u);
  EXPECT_EQ(summary.waitingIDs.size(), 2u);
  EXPECT_EQ(summary.failedIDs.size(), 1u);
  EXPECT_EQ(summary.brokenIDs.size(), 1u);
}

// Runs a table of options through generation and loading. Options a case leaves out are checked
// too, because the expectations read the defaults from the same Options object.
TEST(FixtureLibrary, EveryOptionComesOutAsAsked) {
  struct Case {
    const char* name;
    FixtureLibrary::Options options;
    // Kept apart from hostCount because an item has one URL: 2 items asked to span 5 sites can
    // show only 2.
    std::size_t expectedHosts;
  };
  const Case cases[] = {
      {"all kinds of records",
       {.itemCount = 12,
        .hostCount = 4,
        .tagCount = 12,
        .waitingCount = 3,
        .failedCount = 2,
        .brokenCount = 2,
        .newerFormatCount = 3,
        .drawsImages = false,
        .now = kNow},
       4},
      {"one item that never succeeded",
       {.itemCount = 1,
        .hostCount = 1,
        .tagCount = 0,
        .failedCount = 1,
        .drawsImages = false,
        .now = kNow},
       1},
      {"one item waiting before its first capture",
       {.itemCount = 1,
        .hostCount = 1,
        .tagCount = 1,
        .waitingCount = 1,
        .drawsImages = false,
        .now = kNow},
       1},
      {"more sites than the named ones, and only refused records besides",
       {.itemCount = 9,
        .hostCount = 9,
        .tagCount = 14,
        .brokenCount = 1,
        .newerFormatCount = 1,
        .drawsImages = false,
        .now = kNow},
       9},
      {"reminders beside waiting and failed items",
       {.itemCount = 6,
        .hostCount = 2,
        .tagCount = 2,
        .waitingCount = 2,
        .failedCount = 1,
        .reminderCount = 3,
        .drawsImages = false,
        .now = kNow},
       2},
      {"more sites than items",
       {.itemCount = 2, .hostCount = 5, .tagCount = 2, .drawsImages = false, .now = kNow},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, as the generator refuses a folder that already holds a library.
    TemporaryDirectory folder;
    const FixtureLibrary::Summary summary = FixtureLibrary::generate(folder.path(), c.options);
    const LoadedCounts counts = load(folder.path());
    EXPECT_EQ(counts.items, c.options.itemCount);
    EXPECT_EQ(counts.waiting, c.options.waitingCount);
    EXPECT_EQ(counts.failed, c.options.failedCount);
    EXPECT_EQ(counts.reminders, c.options.reminderCount);
    EXPECT_EQ(counts.remindersWaitingOrFailed, 0);
    EXPECT_EQ(summary.reminderIDs.size(), static_cast<std::size_t>(c.options.reminderCount));
    EXPECT_EQ(counts.unreadable, c.options.brokenCount);
    EXPECT_EQ(counts.newer, c.options.newerFormatCount);
    EXPECT_EQ(counts.hosts.size(), c.expectedHosts);
    // Every tag is used once there are as many items as tags.
    if (c.options.itemCount >= c.options.tagCount) {
      EXPECT_EQ(counts.tags.size(), static_cast<std::size_t>(c.options.tagCount));
    }
    EXPECT_EQ(summary.tags.size(), static_cast<std::size_t>(c.options.tagCount));
    // A repeated name would collapse in the set and make it smaller than the list.
    EXPECT_EQ(std::set<std::string>(summary.tags.begin(), summary.tags.end()).size(),
              summary.tags.size());
    EXPECT_EQ(summary.newerFormatIDs.size(), static_cast<std::size_t>(c.options.newerFormatCount));
    EXPECT_EQ(summary.brokenIDs.size(), static_cast<std::size_t>(c.options.brokenCount));
  }
}

// Decodes the image file of each capture that has one. Pictures are compared by their samples,
// first among the generations of one item and then between the latest pictures of all items.
TEST(FixtureLibrary, CapturesAreRealDistinctPicturesWithBodyTexts) {
  TemporaryDirectory folder;
  FixtureLibrary::Options options = FixtureLibrary::doneWhen(kNow);
  const FixtureLibrary::Summary summary = FixtureLibrary::generate(folder.path(), options);
  const LibraryStore store(folder.path());
  const LibraryStore::LoadResult loaded = store.loadAllItems();

  std::set<std::vector<std::uint8_t>> latestPictures;
  std::int64_t pictures = 0;
  std::int64_t itemsWithSeveralGenerations = 0;
  bool someTextHasEnglish = false;
  for (const ItemMetadata& item : loaded.items) {
    SCOPED_TRACE(item.id);
    std::set<std::vector<std::uint8_t>> generations;
    for (const CaptureGeneration& generation : item.captures) {
      // A generation without a path names no image file, so there is nothing to decode.
      if (!generation.path) continue;
      const std::string file = fileText(store.imageURL(item.id, *generation.path));
      StoredPNG png;
      // Ends the whole test on failure, since the size and sample checks after it mean nothing for
      // a picture that did not decode.
      ASSERT_TRUE(readStoredPNG(
          std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()), png));
      EXPECT_EQ(png.width, static_cast<png_uint_32>(options.imageWidth));
      EXPECT_EQ(png.height, static_cast<png_uint_32>(options.imageHeight));
      generations.insert(png.samples);
      ++pictures;
    }
    // The generations of one item differ from one another, as captures of a changed page.
    EXPECT_EQ(generations.size(), static_cast<std::size_t>(item.successfulCaptureCount()));
    if (item.successfulCaptureCount() > 1) ++itemsWithSeveralGenerations;
    if (const auto latest = item.latestSuccessfulGeneration(); latest && latest->path) {
      const std::string file = fileText(store.imageURL(item.id, *latest->path));
      StoredPNG png;
      ASSERT_TRUE(readStoredPNG(
          std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()), png));
      // No two items show the same picture.
      EXPECT_TRUE(latestPictures.insert(png.samples).second);
      ASSERT_TRUE(item.content && item.content->bodyText);
      EXPECT_GE(item.content->bodyText->size(), options.shortestBodyBytes);
      // Gathered over all items, because one text with an English sentence is enough and a single
      // item need not have any.
      someTextHasEnglish |= item.content->bodyText->find("The ") != std::string::npos;
    }
  }
  // Counts each decoded file, older generations included, whereas latestPictures holds at most one
  // per item.
  EXPECT_EQ(pictures, summary.imageCount);
  // Every item has a picture but the one waiting for its first capture and the one that
  // never succeeded.
  EXPECT_EQ(latestPictures.size(), 38u);
  // An item with one generation passes the difference check above trivially, so enough items must
  // have several for that check to mean something.
  EXPECT_GE(itemsWithSeveralGenerations, 10);
  EXPECT_TRUE(someTextHasEnglish);
}

TEST(FixtureLibrary, TheSameOptionsMakeTheSameLibraryAndAnotherSeedAnother) {
  const FixtureLibrary::Options options{.itemCount = 6,
                                        .hostCount = 2,
                                        .tagCount = 4,
                                        .waitingCount = 2,
                                        .failedCount = 1,
                                        .brokenCount = 1,
                                        .newerFormatCount = 1,
                                        .seed = 5,
                                        .now = kNow};
  // A copy that differs in the seed alone, so any difference in the third library comes from it.
  FixtureLibrary::Options otherSeed = options;
  otherSeed.seed = 6;
  TemporaryDirectory first, second, third;
  FixtureLibrary::generate(first.path(), options);
  FixtureLibrary::generate(second.path(), options);
  FixtureLibrary::generate(third.path(), otherSeed);
  const auto files = filesBelow(first.path());
  // Two empty maps would also be equal, so this makes sure there is something to compare.
  EXPECT_GT(files.size(), 20u);
  EXPECT_EQ(files, filesBelow(second.path()));
  // One differing path or byte is enough here; it does not show that each file depends on the
  // seed.
  EXPECT_NE(files, filesBelow(third.path()));
}

TEST(FixtureLibrary, RefusesOptionsThatDoNotFitAndAnExistingLibrary) {
  struct Case {
    const char* name;
    FixtureLibrary::Options options;
  };
  // The first two cases are about sums: 2 + 1 roles do not fit 2 items, and 1 + 1 + 2 do not fit
  // 3.
  const Case cases[] = {
      {"more waiting and failed than items",
       {.itemCount = 2, .waitingCount = 2, .failedCount = 1, .now = kNow}},
      {"more waiting, failed and reminder items than items",
       {.itemCount = 3, .waitingCount = 1, .failedCount = 1, .reminderCount = 2, .now = kNow}},
      {"no site", {.itemCount = 2, .hostCount = 0, .now = kNow}},
      {"a negative count", {.itemCount = 2, .brokenCount = -1, .now = kNow}},
      {"no generation", {.itemCount = 2, .maximumGenerations = 0, .now = kNow}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory folder;
    EXPECT_THROW(FixtureLibrary::generate(folder.path(), c.options), std::invalid_argument);
    // The refusal must come before anything is written, so that a bad call leaves no half-made
    // library behind.
    EXPECT_FALSE(fs::exists(folder / "items"));
  }
  TemporaryDirectory folder;
  const FixtureLibrary::Options small{.itemCount = 1, .drawsImages = false, .now = kNow};
  FixtureLibrary::generate(folder.path(), small);
  const auto before = filesBelow(folder.path());
  // The same options succeeded a moment ago, so the library already in the folder is the only
  // reason left to refuse.
  EXPECT_THROW(FixtureLibrary::generate(folder.path(), small), std::invalid_argument);
  // Compares bytes as well as paths, so a rewritten file would show even if no file was added or
  // removed.
  EXPECT_EQ(filesBelow(folder.path()), before);
}

}  // namespace
}  // namespace kvn::test
