/*
 * Checks saving a library folder as a bookmark in user defaults and resolving it later. Each test
 * starts from a fixture with an existing folder and a defaults file in a temporary directory,
 * usually saves a bookmark, changes the folder or the stored bytes, and then resolves. The outcome
 * is one of three: no bookmark, a resolved path with a flag telling whether the bookmark is stale,
 * or a failure with a reason. A failed resolve is expected to leave the stored entry in place.
 */
#include "KVNCore/Storage/LibraryBookmarkStore.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace kvn {
namespace {

namespace fs = std::filesystem;
using Result = LibraryBookmarkStore::ResolveResult;

class LibraryBookmarkStoreTest : public ::testing::Test {
 protected:
  // The folder has to exist before a test saves it, because saveBookmark refuses a missing path.
  LibraryBookmarkStoreTest() : defaults(temporary / "defaults.json") {
    fs::create_directories(library);
  }

  // Takes the message from the localization lookup instead of repeating a translation, so the
  // tests compare reasons in whatever language the lookup returns.
  static std::string resolutionFailurePrefix() {
    return KVNLocalization::text("ブックマークを解決できません: %@", {""});
  }

  // Must stay the first member: library and defaults build their paths from it, and members are
  // initialized in declaration order.
  test::TemporaryDirectory temporary;
  fs::path library = temporary / "Documents/Kavenna";
  UserDefaults defaults;
};

TEST_F(LibraryBookmarkStoreTest, WithoutAnEntryThereIsNothingToResolve) {
  EXPECT_FALSE(LibraryBookmarkStore::hasBookmark(defaults));
  EXPECT_EQ(LibraryBookmarkStore::resolveAndBeginAccess(defaults), Result::noBookmark());
  // A value of another type under the key is no bookmark either.
  defaults.setString(LibraryBookmarkStore::bookmarkKey, "/home/ann/Kavenna");
  EXPECT_FALSE(LibraryBookmarkStore::hasBookmark(defaults));
  EXPECT_EQ(LibraryBookmarkStore::resolveAndBeginAccess(defaults), Result::noBookmark());
}

TEST_F(LibraryBookmarkStoreTest, ASavedFolderResolvesAfterARestart) {
  ASSERT_TRUE(LibraryBookmarkStore::saveBookmark(library, defaults));
  // The key is spelled out here rather than taken from bookmarkKey, so changing the constant,
  // which would orphan entries already stored, fails this test.
  EXPECT_TRUE(defaults.data("KVNLibraryBookmark").has_value());

  // A second object on the same file stands in for a restart. The first one is still alive, so the
  // save must have reached the disk by itself.
  UserDefaults reopened(temporary / "defaults.json");
  EXPECT_TRUE(LibraryBookmarkStore::hasBookmark(reopened));
  EXPECT_EQ(LibraryBookmarkStore::resolveAndBeginAccess(reopened), Result::resolved(library, false));

  LibraryBookmarkStore::clearBookmark(defaults);
  EXPECT_FALSE(LibraryBookmarkStore::hasBookmark(defaults));
}

TEST_F(LibraryBookmarkStoreTest, OnlyAnExistingFolderIsSaved) {
  ASSERT_TRUE(LibraryBookmarkStore::saveBookmark(library, defaults));
  // Kept to show that a refused save leaves the earlier bookmark untouched.
  const auto before = defaults.data(LibraryBookmarkStore::bookmarkKey);
  std::ofstream(temporary / "file");
  EXPECT_FALSE(LibraryBookmarkStore::saveBookmark(temporary / "file", defaults));
  EXPECT_FALSE(LibraryBookmarkStore::saveBookmark(temporary / "missing", defaults));
  EXPECT_EQ(defaults.data(LibraryBookmarkStore::bookmarkKey), before);
}

// An entry that is present but unreadable must be reported as failed, not as noBookmark, and it
// stays stored.
TEST_F(LibraryBookmarkStoreTest, BytesThatAreNoBookmarkFail) {
  const UserDefaults::Bytes cases[] = {
      {},
      {'x', 'y', 'z'},
      UserDefaults::Bytes(64, 0xFF),
      // The right mark with a relative path.
      {'K', 'V', 'N', 'B', 'M', 'K', '0', '1', 0, 0, 0, 0, 0, 0, 0, 0,
       0, 0, 0, 0, 0, 0, 0, 0, 'r', 'e', 'l'},
  };
  for (const auto& bytes : cases) {
    defaults.setData(LibraryBookmarkStore::bookmarkKey, bytes);
    const Result result = LibraryBookmarkStore::resolveAndBeginAccess(defaults);
    EXPECT_EQ(result.resultCase, Result::Case::failed) << bytes.size() << " bytes";
    EXPECT_TRUE(result.reason.starts_with(resolutionFailurePrefix())) << result.reason;
    // Something must follow the common prefix, so a failure cannot arrive without its specific
    // reason.
    EXPECT_GT(result.reason.size(), resolutionFailurePrefix().size());
    EXPECT_TRUE(LibraryBookmarkStore::hasBookmark(defaults));
  }
}

// The saved path no longer exists, so the folder must be recognized by something other than its
// path. The true flag marks the bookmark as stale.
TEST_F(LibraryBookmarkStoreTest, ARenamedFolderIsFoundUnderItsNewNameAndIsStale) {
  ASSERT_TRUE(LibraryBookmarkStore::saveBookmark(library, defaults));
  const fs::path renamed = temporary / "Documents/Kavenna Library";
  fs::rename(library, renamed);
  EXPECT_EQ(LibraryBookmarkStore::resolveAndBeginAccess(defaults), Result::resolved(renamed, true));
}

// The original folder still exists under moved-away, yet the remembered path wins when a folder is
// there. The stale flag is what tells the caller that it is a different folder.
TEST_F(LibraryBookmarkStoreTest, AnotherFolderAtTheRememberedPathIsStale) {
  ASSERT_TRUE(LibraryBookmarkStore::saveBookmark(library, defaults));
  fs::rename(library, temporary / "moved-away");
  fs::create_directories(library);
  EXPECT_EQ(LibraryBookmarkStore::resolveAndBeginAccess(defaults), Result::resolved(library, true));
}

TEST_F(LibraryBookmarkStoreTest, ADeletedFolderFailsAndTheEntryStays) {
  ASSERT_TRUE(LibraryBookmarkStore::saveBookmark(library, defaults));
  fs::remove_all(library);
  const Result result = LibraryBookmarkStore::resolveAndBeginAccess(defaults);
  EXPECT_EQ(result.resultCase, Result::Case::failed);
  EXPECT_TRUE(result.reason.starts_with(resolutionFailurePrefix())) << result.reason;
  EXPECT_TRUE(LibraryBookmarkStore::hasBookmark(defaults));

  // A file in the folder's place is no folder either.
  std::ofstream(library.string());
  EXPECT_EQ(LibraryBookmarkStore::resolveAndBeginAccess(defaults).resultCase, Result::Case::failed);
}

TEST_F(LibraryBookmarkStoreTest, AFolderWithoutAccessFailsWithTheAccessText) {
  if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not bind the superuser";
  ASSERT_TRUE(LibraryBookmarkStore::saveBookmark(library, defaults));
  ::chmod(library.c_str(), 0);
  // The result is kept and the permissions are restored before anything is checked, so the folder
  // is accessible again whatever the outcome.
  const Result result = LibraryBookmarkStore::resolveAndBeginAccess(defaults);
  ::chmod(library.c_str(), 0755);
  EXPECT_EQ(result, Result::failed(KVNLocalization::text(
                        "選ばれたフォルダへのアクセス権を取得できません（移動・改名・削除の可能性）")));
}

}  // namespace
}  // namespace kvn
