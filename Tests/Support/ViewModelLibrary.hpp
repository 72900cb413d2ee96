#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glib.h>

#include "KVNCore/Library/LibraryStore.hpp"
#include "KVNCore/Records/ItemMetadata.hpp"
#include "KVNPlatform/Base/Date.hpp"
#include "KVNPlatform/Defaults/UserDefaults.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/Services/AppSettings.hpp"
#include "Support/HeldListingFileManager.hpp"
#include "Support/LibraryItemFixtures.hpp"
#include "Support/MainLoop.hpp"
#include "Support/TemporaryDirectory.hpp"

// A library in a temporary folder, filled through the store's own ingest, with the settings
// store that names it as the library location, and the library view model opened on it.
namespace kvn::test {

class ViewModelLibrary {
 public:
  // One item to put into the library.
  struct Item {
    std::string url;
    // The capture time of its (last) generation.
    Date capturedAt = dateAt(1'700'000'000);
    // Succeeded generations before the last one, captured a day apart before it.
    int earlierCaptures = 0;
    // The last generation failed.
    bool failed = false;
    std::string title = "Article";
    std::string bodyText = "Body of the article";
    std::vector<ItemTag> tags = {};
    std::optional<Date> captureWaitingAt = std::nullopt;
    std::optional<ScheduleInfo> schedule = std::nullopt;
    // The PNG file of every succeeded generation, with its pixel size; empty stores a few bytes
    // that are no image.
    std::vector<std::uint8_t> image = {};
    std::int64_t imageWidth = 1280;
    std::int64_t imageHeight = 4000;
  };

  // The clock the view model reads: 2023-11-14 22:13:20 UTC unless a test moves it.
  Date now = dateAt(1'700'000'000);

  // The timer the view model's delayed steps go through; empty: the real one.
  LibraryViewModel::Timer timer;

  // Whether the view model takes the library at start-up (its folder, its lock, the start-up
  // maintenance); off, the library stays exactly as the test wrote it.
  bool takesLibrary = false;

  // The file manager the view model works with; null: the standard one. It must outlive the
  // view model.
  FileManager* viewModelFiles = nullptr;

  // `files` is the file manager of the library's own store, with which the items are written;
  // the view model uses the standard one.
  explicit ViewModelLibrary(FileManager& files = FileManager::standard())
      : defaults_(folder_ / "defaults.json"), store_(folder_ / "MyLibrary.library", files) {
    AppSettings::setLibraryLocationPath(store_.libraryURL(), defaults_);
  }

  const std::filesystem::path& libraryURL() const { return store_.libraryURL(); }
  const LibraryStore& store() const { return store_; }
  UserDefaults& defaults() { return defaults_; }

  // Ingests the item's generations and saves its tags, waiting mark and schedule; the record as
  // saved.
  ItemMetadata add(const Item& item) {
    for (int earlier = item.earlierCaptures; earlier > 0; --earlier) {
      const Date at = item.capturedAt - std::chrono::days(earlier);
      known_.assign(1, store_.ingest(item.url, attempt(item, at), std::nullopt, nullptr));
    }
    ItemMetadata saved = store_.ingest(
        item.url, item.failed ? failedAttempt(item.capturedAt) : attempt(item, item.capturedAt),
        std::nullopt, nullptr);
    if (!item.tags.empty() || item.captureWaitingAt || item.schedule) {
      saved.tags = item.tags;
      saved.captureWaitingAt = item.captureWaitingAt;
      saved.schedule = item.schedule;
      store_.saveItem(saved);
    }
    return saved;
  }

  // Writes `text` as the record of an item folder `id`, bypassing the store.
  void writeRecord(const std::string& id, const std::string& text) {
    const std::filesystem::path folder = store_.itemsURL() / id;
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "metadata.json", std::ios::binary) << text;
  }

  // Makes the view model's loads wait at the listing of the items folder until the returned
  // file manager is released; the items folder is made first, as a library made before has
  // one. The file manager must outlive the view model and be released before it goes.
  std::unique_ptr<HeldListingFileManager> holdLoads() {
    std::filesystem::create_directories(store_.itemsURL());
    auto held = std::make_unique<HeldListingFileManager>(store_.itemsURL());
    viewModelFiles = held.get();
    return held;
  }

  // The view model on this library with the test's clock, its first load started.
  std::unique_ptr<LibraryViewModel> start(const date::time_zone* calendar = nullptr) {
    return std::make_unique<LibraryViewModel>(LibraryViewModel::Services{
        .defaults = defaults_,
        .clock = [this] { return now; },
        .calendar = calendar,
        .fileManager = viewModelFiles,
        .timer = timer,
        .takesLibraryAtStartup = takesLibrary});
  }

  // The view model on this library with the test's clock, after its first load.
  std::unique_ptr<LibraryViewModel> open(const date::time_zone* calendar = nullptr) {
    std::unique_ptr<LibraryViewModel> model = start(calendar);
    waitUntil([&] { return model->hasLoaded() && !model->isReloading(); },
              std::chrono::seconds(10));
    return model;
  }

  // Waits until every edit asked of the view model has reported and the library is loaded.
  static void waitForEdits(LibraryViewModel& model) {
    waitUntil([&] { return !model.isEditingLibrary() && !model.isReloading(); },
              std::chrono::seconds(20));
  }

  // Reloads and waits until the result is published.
  static void reloadAndWait(LibraryViewModel& model) {
    model.reload();
    waitUntil([&] { return !model.isReloading(); }, std::chrono::seconds(10));
  }

 private:
  static CaptureAttempt attempt(const Item& item, Date at) {
    CaptureAttempt attempt = succeededAttempt(at);
    attempt.title = item.title;
    attempt.bodyText = item.bodyText;
    if (!item.image.empty()) {
      attempt.imageData = item.image;
      attempt.pixelWidth = item.imageWidth;
      attempt.pixelHeight = item.imageHeight;
    }
    return attempt;
  }

  TemporaryDirectory folder_;
  UserDefaults defaults_;
  LibraryStore store_;
  std::vector<ItemMetadata> known_;
};

}  // namespace kvn::test
