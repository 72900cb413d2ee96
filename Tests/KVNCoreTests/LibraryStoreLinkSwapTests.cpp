#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "KVNCore/Library/LibraryStore.hpp"
#include "KVNPlatform/Files/BoundedFileReader.hpp"
#include "KVNPlatform/Files/RootFolder.hpp"
#include "Support/CrashSimulatingFileManager.hpp"
#include "Support/FileText.hpp"
#include "Support/LibraryItemFixtures.hpp"
#include "Support/TemporaryDirectory.hpp"

// A folder inside the library swapped for a symbolic link between the store's check of it and
// its use must not redirect anything out of the library: the operation fails and the folder the
// link points at is left exactly as it was.

namespace kvn {
namespace {

namespace fs = std::filesystem;
using test::bytesOf;
using test::dateAt;

constexpr std::string_view kURL = "https://example.com/news/article";

// The standard file manager that, right before the first call of the chosen kind, moves a folder
// of the library away and puts a link to a folder outside the library in its place.
class LinkSwappingFileManager : public FileManager {
 public:
  enum class Moment { firstWrite, firstExclusiveMove };

  LinkSwappingFileManager(fs::path folder, fs::path target, Moment moment)
      : folder_(std::move(folder)), target_(std::move(target)), moment_(moment) {}

  bool swapped() const { return swapped_; }

  void writeFileAt(const RootFolder& root, const fs::path& path, std::span<const std::byte> bytes,
                   fs::perms permissions = defaultFilePermissions) override {
    if (moment_ == Moment::firstWrite) swapOnce();
    FileManager::writeFileAt(root, path, bytes, permissions);
  }
  void moveExclusiveAt(const RootFolder& root, const fs::path& from,
                       const fs::path& to) override {
    if (moment_ == Moment::firstExclusiveMove) swapOnce();
    FileManager::moveExclusiveAt(root, from, to);
  }

 private:
  void swapOnce() {
    if (swapped_) return;
    swapped_ = true;
    fs::rename(folder_, folder_.parent_path() / "swapped-away");
    fs::create_directory_symlink(target_, folder_);
  }

  fs::path folder_;
  fs::path target_;
  Moment moment_;
  bool swapped_ = false;
};

std::string onlyItemID(const LibraryStore& store) { return store.loadAllItems().items.at(0).id; }

TEST(LibraryStoreLinkSwap, AFolderSwappedForALinkAfterTheCheckRedirectsNothing) {
  using Moment = LinkSwappingFileManager::Moment;
  struct Case {
    const char* name;
    // The folder swapped, relative to the library; "<id>" stands for the item's id.
    bool swapsItemsFolder;
    Moment moment;
    std::function<void(LibraryStore&, const std::string& id)> change;
  };
  const Case cases[] = {
      {"ingest into an existing item", false, Moment::firstWrite,
       [](LibraryStore& store, const std::string&) {
         store.ingest(kURL, test::succeededAttempt(dateAt(1'700'000'100), "second"));
       }},
      {"ingest of a new item", true, Moment::firstWrite,
       [](LibraryStore& store, const std::string&) {
         store.ingest("https://example.org/new",
                      test::succeededAttempt(dateAt(1'700'000'100), "new"));
       }},
      {"save of an edited item", false, Moment::firstWrite,
       [](LibraryStore& store, const std::string& id) {
         ItemMetadata item = store.loadItem(id);
         item.title = "Edited";
         store.saveItem(item);
       }},
      {"video attached", false, Moment::firstWrite,
       [](LibraryStore& store, const std::string& id) {
         store.attachVideo(id, "capture-pc.png", bytesOf("video"), 1000, 900, 5.0, 30,
                           dateAt(1'700'000'050), {});
       }},
      {"permanent deletion", true, Moment::firstExclusiveMove,
       [](LibraryStore& store, const std::string& id) { store.deleteItemPermanently(id); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TemporaryDirectory library;
    test::TemporaryDirectory outside;
    LibraryStore plain(library.path());
    plain.ingest(kURL, test::succeededAttempt(dateAt(1'700'000'000), "first"));
    const std::string id = onlyItemID(plain);
    // The link leads to a copy of what it replaces, so that a write through it would succeed.
    const fs::path swapped = c.swapsItemsFolder ? library / "items" : library / "items" / id;
    fs::copy(swapped, outside.path(), fs::copy_options::recursive);
    const auto outsideBefore = test::CrashSimulatingFileManager::readTree(outside.path());

    LinkSwappingFileManager swapping(swapped, outside.path(), c.moment);
    LibraryStore store(library.path(), swapping);
    EXPECT_ANY_THROW(c.change(store, id));
    EXPECT_TRUE(swapping.swapped());
    EXPECT_EQ(test::CrashSimulatingFileManager::readTree(outside.path()), outsideBefore);
  }
}

TEST(RootFolder, PathsBeneathTheFolderFollowNoLinkWithOrWithoutOpenat2) {
  test::TemporaryDirectory root;
  test::TemporaryDirectory outside;
  fs::create_directories(root / "real/inner");
  test::writeText(root / "real/inner/file.txt", "inside");
  test::writeText(outside / "file.txt", "outside");
  fs::create_directory_symlink(outside.path(), root / "link");
  fs::create_directory_symlink(root / "real", root / "inner-link");
  fs::create_symlink(root / "real/inner/file.txt", root / "real/file-link.txt");

  struct Case {
    const char* path;
    int error;  // 0: readable
  };
  const Case cases[] = {
      {"real/inner/file.txt", 0},
      {"link/file.txt", ELOOP},          // a link leading out of the folder
      {"inner-link/inner/file.txt", ELOOP},  // even a link that stays inside
      {"real/file-link.txt", ELOOP},     // the last component
      {"../file.txt", EXDEV},
      {"real/../real/inner/file.txt", EXDEV},
      {"/etc/hostname", EXDEV},
      {"real/missing.txt", ENOENT},
  };
  for (const bool walk : {false, true}) {
    RootFolder::setComponentWalkForcedForTesting(walk);
    const RootFolder folder = RootFolder::open(root.path());
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.path) + (walk ? " by component walk" : " by openat2"));
      try {
        const auto bytes = BoundedFileReader::read(folder, c.path, 100);
        EXPECT_EQ(c.error, 0);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "inside");
      } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), c.error) << error.what();
      }
      // Writing goes the same way, and nothing outside changes.
      try {
        FileManager::standard().writeFileAt(folder, c.path, std::as_bytes(std::span("new", 3)));
        EXPECT_EQ(c.error == ENOENT ? 0 : c.error, 0);
      } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), c.error) << error.what();
      }
      EXPECT_EQ(test::fileText(outside / "file.txt"), "outside");
    }
    test::writeText(root / "real/inner/file.txt", "inside");
    fs::remove(root / "real/missing.txt");
  }
  RootFolder::setComponentWalkForcedForTesting(false);
}

}  // namespace
}  // namespace kvn
