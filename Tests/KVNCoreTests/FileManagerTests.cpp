/*
 * Exercises the file operations on real temporary folders, with the expected results read back
 * mostly through the standard library instead of the code under test. Symbolic links run through
 * nearly the whole file: an operation must act on the link itself or refuse it, and leave its
 * target alone. Subclasses override single steps to return an error, which forces the fallback
 * roads or a failure at a chosen point. The last part follows an entry into the Trash, where the
 * info file and the moved entry must agree even when a step fails.
 */
#include "KVNPlatform/Files/FileManager.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include "KVNPlatform/Files/TrashFolder.hpp"
#include "Support/FaultInjectingFileManager.hpp"
#include "Support/FreshProcess.hpp"
#include "Support/FileText.hpp"
#include "Support/LogRecorder.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace kvn {
namespace {

namespace fs = std::filesystem;
using test::writeText;
const auto readText = test::fileText;



// Turns a thrown std::system_error into its error number so that a failure can be compared with an
// errno constant. 0 means that the action returned normally; exceptions of other types pass
// through and fail the test.
int errnoOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::system_error& error) {
    return error.code().value();
  }
  return 0;
}

// A file system that refuses the no-replace flag, as some network and FUSE file systems do, so
// that the link-and-unlink road of the exclusive move runs.
class RenameFlagRefusingFileManager : public FileManager {
 protected:
  // The error number is the return value itself; errno is not set.
  int renameWithoutReplacing(const fs::path&, const fs::path&) override { return EINVAL; }
};

TEST(FileManager, KindOfEntryNeverFollowsALink) {
  test::TemporaryDirectory folder;
  writeText(folder / "file", "x");
  fs::create_directory(folder / "folder");
  fs::create_symlink(folder / "folder", folder / "link-to-folder");
  fs::create_symlink(folder / "gone", folder / "dangling");
  // A pipe stands for the kinds that are neither file, folder nor link.
  ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);

  struct Case {
    const char* name;
    FileKind expected;
  };
  const Case cases[] = {
      {"file", FileKind::regularFile},     {"folder", FileKind::directory},
      {"link-to-folder", FileKind::symbolicLink}, {"dangling", FileKind::symbolicLink},
      {"pipe", FileKind::other},           {"missing", FileKind::missing},
  };
  FileManager& fileManager = FileManager::standard();
  for (const Case& c : cases) {
    EXPECT_EQ(fileManager.kindOfEntry(folder / c.name), c.expected) << c.name;
  }
  // The parent is a regular file here, so the lookup fails with "not a folder" instead of "no such
  // entry"; both count as missing.
  EXPECT_EQ(fileManager.kindOfEntry(folder / "file" / "below"), FileKind::missing);
  // Unlike kindOfEntry, fileExists looks through a link: the dangling one has no target and does
  // not exist, although its own entry does.
  EXPECT_FALSE(fileManager.fileExists(folder / "dangling"));
  EXPECT_TRUE(fileManager.fileExists(folder / "link-to-folder"));
}

TEST(FileManager, ListingGivesKindsAndSizesWithoutFollowingLinks) {
  test::TemporaryDirectory folder;
  writeText(folder / "b.txt", "12345");
  fs::create_directory(folder / "a-folder");
  fs::create_symlink(folder / "b.txt", folder / "c-link");

  const auto entries = FileManager::standard().contentsOfDirectory(folder.path());
  ASSERT_EQ(entries.size(), 3u);
  // The entries were created in the order b.txt, a-folder, c-link, so these positions also require
  // the listing to be sorted by name.
  EXPECT_EQ(entries[0].name, "a-folder");
  EXPECT_EQ(entries[0].kind, FileKind::directory);
  EXPECT_EQ(entries[1].name, "b.txt");
  EXPECT_EQ(entries[1].kind, FileKind::regularFile);
  EXPECT_EQ(entries[1].size, 5u);
  // Date{} is the default value, which would mean that no modification time was filled in.
  EXPECT_NE(entries[1].modificationDate, Date{});
  EXPECT_EQ(entries[2].name, "c-link");
  EXPECT_EQ(entries[2].kind, FileKind::symbolicLink);
}

TEST(FileManager, ListingRefusesAFolderThatIsALink) {
  test::TemporaryDirectory folder;
  fs::create_directory(folder / "real");
  fs::create_symlink(folder / "real", folder / "items");
  // Linux reports a link opened as a folder without following it as "not a folder".
  EXPECT_EQ(errnoOf([&] { FileManager::standard().contentsOfDirectory(folder / "items"); }),
            ENOTDIR);
  // A missing folder is an error too and not an empty listing, so a caller can tell the two apart.
  EXPECT_EQ(errnoOf([&] { FileManager::standard().contentsOfDirectory(folder / "missing"); }),
            ENOENT);
}

TEST(FileManager, CreateDirectoriesMakesEveryLevelAndRefusesAFileInTheWay) {
  test::TemporaryDirectory folder;
  FileManager& fileManager = FileManager::standard();
  fileManager.createDirectories(folder / "a/b/c");
  EXPECT_TRUE(fs::is_directory(folder / "a/b/c"));
  fileManager.createDirectories(folder / "a/b/c");  // already there: no error

  writeText(folder / "file", "x");
  // Any error will do here, because the exact number is not part of the check.
  EXPECT_NE(errnoOf([&] { fileManager.createDirectories(folder / "file/below"); }), 0);
  // The single-level call reports an existing folder, where createDirectories accepts it.
  EXPECT_EQ(errnoOf([&] { fileManager.createDirectory(folder / "a"); }), EEXIST);
}

TEST(FileManager, WriteFileRefusesALinkAtThePath) {
  test::TemporaryDirectory folder;
  writeText(folder / "target", "old");
  fs::create_symlink(folder / "target", folder / "link");
  const std::string bytes = "new";
  // ELOOP is what Linux gives when a path is opened without following links and its last part is a
  // link. The open must fail before the target could be truncated, which the unchanged "old" below
  // confirms.
  EXPECT_EQ(errnoOf([&] {
              FileManager::standard().writeFile(folder / "link",
                                                std::as_bytes(std::span(bytes)));
            }),
            ELOOP);
  EXPECT_EQ(readText(folder / "target"), "old");
  EXPECT_EQ(errnoOf([&] { FileManager::standard().synchronizeFile(folder / "link"); }), ELOOP);
}

// Permissions are set on the file itself and never through a link; a new file's permissions
// are what the umask leaves of read and write for everyone.
TEST(FileManager, PermissionsAreSetWithoutFollowingALinkAndFollowTheUmask) {
  test::TemporaryDirectory folder;
  writeText(folder / "target", "content");
  // Starting from 0600 makes the change to 0640 visible whatever the umask of the test run is.
  fs::permissions(folder / "target", fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(folder / "target", folder / "link");
  FileManager::standard().setPermissions(folder / "target", fs::perms(0640));
  EXPECT_EQ(fs::status(folder / "target").permissions(), fs::perms(0640));
  // If the call went through the link, the target would end up with 0666; the check after it shows
  // that 0640 is still there.
  EXPECT_NE(errnoOf([&] { FileManager::standard().setPermissions(folder / "link", fs::perms(0666)); }),
            0);
  EXPECT_EQ(fs::status(folder / "target").permissions(), fs::perms(0640));

  // umask can only be read by setting it, so this call fetches the old mask. It belongs to the
  // whole process and has to be put back at the end, or later tests would create files with other
  // permissions.
  const mode_t original = ::umask(0);
  for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{002}}) {
    ::umask(mask);
    // For example, mask 022 gives 0644, 077 gives 0600 and 002 gives 0664.
    EXPECT_EQ(FileManager::permissionsOfNewFiles(), fs::perms(0666 & ~mask)) << mask;
  }
  ::umask(original);
}

// Both roads of the exclusive move: the no-replace rename and the fallback for file systems that
// refuse its flag. Neither may ever replace what is at the destination.
class ExclusiveMove : public ::testing::TestWithParam<bool> {
 protected:
  // Chooses the road by the test parameter: true takes the manager that refuses the flag, false
  // the standard one. The refusing manager is static because a reference to it is returned; it
  // holds no state of its own that tests could share.
  FileManager& fileManager() {
    static RenameFlagRefusingFileManager refusing;
    return GetParam() ? static_cast<FileManager&>(refusing) : FileManager::standard();
  }
  // A new fixture object is built for each test and parameter, so both roads start in an empty
  // folder.
  test::TemporaryDirectory folder;
};

// A plain rename would silently replace the file and both links. The dangling link matters most: a
// check that follows links would take its name for a free one.
TEST_P(ExclusiveMove, RefusesEveryKindOfEntryAtTheDestination) {
  writeText(folder / "source", "new");
  writeText(folder / "file", "old");
  fs::create_directory(folder / "empty-folder");
  fs::create_symlink(folder / "nowhere", folder / "dangling");
  fs::create_symlink(folder / "file", folder / "link");

  // The same source is used for the four attempts, so a refused move must leave it in place for
  // the next one.
  for (const char* name : {"file", "empty-folder", "dangling", "link"}) {
    EXPECT_EQ(errnoOf([&] { fileManager().moveExclusive(folder / "source", folder / name); }),
              EEXIST)
        << name;
    EXPECT_EQ(readText(folder / "source"), "new") << name;
  }
  EXPECT_EQ(readText(folder / "file"), "old");
  EXPECT_TRUE(fs::is_empty(folder / "empty-folder"));
  EXPECT_TRUE(fs::is_symlink(folder / "dangling"));
  // The link must still hold the same text, not merely be some link.
  EXPECT_EQ(fs::read_symlink(folder / "dangling"), folder / "nowhere");
}

TEST_P(ExclusiveMove, MovesFilesFoldersAndLinksToAFreeName) {
  writeText(folder / "file", "content");
  fs::create_directories(folder / "folder/inner");
  writeText(folder / "folder/inner/x", "x");
  // The link's target is the relative text "file". Moving the link must keep that text as it is
  // and neither resolve nor rewrite it.
  fs::create_symlink("file", folder / "link");

  // The folder is the special case for the fallback road: Linux does not allow hard links to
  // folders, so link-and-unlink cannot move it.
  fileManager().moveExclusive(folder / "file", folder / "file-moved");
  fileManager().moveExclusive(folder / "folder", folder / "folder-moved");
  fileManager().moveExclusive(folder / "link", folder / "link-moved");

  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "file")));
  EXPECT_FALSE(fs::exists(folder / "folder"));
  // symlink_status is needed here: "file" has been moved away by now, so a link left behind would
  // dangle and fs::exists alone would report it as absent.
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "link")));
  EXPECT_EQ(readText(folder / "file-moved"), "content");
  EXPECT_EQ(readText(folder / "folder-moved/inner/x"), "x");
  EXPECT_TRUE(fs::is_symlink(folder / "link-moved"));
  EXPECT_EQ(fs::read_symlink(folder / "link-moved"), "file");
}

TEST_P(ExclusiveMove, AFolderRefusedByANonEmptyFolderStaysWhereItWas) {
  fs::create_directories(folder / "source/inner");
  fs::create_directories(folder / "taken/other");
  // A rename onto a folder with contents can be reported as ENOTEMPTY, but callers get EEXIST on
  // both roads and need to test for one error only.
  EXPECT_EQ(errnoOf([&] { fileManager().moveExclusive(folder / "source", folder / "taken"); }),
            EEXIST);
  EXPECT_TRUE(fs::is_directory(folder / "source/inner"));
  EXPECT_TRUE(fs::is_directory(folder / "taken/other"));
  // Nothing may be merged into the existing folder either.
  EXPECT_FALSE(fs::exists(folder / "taken/inner"));
}

// On the fallback road too, a failed move must leave no placeholder at the destination.
TEST_P(ExclusiveMove, AMissingSourceFailsAndCreatesNothing) {
  EXPECT_EQ(errnoOf([&] { fileManager().moveExclusive(folder / "missing", folder / "to"); }),
            ENOENT);
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "to")));
}

INSTANTIATE_TEST_SUITE_P(FileManager, ExclusiveMove, ::testing::Values(false, true),
                         [](const auto& info) {
                           // The names become part of the test names, so a failure shows which
                           // road it happened on. They may hold only letters, digits and
                           // underscores.
                           return info.param ? std::string("LinkFallback")
                                             : std::string("RenameNoReplace");
                         });

// A file system that refuses the exchange flag, so that the set-aside road of a folder
// replacement runs.
class ExchangeRefusingFileManager : public FileManager {
 protected:
  // Fails the swap of two entries in the same way as above, with the error number as the return
  // value.
  int exchangeEntries(const fs::path&, const fs::path&) override { return EINVAL; }
};

// A rename cannot replace a folder that has contents, so the old folder must be swapped out or set
// aside first and then deleted. Both roads have to end in the same state.
TEST(FileManager, MoveReplacingSwapsAFolderWithContents) {
  ExchangeRefusingFileManager refusing;
  // The cast gives both list elements the type FileManager*, without which the list's element type
  // could not be deduced.
  for (FileManager* fileManager : {&FileManager::standard(), static_cast<FileManager*>(&refusing)}) {
    test::TemporaryDirectory folder;
    fs::create_directories(folder / "new");
    writeText(folder / "new/n", "new");
    fs::create_directories(folder / "old/deep");
    writeText(folder / "old/deep/o", "old");

    fileManager->moveReplacing(folder / "new", folder / "old");
    EXPECT_EQ(readText(folder / "old/n"), "new");
    // The old subfolder must be gone: the new folder takes the old one's place and is not merged
    // with it.
    EXPECT_FALSE(fs::exists(folder / "old/deep"));
    EXPECT_FALSE(fs::exists(folder / "new"));
    // Nothing is left beside the folder: the old contents are gone, not set aside.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
  }
}

TEST(FileManager, MoveReplacingReplacesALinkItselfNotItsTarget) {
  test::TemporaryDirectory folder;
  writeText(folder / "target", "target");
  fs::create_symlink(folder / "target", folder / "link");
  writeText(folder / "new", "new");
  // The link is the entry at that path, so the link is what gets replaced. Following it would
  // overwrite "target" and leave the link standing.
  FileManager::standard().moveReplacing(folder / "new", folder / "link");
  EXPECT_FALSE(fs::is_symlink(folder / "link"));
  EXPECT_EQ(readText(folder / "link"), "new");
  EXPECT_EQ(readText(folder / "target"), "target");
}

TEST(FileManager, RemoveItemRemovesLinksButNeverWhatTheyPointTo) {
  test::TemporaryDirectory folder;
  fs::create_directories(folder / "outside");
  writeText(folder / "outside/keep", "keep");
  fs::create_directories(folder / "item/sub");
  writeText(folder / "item/sub/file", "x");
  // A recursive removal that treated this link as a folder would descend into "outside" and delete
  // "keep".
  fs::create_directory_symlink(folder / "outside", folder / "item/sub/link-to-outside");

  FileManager::standard().removeItem(folder / "item");
  EXPECT_FALSE(fs::exists(folder / "item"));
  EXPECT_EQ(readText(folder / "outside/keep"), "keep");

  // The same rule holds when the link is the item itself and not something found on the way down.
  fs::create_directory_symlink(folder / "outside", folder / "top-link");
  FileManager::standard().removeItem(folder / "top-link");
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "top-link")));
  EXPECT_EQ(readText(folder / "outside/keep"), "keep");

  EXPECT_EQ(errnoOf([&] { FileManager::standard().removeItem(folder / "missing"); }), ENOENT);
  fs::create_directory(folder / "empty");
  // removeFile refuses even an empty folder, so a call meant for a file cannot take away a folder.
  EXPECT_EQ(errnoOf([&] { FileManager::standard().removeFile(folder / "empty"); }), EISDIR);
}

TEST(FileManager, CopyItemCopiesAFolderWithLinksAsLinks) {
  test::TemporaryDirectory folder;
  fs::create_directories(folder / "source/sub");
  writeText(folder / "source/sub/file", "data");
  ::chmod((folder / "source/sub/file").c_str(), 0640);
  // The target text is relative to the link's own folder, so the copied link points at the copied
  // file and not back into the source.
  fs::create_symlink("sub/file", folder / "source/link");

  FileManager::standard().copyItem(folder / "source", folder / "copy");
  EXPECT_EQ(readText(folder / "copy/sub/file"), "data");
  // The mode 0640 must come over from the source file; a newly created file would get its mode
  // from the umask instead.
  EXPECT_EQ(fs::status(folder / "copy/sub/file").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_TRUE(fs::is_symlink(folder / "copy/link"));
  EXPECT_EQ(fs::read_symlink(folder / "copy/link"), "sub/file");

  // A second copy to the same place is refused and does not merge into or replace the first.
  EXPECT_EQ(errnoOf([&] { FileManager::standard().copyItem(folder / "source", folder / "copy"); }),
            EEXIST);
}

TEST(FileManager, AFailedCopyLeavesNoDestination) {
  test::TemporaryDirectory folder;
  fs::create_directories(folder / "source");
  writeText(folder / "source/a", "a");
  // A pipe cannot be copied as a file, so the copy fails inside the folder, when the destination
  // may already hold "a". What was made up to then has to be removed again.
  ASSERT_EQ(::mkfifo((folder / "source/pipe").c_str(), 0600), 0);

  EXPECT_EQ(errnoOf([&] { FileManager::standard().copyItem(folder / "source", folder / "copy"); }),
            ENOTSUP);
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "copy")));
  EXPECT_EQ(errnoOf([&] { FileManager::standard().copyItem(folder / "missing", folder / "copy"); }),
            ENOENT);
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "copy")));
}

// Runs in a fresh process whose home and data folders are a temporary folder, because GLib reads
// them once per process.
TEST(FileManager, TrashItemMovesTheEntryIntoTheUsersTrash) {
  if (test::FreshProcess::isChild()) GTEST_SKIP() << "runs only in the parent";
  test::TemporaryDirectory home;
  // Names the test that the new process runs, with both variables set before that process starts.
  // The child's output becomes the failure message here.
  const auto result = test::FreshProcess::run(
      "FileManagerTrashChild.MovesIntoTrash",
      {{"HOME", home.path().string()}, {"XDG_DATA_HOME", (home / "data").string()}});
  EXPECT_TRUE(result.passed) << result.output;
}

TEST(FileManagerTrashChild, MovesIntoTrash) {
  // In an ordinary run the test is skipped, because HOME would then be the real one and the entry
  // would go to the user's own Trash.
  if (!test::FreshProcess::isChild()) GTEST_SKIP() << "runs only in a fresh process";
  const fs::path home = std::getenv("HOME");
  const fs::path data = std::getenv("XDG_DATA_HOME");
  fs::create_directories(home / "library/items/item-1");
  writeText(home / "library/items/item-1/metadata.json", "{}");

  FileManager::standard().trashItem(home / "library/items/item-1");
  EXPECT_FALSE(fs::exists(home / "library/items/item-1"));
  // The Trash is created on demand below the data folder, and the entry moves there with its
  // contents.
  EXPECT_EQ(readText(data / "Trash/files/item-1/metadata.json"), "{}");
  EXPECT_TRUE(fs::exists(data / "Trash/info/item-1.trashinfo"));

  // A missing entry is reported to the caller and not taken as already trashed.
  EXPECT_EQ(errnoOf([&] { FileManager::standard().trashItem(home / "missing"); }), ENOENT);
}

// ---- The Trash entry as the freedesktop Trash standard describes it ----

// Fails its k-th changing step (none for 0) and moves entries into one Trash of the test's.
class OneTrashFileManager : public test::FaultInjectingFileManager {
 public:
  OneTrashFileManager(TrashFolder trash, int failAt)
      : FaultInjectingFileManager(failAt), trash_(std::move(trash)) {}

 protected:
  // The path is ignored and one fixed Trash is given, so no entry of a test can reach a real
  // Trash, whatever volume the temporary folder lies on.
  std::vector<TrashFolder> trashesFor(const fs::path&) override { return {trash_}; }

 private:
  TrashFolder trash_;
};

// Reads the entry's own permissions, without following a link.
fs::perms permissionsOf(const fs::path& path) { return fs::symlink_status(path).permissions(); }

TEST(FileManagerTrash, WritesTheInfoFileAndChoosesAFreeName) {
  struct Case {
    const char* name;
    std::string entry;               // the entry's name in its folder
    std::vector<std::string> taken;  // names already in the Trash ("files/x", "info/x.trashinfo")
    bool volume;                     // a volume's Trash, whose Path is relative to its top
    std::string trashedName;
    std::string pathValue;           // the Path value, relative to the scene for "~" below
  };
  // A name counts as taken if either "files" or "info" has it. In the third row item-1 is blocked
  // by an info file and item-1.2 by an entry, which leaves item-1.3. The number goes before the
  // first dot of a name such as page.tar.gz, so its extensions stay together. Escaping applies to
  // the Path value only: a blank becomes %20 and a percent sign %25, while slashes and the name in
  // the Trash stay as they are.
  const Case cases[] = {
      {"a free name", "item-1", {}, false, "item-1", "~/library/item-1"},
      {"a name taken in files", "item-1", {"files/item-1"}, false, "item-1.2", "~/library/item-1"},
      {"a name taken in info, then in files", "item-1",
       {"info/item-1.trashinfo", "files/item-1.2"}, false, "item-1.3", "~/library/item-1"},
      {"a taken name with dots", "page.tar.gz", {"files/page.tar.gz"}, false, "page.2.tar.gz",
       "~/library/page.tar.gz"},
      {"a name that needs escaping", "私の 100%.library", {}, false, "私の 100%.library",
       "~/library/%E7%A7%81%E3%81%AE%20100%25.library"},
      {"a volume's Trash", "item-1", {}, true, "item-1", "library/item-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TemporaryDirectory scene;
    // The second argument is the top folder against which Path is written; the home Trash writes
    // absolute paths.
    const TrashFolder trash = c.volume
                                  ? TrashFolder(scene / ".Trash-1000", scene.path())
                                  : TrashFolder::home(scene / "data");
    fs::create_directories(scene / "library" / c.entry);
    writeText(scene / "library" / c.entry / "metadata.json", "{}");
    for (const std::string& taken : c.taken) {
      fs::create_directories((trash.folder() / taken).parent_path());
      // Plain files with known text stand in the way, so an overwrite would show in the check
      // further down.
      writeText(trash.folder() / taken, "someone else's");
    }
    OneTrashFileManager files(trash, 0);

    // The date is taken inside trashItem, so it is enclosed between two readings; comparing with
    // one reading would fail whenever the second changes in between.
    const std::string before = TrashFolder::deletionDateNow();
    files.trashItem(scene / "library" / c.entry);
    const std::string after = TrashFolder::deletionDateNow();

    EXPECT_FALSE(fs::exists(fs::symlink_status(scene / "library" / c.entry)));
    EXPECT_EQ(readText(trash.filesFolder() / c.trashedName / "metadata.json"), "{}");
    const std::string info = readText(trash.infoFile(c.trashedName));
    std::string pathValue = c.pathValue;
    if (pathValue.starts_with("~")) pathValue = scene.path().string() + pathValue.substr(1);
    const std::string head = "[Trash Info]\nPath=" + pathValue + "\nDeletionDate=";
    ASSERT_TRUE(info.starts_with(head)) << info;
    // The date has a fixed length of 19 characters with the largest unit first, so comparing as
    // text orders by time.
    const std::string date = info.substr(head.size(), 19);
    EXPECT_EQ(info.substr(head.size() + 19), "\n");
    EXPECT_TRUE(before <= date && date <= after) << date;
    // Reading the file back must undo the escaping and, for a volume's Trash, put the top folder
    // in front of the relative path again.
    const auto parsed = TrashFolder::parseInfo(info, trash.topFolder());
    ASSERT_TRUE(parsed && parsed->isComplete());
    EXPECT_EQ(parsed->originalPath, scene / "library" / c.entry);
    // What others put there stays as it was.
    for (const std::string& taken : c.taken) {
      EXPECT_EQ(readText(trash.folder() / taken), "someone else's");
    }
    // Only the user may read the Trash and what it says of the user's files.
    EXPECT_EQ(permissionsOf(trash.infoFile(c.trashedName)),
              fs::perms::owner_read | fs::perms::owner_write);
    // With taken names the test itself has created some of these folders, with the permissions of
    // the umask, so their mode says nothing about the code.
    if (c.taken.empty()) {
      for (const fs::path& folder : {trash.folder(), trash.filesFolder(), trash.infoFolder()}) {
        EXPECT_EQ(permissionsOf(folder), fs::perms::owner_all) << folder;
      }
    }
  }
}

// A failure at any step leaves the entry in its place with no info file for it, and is thrown;
// or, once the move is made, a failed flush leaves it in the Trash with its complete info file,
// and is logged and reported as not yet flushed: the entry has left its folder.
TEST(FileManagerTrash, AFailureAtAnyStepLeavesTheEntryWholeOnOneSideAndSaysWhich) {
  // Builds the same starting state for each run: one entry with a file in it and a home Trash that
  // does not exist yet.
  const auto scene = [](const test::TemporaryDirectory& folder) {
    fs::create_directories(folder / "library" / "item-1");
    writeText(folder / "library" / "item-1" / "metadata.json", "{}");
    return TrashFolder::home(folder / "data");
  };
  int steps = 0;
  {
    test::TemporaryDirectory folder;
    // The first run has no fault and counts the changing steps. That count sets the range of the
    // loop, so steps added later are covered without editing the test.
    OneTrashFileManager counting(scene(folder), 0);
    EXPECT_EQ(counting.trashItem(folder / "library" / "item-1"), TrashMove::flushed);
    steps = counting.mutatingCallCount();
  }
  ASSERT_GE(steps, 6);  // three folders, the info file, its flushes, the move and its flushes
  int failuresAfterTheMove = 0;
  for (int failAt = 1; failAt <= steps; ++failAt) {
    SCOPED_TRACE("failing step " + std::to_string(failAt));
    test::TemporaryDirectory folder;
    const TrashFolder trash = scene(folder);
    OneTrashFileManager files(trash, failAt);
    test::LogRecorder log;
    std::optional<TrashMove> result;
    // On a throw the assignment does not happen and result stays empty; on a normal return the
    // error is 0 and result says whether the flushes succeeded.
    const int error = errnoOf([&] { result = files.trashItem(folder / "library" / "item-1"); });
    // Makes sure that the planned fault was really reached; otherwise the pass would prove
    // nothing.
    ASSERT_TRUE(files.hasFailed());
    // The source folder decides which of the two permitted outcomes applies, and the branches then
    // check the other side against it.
    const bool moved = !fs::exists(folder / "library" / "item-1");
    const std::string failed = files.calls().back();
    if (moved) {
      ++failuresAfterTheMove;
      EXPECT_EQ(error, 0) << failed;
      EXPECT_EQ(result, TrashMove::notYetFlushed) << failed;
      EXPECT_EQ(readText(trash.filesFolder() / "item-1" / "metadata.json"), "{}");
      // The top folder can stay empty, because the home Trash records an absolute path.
      const auto parsed = TrashFolder::parseInfo(readText(trash.infoFile("item-1")), {});
      EXPECT_TRUE(parsed && parsed->isComplete());
      EXPECT_TRUE(failed.starts_with("synchronizeDirectory")) << failed;
      // A failed flush does not throw, so the log has to carry the warning that the move may not
      // last.
      EXPECT_TRUE(log.contains("may come back after a power cut")) << failed;
    } else {
      EXPECT_NE(error, 0) << failed;
      EXPECT_EQ(readText(folder / "library" / "item-1" / "metadata.json"), "{}");
      // The info file reserves the name before the move, so a failed move has to take it away
      // again. A leftover would describe an entry that is not in the Trash.
      EXPECT_FALSE(fs::exists(trash.infoFile("item-1"))) << failed;
      EXPECT_FALSE(fs::exists(trash.filesFolder() / "item-1")) << failed;
    }
  }
  // The flush of the Trash's "files" folder and of the folder the entry left.
  EXPECT_EQ(failuresAfterTheMove, 2);
}

}  // namespace
}  // namespace kvn
