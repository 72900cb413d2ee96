#include <date/tz.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "KVNCore/Library/GenerationPrunePolicy.hpp"
#include "KVNCore/Records/KVNDateFormat.hpp"
#include "KVNCore/Records/KVNJSON.hpp"
#include "KVNCore/Storage/LibraryLock.hpp"
#include "KVNCore/Storage/LibraryLockError.hpp"
#include "KVNCore/Storage/LibraryLockPolicy.hpp"
#include "KVNCore/Library/LibrarySearch.hpp"
#include "KVNCore/Library/LibraryStore.hpp"
#include "KVNCore/Library/SmartFolder.hpp"
#include "KVNPlatform/Base/MachineIdentity.hpp"
#include "KVNPlatform/Base/ProcessLiveness.hpp"
#include "Support/FreshProcess.hpp"
#include "Support/LibraryItemFixtures.hpp"
#include "Support/TemporaryDirectory.hpp"

// One session with a library from start to end, as the application lives it: take the lock,
// capture a page three times (a success with every kind of file, a failure, a second success),
// load, search, list the sidebar folders, delete a generation, record and re-record a video,
// prune, and move an item to the Trash. After every step the item folder and its stored
// "metadata.json" are checked as they lie on disk.
//
// The session runs in a fresh process whose home, data and configuration folders are inside a
// temporary folder, because GLib reads the Trash location and the user defaults once per
// process; the Trash is then the real freedesktop Trash on the temporary folder's file system.

namespace kvn {
namespace {

namespace fs = std::filesystem;
using test::bytesOf;
using test::dateAt;
using test::entryNames;
using test::fileText;

constexpr const char* libraryVariable = "KVN_SCRIPT_LIBRARY";
constexpr const char* holderVariable = "KVN_SCRIPT_HOLDER_PID";

// 2024-05-01 09:00:00 UTC, the first capture of the session.
constexpr std::int64_t kStart = 1'714'554'000;
constexpr std::int64_t kDay = 86'400;

const std::string kArticleURL = "https://www.example.com/news/article";
const std::string kWaitingURL = "https://example.org/later";
const std::string kOldURL = "https://example.net/old";

LibraryLockInfo recordOf(std::int32_t pid) {
  return LibraryLockInfo{.pid = pid,
                         .hostName = MachineIdentity::hostName(),
                         .launchedAt = std::chrono::time_point_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now()),
                         .appVersion = "dev",
                         .machineID = MachineIdentity::machineID()};
}

// The stored object of an item, parsed from its "metadata.json" as it lies on disk.
JSON storedRecord(const fs::path& library, const std::string& id) {
  return JSON::parse(fileText(library / "items" / id / "metadata.json"));
}

// The stored generations in order, each as "<path> <status>", "-" standing for no path.
std::vector<std::string> storedGenerations(const JSON& record) {
  std::vector<std::string> generations;
  for (const JSON& generation : record.at("captures")) {
    const JSON& path = generation.at("path");
    generations.push_back((path.is_null() ? std::string("-") : path.get<std::string>()) + " " +
                          generation.at("captureStatus").get<std::string>());
  }
  return generations;
}

std::vector<std::string> idsOf(const std::vector<ItemMetadata>& items) {
  std::vector<std::string> ids;
  for (const ItemMetadata& item : items) ids.push_back(item.id);
  return ids;
}

std::string storedDate(std::int64_t seconds) { return KVNDateFormat::string(dateAt(seconds)); }

// Every entry below a folder whose name marks an unfinished atomic write.
std::vector<std::string> temporaryFiles(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with(".tmp-")) found.push_back(entry.path());
  }
  return found;
}

TEST(LibraryStoreScript, ASessionFromLockToTrash) {
  if (test::FreshProcess::isChild()) GTEST_SKIP() << "runs only in the parent";
  test::TemporaryDirectory home;
  const auto result =
      test::FreshProcess::run("LibraryStoreScriptSession.FromLockToTrash",
                              {{"HOME", home.path().string()},
                               {"XDG_DATA_HOME", (home / "data").string()},
                               {"XDG_CONFIG_HOME", (home / "config").string()},
                               {"KVN_DEFAULTS_FILE", (home / "config/defaults.json").string()}});
  EXPECT_TRUE(result.passed) << result.output;
}

// Run by the session below as a second process: the library is held, so it is refused at once
// and the holder's record stays as it was. (LibraryLockProcessTests covers the lock between
// processes in full.)
TEST(LibraryStoreScriptSecondProcess, IsRefusedTheLock) {
  const char* library = std::getenv(libraryVariable);
  const char* holder = std::getenv(holderVariable);
  if (!test::FreshProcess::isChild() || !library || !holder) {
    GTEST_SKIP() << "runs only as the second process of the session";
  }
  LibraryLock lock{fs::path(library)};
  const auto record = lock.readExistingLock();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->pid, std::atoi(holder));
  const auto ownPID = static_cast<std::int32_t>(::getpid());
  EXPECT_EQ(LibraryLockPolicy::assess(record, ownPID, MachineIdentity::hostName(),
                                      ProcessLiveness::isProcessAlive, MachineIdentity::machineID(),
                                      lock.probeFileLock()),
            LibraryLockPolicy::Decision::inUseSameHost(*record));
  try {
    lock.acquire(recordOf(ownPID));
    ADD_FAILURE() << "a second process took the lock";
  } catch (const LibraryLockError& error) {
    EXPECT_EQ(error.errorCase(), LibraryLockError::Case::alreadyLocked);
  }
  EXPECT_EQ(lock.readExistingLock(), record);
}

TEST(LibraryStoreScriptSession, FromLockToTrash) {
  if (!test::FreshProcess::isChild()) {
    GTEST_SKIP() << "runs only in a fresh process";
  }
  const fs::path home = std::getenv("HOME");
  const fs::path trash = fs::path(std::getenv("XDG_DATA_HOME")) / "Trash";
  const fs::path library = home / "Library";
  const fs::path items = library / "items";
  LibraryStore store(library, FileManager::standard(), test::countingUUIDs());

  // --- The lock: taken by this process; a second process is refused.
  const auto ownPID = static_cast<std::int32_t>(::getpid());
  LibraryLock lock(library);
  ASSERT_EQ(lock.readExistingLock(), std::nullopt);
  lock.acquire(recordOf(ownPID));
  EXPECT_EQ(fs::status(lock.lockFileURL()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  {
    const auto second = test::FreshProcess::run(
        "LibraryStoreScriptSecondProcess.IsRefusedTheLock",
        {{libraryVariable, library.string()}, {holderVariable, std::to_string(ownPID)}});
    EXPECT_TRUE(second.passed) << second.output;
  }

  // --- First capture: PC, tablet and smartphone images, body text, Open Graph image, favicon.
  CaptureAttempt first = test::succeededAttempt(dateAt(kStart), "pc-1");
  first.title = "東京の記事";
  first.pageDescription = "記事の説明";
  first.bodyText = "東京で開かれた会議について。The meeting in Tokyo.";
  first.ogp = OGPMetadata{.ogTitle = "OGだけの題名"};
  first.ogImageData = bytesOf("og-1");
  first.faviconData = bytesOf("icon-1");
  first.attemptedVariantWidths = {ResponsiveWidth::tablet, ResponsiveWidth::sp};
  first.variants = {CaptureVariantImage{ResponsiveWidth::tablet, bytesOf("tablet-1"),
                                        CaptureFormat::png, 768, 5000, 1.0},
                    CaptureVariantImage{ResponsiveWidth::sp, bytesOf("sp-1"), CaptureFormat::png,
                                        390, 9000, 1.0}};
  const ItemMetadata afterFirst = store.ingest(kArticleURL, first);
  const std::string id = afterFirst.id;
  // A readable id: host without "www.", path, and the short suffix of the first UUID.
  EXPECT_EQ(id, "example.com-news-article-00000000");
  const fs::path folder = items / id;
  EXPECT_EQ(entryNames(library), (std::vector<std::string>{".kvn-lock.json", "items"}));
  EXPECT_EQ(entryNames(folder),
            (std::vector<std::string>{"capture-pc.png", "capture-sp.png", "capture-tablet.png",
                                      "favicon.ico", "metadata.json", "og.jpg", "text@1.txt"}));
  EXPECT_EQ(fileText(folder / "capture-pc.png"), "pc-1");
  EXPECT_EQ(fileText(folder / "capture-tablet.png"), "tablet-1");
  EXPECT_EQ(fileText(folder / "text@1.txt"), *first.bodyText);
  {
    const std::string text = fileText(folder / "metadata.json");
    // Sorted keys, indented, "/" not escaped.
    EXPECT_EQ(text, JSON::parse(text).dump(2));
    EXPECT_NE(text.find("\"url\": \"https://www.example.com/news/article\""), std::string::npos);
    const JSON record = JSON::parse(text);
    EXPECT_EQ(record.at("schemaVersion"), 1);
    EXPECT_EQ(record.at("id"), id);
    EXPECT_EQ(record.at("url"), kArticleURL);
    EXPECT_EQ(record.at("title"), "東京の記事");
    EXPECT_EQ(record.at("description"), "記事の説明");
    EXPECT_EQ(record.at("ogImage"), "og.jpg");
    EXPECT_EQ(record.at("favicon"), "favicon.ico");
    EXPECT_EQ(record.at("ogp").at("ogTitle"), "OGだけの題名");
    EXPECT_EQ(record.at("content").at("bodyText"), *first.bodyText);
    EXPECT_EQ(record.at("content").at("extractedBy"), "dom");
    EXPECT_TRUE(record.at("color").is_string());
    const JSON& summary = record.at("capture");
    EXPECT_EQ(summary.at("pcPath"), "capture-pc.png");
    EXPECT_TRUE(summary.at("thumbPath").is_null());
    EXPECT_EQ(summary.at("captureStatus"), "succeeded");
    EXPECT_EQ(summary.at("width"), 1280);
    EXPECT_EQ(summary.at("height"), 4000);
    EXPECT_EQ(summary.at("capturedAt"), storedDate(kStart));
    EXPECT_EQ(storedGenerations(record), (std::vector<std::string>{"capture-pc.png succeeded"}));
    const JSON& generation = record.at("captures").at(0);
    EXPECT_EQ(generation.at("variants").at("tablet").at("path"), "capture-tablet.png");
    EXPECT_EQ(generation.at("variants").at("sp").at("path"), "capture-sp.png");
    EXPECT_EQ(generation.at("variants").at("sp").at("width"), 390);
    EXPECT_EQ(generation.at("ogImageFile"), "og.jpg");
    EXPECT_EQ(generation.at("pageDescription"), "記事の説明");
    // The text lives in its file and in the item, not in the generation.
    EXPECT_TRUE(generation.at("content").is_null());
  }

  // --- A failed capture of the same page (the URL written differently) that still brought an
  // Open Graph image: generation 2 without an image; the summary reports the failure while
  // pointing at the last good image.
  CaptureAttempt failed = test::failedAttempt(dateAt(kStart + kDay));
  failed.ogImageData = bytesOf("og-2");
  store.ingest("https://WWW.example.com/news/article/", failed);
  EXPECT_EQ(entryNames(folder),
            (std::vector<std::string>{"capture-pc.png", "capture-sp.png", "capture-tablet.png",
                                      "favicon.ico", "metadata.json", "og.jpg", "og@2.jpg",
                                      "text@1.txt"}));
  {
    const JSON record = storedRecord(library, id);
    EXPECT_EQ(record.at("url"), kArticleURL);
    EXPECT_EQ(storedGenerations(record),
              (std::vector<std::string>{"capture-pc.png succeeded", "- failed"}));
    EXPECT_EQ(record.at("captures").at(1).at("failureReason"), "timeout");
    EXPECT_EQ(record.at("captures").at(1).at("ogImageFile"), "og@2.jpg");
    EXPECT_EQ(record.at("ogImage"), "og@2.jpg");
    EXPECT_EQ(record.at("capture").at("captureStatus"), "failed");
    EXPECT_EQ(record.at("capture").at("failureReason"), "timeout");
    EXPECT_EQ(record.at("capture").at("pcPath"), "capture-pc.png");
    EXPECT_EQ(record.at("capture").at("capturedAt"), storedDate(kStart + kDay));
    EXPECT_EQ(record.at("title"), "東京の記事");
    EXPECT_EQ(record.at("content").at("bodyText"), *first.bodyText);
  }

  // --- A second success. Number 2 is taken (og@2.jpg is named by the failed generation), so it
  // becomes generation 3; its favicon replaces favicon.ico, which goes after the save.
  CaptureAttempt second = test::succeededAttempt(dateAt(kStart + 2 * kDay), "pc-3");
  second.title = "東京の記事（更新）";
  second.bodyText = "更新された本文。Updated body about Osaka.";
  second.pageDescription = std::nullopt;
  second.ogImageData = bytesOf("og-3");
  second.faviconData = bytesOf("icon-3");
  second.attemptedVariantWidths = {ResponsiveWidth::tablet};
  second.variants = {CaptureVariantImage{ResponsiveWidth::tablet, bytesOf("tablet-3"),
                                         CaptureFormat::png, 768, 5200, 1.0}};
  store.ingest(kArticleURL, second);
  EXPECT_EQ(entryNames(folder),
            (std::vector<std::string>{"capture-pc.png", "capture-pc@3.png", "capture-sp.png",
                                      "capture-tablet.png", "capture-tablet@3.png", "favicon@3.ico",
                                      "metadata.json", "og.jpg", "og@2.jpg", "og@3.jpg",
                                      "text@1.txt", "text@3.txt"}));
  {
    const JSON record = storedRecord(library, id);
    EXPECT_EQ(storedGenerations(record),
              (std::vector<std::string>{"capture-pc.png succeeded", "- failed",
                                        "capture-pc@3.png succeeded"}));
    EXPECT_EQ(record.at("captures").at(2).at("variants").at("tablet").at("path"),
              "capture-tablet@3.png");
    EXPECT_TRUE(record.at("captures").at(2).at("variants").at("sp").is_null());
    EXPECT_EQ(record.at("title"), "東京の記事（更新）");
    EXPECT_EQ(record.at("favicon"), "favicon@3.ico");
    EXPECT_EQ(record.at("ogImage"), "og@3.jpg");
    EXPECT_EQ(record.at("capture").at("pcPath"), "capture-pc@3.png");
    EXPECT_EQ(record.at("capture").at("captureStatus"), "succeeded");
    EXPECT_TRUE(record.at("capture").at("failureReason").is_null());
    EXPECT_EQ(record.at("content").at("bodyText"), *second.bodyText);
    // An attempt without a description clears the item's.
    EXPECT_TRUE(record.at("description").is_null());
  }

  // Two more items for the library views: a URL put on the waiting list, and a page whose only
  // capture failed two years ago.
  const auto waiting = store.registerCaptureWaiting(kWaitingURL, dateAt(kStart + 3 * kDay));
  ASSERT_TRUE(waiting.created);
  const std::string oldID =
      store.ingest(kOldURL, test::failedAttempt(dateAt(kStart - 730 * kDay))).id;
  EXPECT_EQ(entryNames(items / waiting.item.id), (std::vector<std::string>{"metadata.json"}));
  EXPECT_EQ(storedRecord(library, waiting.item.id).at("captureWaitingAt"),
            storedDate(kStart + 3 * kDay));
  EXPECT_EQ(storedRecord(library, oldID).at("title"), kOldURL);

  // --- Load: every item, newest capture first, nothing skipped.
  const LibraryStore::LoadResult loaded = store.loadAllItems();
  EXPECT_EQ(idsOf(loaded.items), (std::vector<std::string>{waiting.item.id, id, oldID}));
  EXPECT_EQ(loaded.skippedCount, 0);
  EXPECT_FALSE(loaded.limitReached);

  // --- Search over title, URL, description and body text; Open Graph texts are not searched.
  struct SearchCase {
    const char* query;
    std::vector<std::string> expected;
  };
  const SearchCase searches[] = {
      {"osaka", {id}},
      {"更新", {id}},
      {"EXAMPLE.ORG", {waiting.item.id}},
      {"example", {waiting.item.id, id, oldID}},
      {" \n ", {waiting.item.id, id, oldID}},
      {"OGだけ", {}},
      {"会議", {}},  // only in the body text of the first capture, which is no longer the item's
  };
  for (const SearchCase& search : searches) {
    EXPECT_EQ(idsOf(LibrarySearch::filter(loaded.items, search.query)), search.expected)
        << "query \"" << search.query << "\"";
  }

  // --- The sidebar folders ten days after the first capture.
  const Date now = dateAt(kStart + 10 * kDay);
  const date::time_zone* utc = date::locate_zone("UTC");
  struct FolderCase {
    SmartFolder folder;
    std::vector<std::string> expected;
  };
  const FolderCase folders[] = {
      {SmartFolder::recent, {waiting.item.id, id}},
      {SmartFolder::all, {waiting.item.id, id, oldID}},
      {SmartFolder::frequent, {id}},
      {SmartFolder::captureWaiting, {waiting.item.id}},
      {SmartFolder::reminderSet, {}},
      {SmartFolder::stale, {oldID}},
      {SmartFolder::failed, {oldID}},
  };
  ASSERT_EQ(std::size(folders), SmartFolder::allCases.size());
  for (std::size_t index = 0; index < std::size(folders); ++index) {
    const SmartFolder folderCase = folders[index].folder;
    EXPECT_EQ(SmartFolder::allCases[index], folderCase);
    std::vector<std::string> members;
    for (const ItemMetadata& item : loaded.items) {
      if (folderCase.contains(item, now, utc)) members.push_back(item.id);
    }
    EXPECT_EQ(members, folders[index].expected) << folderCase.id();
  }

  // --- Delete the failed generation by its position: its Open Graph image goes with it.
  store.deleteGeneration(id, 1, dateAt(kStart + kDay));
  EXPECT_EQ(entryNames(folder),
            (std::vector<std::string>{"capture-pc.png", "capture-pc@3.png", "capture-sp.png",
                                      "capture-tablet.png", "capture-tablet@3.png", "favicon@3.ico",
                                      "metadata.json", "og.jpg", "og@3.jpg", "text@1.txt",
                                      "text@3.txt"}));
  {
    const JSON record = storedRecord(library, id);
    EXPECT_EQ(storedGenerations(record),
              (std::vector<std::string>{"capture-pc.png succeeded", "capture-pc@3.png succeeded"}));
    EXPECT_EQ(record.at("capture").at("pcPath"), "capture-pc@3.png");
    EXPECT_EQ(record.at("capture").at("capturedAt"), storedDate(kStart + 2 * kDay));
    EXPECT_EQ(record.at("ogImage"), "og@3.jpg");
  }

  // --- A scroll video of generation 3 at the PC width, then recorded again: the second file
  // takes a UUID name while the first still exists, and the first goes after the save.
  store.attachVideo(id, "capture-pc@3.png", bytesOf("mp4-a"), 1280, 900, 12.5, 30,
                    dateAt(kStart + 4 * kDay), CaptureWidths{});
  EXPECT_EQ(fileText(folder / "video-pc@3.mp4"), "mp4-a");
  {
    const JSON videos = storedRecord(library, id).at("captures").at(1).at("videos");
    ASSERT_EQ(videos.size(), 1u);
    EXPECT_EQ(videos.at(0).at("path"), "video-pc@3.mp4");
    EXPECT_EQ(videos.at(0).at("width"), 1280);
    EXPECT_EQ(videos.at(0).at("byteSize"), 5);
  }
  store.attachVideo(id, "capture-pc@3.png", bytesOf("mp4-bb"), 1280, 900, 8.0, 24,
                    dateAt(kStart + 5 * kDay), CaptureWidths{});
  std::string videoName;
  {
    const JSON videos = storedRecord(library, id).at("captures").at(1).at("videos");
    ASSERT_EQ(videos.size(), 1u);
    videoName = videos.at(0).at("path").get<std::string>();
    EXPECT_TRUE(std::regex_match(
        videoName, std::regex("video-pc-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-"
                              "[0-9A-F]{12}\\.mp4")))
        << videoName;
    EXPECT_EQ(videos.at(0).at("byteSize"), 6);
    EXPECT_EQ(fileText(folder / videoName), "mp4-bb");
    EXPECT_FALSE(fs::exists(folder / "video-pc@3.mp4"));
  }

  // --- Prune to one generation: the older success goes with all of its files; the item's
  // favicon is the item's, not the generation's, and stays.
  const std::vector<std::string> pruned =
      GenerationPrunePolicy::pathsToDelete(store.loadItem(id).captures, 1);
  ASSERT_EQ(pruned, (std::vector<std::string>{"capture-pc.png"}));
  for (const std::string& path : pruned) store.deleteGeneration(id, path);
  EXPECT_EQ(entryNames(folder),
            (std::vector<std::string>{"capture-pc@3.png", "capture-tablet@3.png", "favicon@3.ico",
                                      "metadata.json", "og@3.jpg", "text@3.txt", videoName}));
  {
    const JSON record = storedRecord(library, id);
    EXPECT_EQ(storedGenerations(record), (std::vector<std::string>{"capture-pc@3.png succeeded"}));
    EXPECT_EQ(record.at("capture").at("pcPath"), "capture-pc@3.png");
    EXPECT_EQ(record.at("favicon"), "favicon@3.ico");
    EXPECT_EQ(record.at("content").at("bodyText"), *second.bodyText);
  }
  // The last generation of an item is never deleted.
  store.deleteGeneration(id, "capture-pc@3.png");
  EXPECT_EQ(storedGenerations(storedRecord(library, id)),
            (std::vector<std::string>{"capture-pc@3.png succeeded"}));

  // --- Trash the item: the whole folder moves to the user's Trash, the rest stays.
  const auto folderBefore = test::folderContents(folder);
  EXPECT_EQ(store.deleteItem(id), LibraryStore::DeleteOutcome::movedToTrash);
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder)));
  EXPECT_EQ(test::folderContents(trash / "files" / id), folderBefore);
  EXPECT_TRUE(fs::exists(trash / "info" / (id + ".trashinfo")));
  EXPECT_EQ(idsOf(store.loadAllItems().items), (std::vector<std::string>{waiting.item.id, oldID}));

  // Nothing half-written anywhere; releasing the lock removes the lock file.
  EXPECT_EQ(temporaryFiles(library), std::vector<std::string>{});
  lock.releaseIfOwned(ownPID, MachineIdentity::hostName());
  EXPECT_EQ(entryNames(library), (std::vector<std::string>{"items"}));
}

}  // namespace
}  // namespace kvn
