#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "KavennaApp/Library/CardImagePaths.hpp"
#include "KavennaApp/Library/CardImageResolver.hpp"
#include "KavennaApp/Library/LibrarySnapshot.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "Support/ViewModelLibrary.hpp"

namespace kvn {
namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << "image";
}

// The names a record gives its card, the files its folder holds, and what the card shows: the
// picture and favicon as the store's paths (a file name in the item's folder), and the picture
// worked out without the disk for a record nothing was resolved for.
struct CardCase {
  const char* name;
  std::optional<std::string> thumbPath;
  std::optional<std::string> pcPath;
  std::optional<std::string> favicon;
  std::vector<std::string> files;
  std::optional<std::string> picture;
  std::optional<std::string> faviconFile;
  std::optional<std::string> pictureWithoutDisk;
};

// Names the store accepts, so that every case also loads through the view model.
const CardCase kStoredCases[] = {
    {.name = "the thumbnail is on disk",
     .thumbPath = "thumb-card.png", .pcPath = "capture.png", .favicon = "favicon.png",
     .files = {"thumb-card.png", "capture.png"},
     .picture = "thumb-card.png", .faviconFile = "favicon.png",
     .pictureWithoutDisk = "thumb-card.png"},
    {.name = "the named thumbnail is missing",
     .thumbPath = "thumb-card.png", .pcPath = "capture.png",
     .files = {"capture.png"},
     .picture = "capture.png",
     .pictureWithoutDisk = "thumb-card.png"},
    {.name = "a thumbnail on disk that the record does not name",
     .pcPath = "capture.png",
     .files = {"thumb-card.png", "capture.png"},
     .picture = "capture.png",
     .pictureWithoutDisk = "capture.png"},
    {.name = "the PC image is not checked on disk",
     .pcPath = "capture.png", .favicon = "favicon.png",
     .picture = "capture.png", .faviconFile = "favicon.png",
     .pictureWithoutDisk = "capture.png"},
    {.name = "no image named",
     .files = {"thumb-card.png"}},
};

// Names the store refuses; no record with them loads, but a record handed over may hold them.
const CardCase kRefusedCases[] = {
    {.name = "a refused thumbnail name hides the PC image too",
     .thumbPath = "metadata.json", .pcPath = "capture.png",
     .files = {"capture.png"}},
    {.name = "a refused PC image name",
     .pcPath = "../other/capture.png", .favicon = ".tmp-favicon.png"},
    {.name = "a refused favicon name beside a shown thumbnail",
     .thumbPath = "thumb-card.png", .favicon = "metadata.json",
     .files = {"thumb-card.png"},
     .picture = "thumb-card.png",
     .pictureWithoutDisk = "thumb-card.png"},
};

ItemMetadata recordOf(const std::string& id, const CardCase& c) {
  ItemMetadata item{.id = id, .url = "https://a.example/" + id, .title = c.name};
  item.capture.thumbPath = c.thumbPath;
  item.capture.pcPath = c.pcPath;
  item.favicon = c.favicon;
  return item;
}

std::optional<fs::path> inFolder(const LibraryStore& store, const std::string& id,
                                 const std::optional<std::string>& file) {
  if (!file) return std::nullopt;
  return store.itemsURL() / id / *file;
}

CardImagePaths expectedFor(const LibraryStore& store, const std::string& id, const CardCase& c) {
  return CardImagePaths{.picture = inFolder(store, id, c.picture),
                        .favicon = inFolder(store, id, c.faviconFile)};
}

TEST(CardImagePaths, ResolvingGivesTheStoresFilesAndTheThumbnailOnlyWhenItExists) {
  test::ViewModelLibrary library;
  const LibraryStore& store = library.store();
  std::vector<CardCase> cases(std::begin(kStoredCases), std::end(kStoredCases));
  cases.insert(cases.end(), std::begin(kRefusedCases), std::end(kRefusedCases));
  int number = 0;
  for (const CardCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "item-" + std::to_string(++number);
    for (const std::string& file : c.files) writeFile(store.itemsURL() / id / file);
    const ItemMetadata item = recordOf(id, c);

    const CardImagePaths resolved = CardImagePaths::resolve(store, item);
    EXPECT_EQ(resolved, expectedFor(store, id, c));
    EXPECT_EQ(CardImageResolver(store).resolve(item), resolved);
    // Without an earlier answer the names alone decide.
    const CardImagePaths withoutDisk =
        CardImagePaths::carriedOver(store.itemsURL(), item, nullptr, nullptr);
    EXPECT_EQ(withoutDisk.picture, inFolder(store, id, c.pictureWithoutDisk));
    EXPECT_EQ(withoutDisk.favicon, resolved.favicon);
  }
}

// Links are followed as the store follows them: a thumbnail linked out of its item folder is
// refused (and with it the picture), one linked inside it is shown, a dangling one counts as
// missing, and nothing of an item folder that is a link is shown. Items in a library whose items
// folder is a link are answered as the store answers them.
TEST(CardImagePaths, LinksAreFollowedAsTheStoreFollowsThem) {
  test::ViewModelLibrary library;
  const LibraryStore& store = library.store();
  const fs::path outside = store.libraryURL().parent_path() / "outside";
  writeFile(outside / "thumb-card.png");
  const fs::path items = store.itemsURL();
  const auto folderWith = [&](const std::string& id, const fs::path& thumbnailTarget) {
    writeFile(items / id / "capture.png");
    fs::create_symlink(thumbnailTarget, items / id / "thumb-card.png");
  };
  folderWith("out", outside / "thumb-card.png");
  folderWith("in", items / "in" / "capture.png");
  folderWith("dangling", items / "dangling" / "gone.png");
  fs::create_symlink(outside, items / "linked-folder");

  const CardCase linked{.name = "linked", .thumbPath = "thumb-card.png", .pcPath = "capture.png",
                        .favicon = "favicon.png"};
  struct LinkCase {
    const char* id;
    CardImagePaths expected;
  };
  const LinkCase cases[] = {
      {"out", {.favicon = items / "out" / "favicon.png"}},
      {"in", {.picture = items / "in" / "thumb-card.png", .favicon = items / "in" / "favicon.png"}},
      {"dangling",
       {.picture = items / "dangling" / "capture.png",
        .favicon = items / "dangling" / "favicon.png"}},
      {"linked-folder", {}},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.id);
    const ItemMetadata item = recordOf(c.id, linked);
    EXPECT_EQ(CardImagePaths::resolve(store, item), c.expected);
    EXPECT_EQ(CardImageResolver(store).resolve(item), c.expected);
  }

  const fs::path realItems = store.libraryURL().parent_path() / "real-items";
  fs::rename(items, realItems);
  fs::create_symlink(realItems, items);
  const ItemMetadata item = recordOf("in", linked);
  EXPECT_EQ(CardImageResolver(store).resolve(item), CardImagePaths{});
  EXPECT_EQ(CardImagePaths::resolve(store, item), CardImagePaths{});
}

// A record whose names changed is worked out from its names; an unchanged name keeps the answer
// resolved for the record before it, also where the disk has changed since.
TEST(CardImagePaths, CarryingOverKeepsTheAnswersOfUnchangedNames) {
  const fs::path items = "/library/items";
  ItemMetadata before{.id = "a", .url = "https://a.example/"};
  before.capture.thumbPath = "thumb-card.png";
  before.capture.pcPath = "capture-1.png";
  before.favicon = "favicon.png";
  // The thumbnail was missing when this was resolved.
  const CardImagePaths known{.picture = items / "a" / "capture-1.png",
                             .favicon = items / "a" / "favicon.png"};

  ItemMetadata tagged = before;
  tagged.tags.push_back(ItemTag{.name = "t", .origin = TagOrigin::manual});
  EXPECT_EQ(CardImagePaths::carriedOver(items, tagged, &before, &known), known);

  ItemMetadata recaptured = before;
  recaptured.capture.thumbPath.reset();
  recaptured.capture.pcPath = "capture-2.png";
  EXPECT_EQ(CardImagePaths::carriedOver(items, recaptured, &before, &known),
            (CardImagePaths{.picture = items / "a" / "capture-2.png", .favicon = known.favicon}));

  ItemMetadata newFavicon = before;
  newFavicon.favicon = "favicon-2.png";
  EXPECT_EQ(CardImagePaths::carriedOver(items, newFavicon, &before, &known),
            (CardImagePaths{.picture = known.picture, .favicon = items / "a" / "favicon-2.png"}));

  // What was resolved for another item says nothing about this one.
  ItemMetadata other = before;
  other.id = "b";
  EXPECT_EQ(CardImagePaths::carriedOver(items, other, &before, &known),
            (CardImagePaths{.picture = items / "b" / "thumb-card.png",
                            .favicon = items / "b" / "favicon.png"}));
}

// Counts the file-system queries made on the thread that made it.
class MainThreadQueryCounter : public FileManager {
 public:
  std::atomic<int> mainThreadQueries{0};

  FileKind kindOfEntry(const fs::path& path) override {
    count();
    return FileManager::kindOfEntry(path);
  }
  bool fileExists(const fs::path& path) override {
    count();
    return FileManager::fileExists(path);
  }
  FileKind kindOfEntryAt(const RootFolder& root, const fs::path& relative) override {
    count();
    return FileManager::kindOfEntryAt(root, relative);
  }

 private:
  void count() {
    if (std::this_thread::get_id() == mainThread_) ++mainThreadQueries;
  }
  const std::thread::id mainThread_ = std::this_thread::get_id();
};

// Each stored case, saved as an item of a library, with its files.
struct CaseLibrary {
  MainThreadQueryCounter files;
  test::ViewModelLibrary library;
  std::vector<std::string> ids;

  CaseLibrary() {
    for (const CardCase& c : kStoredCases) {
      ItemMetadata item = library.add({.url = "https://a.example/" + std::to_string(ids.size())});
      item.capture.thumbPath = c.thumbPath;
      item.capture.pcPath = c.pcPath;
      item.favicon = c.favicon;
      library.store().saveItem(item);
      const fs::path folder = library.store().itemsURL() / item.id;
      fs::remove(folder / "thumb-card.png");
      for (const std::string& file : c.files) writeFile(folder / file);
      ids.push_back(item.id);
    }
  }

  std::unique_ptr<LibraryViewModel> open() {
    auto model = std::make_unique<LibraryViewModel>(LibraryViewModel::Services{
        .defaults = library.defaults(),
        .clock = [this] { return library.now; },
        .fileManager = &files,
        .takesLibraryAtStartup = false});
    test::waitUntil([&] { return model->hasLoaded() && !model->isReloading(); },
                    std::chrono::seconds(10));
    return model;
  }

  static const ItemMetadata& loaded(const LibraryViewModel& model, const std::string& id) {
    for (const LibraryItem& item : *model.items()) {
      if (item->id == id) return *item;
    }
    throw std::out_of_range(id);
  }
};

TEST(LibraryViewModelCardImages, TheLoadedLibraryCarriesEachCardsFiles) {
  CaseLibrary cases;
  const auto model = cases.open();
  ASSERT_EQ(model->items()->size(), std::size(kStoredCases));
  for (std::size_t i = 0; i < std::size(kStoredCases); ++i) {
    const CardCase& c = kStoredCases[i];
    SCOPED_TRACE(c.name);
    const ItemMetadata& item = CaseLibrary::loaded(*model, cases.ids[i]);
    const CardImagePaths expected = expectedFor(cases.library.store(), item.id, c);
    EXPECT_EQ(model->cardImages(item), expected);
    EXPECT_EQ(model->captureImageURL(item), expected.picture);
  }
}

// The lookup answers what the load found: a thumbnail removed afterwards is still named, and no
// query reaches the disk from the main thread. The next load, and a record an edit read back on
// the worker, see the removal.
TEST(LibraryViewModelCardImages, LookingUpACardsFilesReadsNoDisk) {
  CaseLibrary cases;
  const auto model = cases.open();
  const std::string id = cases.ids[0];
  const fs::path folder = cases.library.store().itemsURL() / id;
  ASSERT_EQ(model->captureImageURL(CaseLibrary::loaded(*model, id)), folder / "thumb-card.png");
  fs::remove(folder / "thumb-card.png");

  cases.files.mainThreadQueries = 0;
  for (const LibraryItem& item : *model->displayedItems()) model->cardImages(*item);
  EXPECT_EQ(model->captureImageURL(CaseLibrary::loaded(*model, id)), folder / "thumb-card.png");
  // A copy that is not the loaded record is answered from the loaded one.
  const ItemMetadata copy = CaseLibrary::loaded(*model, id);
  EXPECT_EQ(model->captureImageURL(copy), folder / "thumb-card.png");
  EXPECT_EQ(cases.files.mainThreadQueries, 0);

  model->addManualTag(id, "edited");
  test::ViewModelLibrary::waitForEdits(*model);
  const ItemMetadata& edited = CaseLibrary::loaded(*model, id);
  ASSERT_EQ(edited.tags.size(), 1u);
  EXPECT_EQ(model->captureImageURL(edited), folder / "capture.png");

  writeFile(folder / "thumb-card.png");
  test::ViewModelLibrary::reloadAndWait(*model);
  EXPECT_EQ(model->captureImageURL(CaseLibrary::loaded(*model, id)), folder / "thumb-card.png");
}

// A record read on the main thread (a dismissed wait) keeps the files resolved on the load.
TEST(LibraryViewModelCardImages, ARecordReadOnTheMainThreadKeepsItsCardsFiles) {
  CaseLibrary cases;
  const std::string id = cases.ids[1];
  ItemMetadata waiting = cases.library.store().loadItem(id);
  waiting.captureWaitingAt = cases.library.now;
  cases.library.store().saveItem(waiting);
  const auto model = cases.open();
  const fs::path folder = cases.library.store().itemsURL() / id;
  // The named thumbnail is missing: the load found the PC image.
  ASSERT_EQ(model->captureImageURL(CaseLibrary::loaded(*model, id)), folder / "capture.png");

  model->setSelectedItemID(id);
  model->dismissSelectedCaptureWaiting();
  const ItemMetadata& dismissed = CaseLibrary::loaded(*model, id);
  ASSERT_FALSE(dismissed.isCaptureWaiting());
  EXPECT_EQ(model->captureImageURL(dismissed), folder / "capture.png");
}

TEST(LibrarySnapshot, ReplacingAnItemPutsItsCardFilesInPlace) {
  test::ViewModelLibrary library;
  std::vector<ItemMetadata> items;
  for (int i = 0; i < 3; ++i) {
    items.push_back(recordOf("item-" + std::to_string(i), kStoredCases[3]));
  }
  const auto snapshot = LibrarySnapshot::prepare(items, 2, &library.store());
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(snapshot->facts(i).cardImages, expectedFor(library.store(), items[i].id,
                                                          kStoredCases[3]));
  }
  const CardImagePaths replaced{.picture = "/elsewhere/capture.png"};
  const auto next = snapshot->replacing(1, items[1], replaced);
  EXPECT_EQ(next->facts(1).cardImages, replaced);
  EXPECT_EQ(next->facts(0).cardImages, snapshot->facts(0).cardImages);
  EXPECT_EQ(next->facts(1).host, snapshot->facts(1).host);
  // Without a store, no card shows a file.
  EXPECT_EQ(LibrarySnapshot::prepare(items)->facts(0).cardImages, CardImagePaths{});
}

}  // namespace
}  // namespace kvn
