/*
 * Tests LibraryLock against real files in a temporary folder: reading the JSON record, taking and
 * releasing the file lock, and refusing unsuitable entries. A test usually writes or acquires a
 * record through one object, then looks at the result through a second object, which stands for
 * another program instance. Three views are compared throughout: the text on disk
 * (readExistingLock), what the object believes it owns (ownedInfo) and the state of the advisory
 * lock (probeFileLock). They can disagree on purpose, for example when a record outlives its lock.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

#include "KVNCore/Records/KVNDateFormat.hpp"
#include "KVNCore/Storage/LibraryLock.hpp"
#include "KVNCore/Storage/LibraryLockError.hpp"
#include "Support/FileText.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace kvn {
namespace {

namespace fs = std::filesystem;
using test::writeText;
const auto readText = test::fileText;

}  // namespace

// Readable failure messages for records.
void PrintTo(const LibraryLockInfo& info, std::ostream* stream) { *stream << info.toJSON().dump(); }

namespace {



// Uses lstat so that a link at the path would report its own inode instead of its target's. The
// check is EXPECT because ASSERT macros need a function returning void; after a failure the zeroed
// status yields inode 0.
ino_t inodeOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_ino;
}

// The launch time and machine identity are fixed, so two calls with the same arguments compare
// equal. The tests rely on this when they compare a record read from disk with a freshly built
// one.
LibraryLockInfo makeInfo(std::int32_t pid, std::string host = "studio",
                         std::string version = "1.4") {
  return LibraryLockInfo{.pid = pid,
                         .hostName = std::move(host),
                         .launchedAt = KVNDateFormat::date("2026-03-01T09:30:00Z").value(),
                         .appVersion = std::move(version),
                         .machineID = "0123456789abcdef0123456789abcdef"};
}

// Expects `call` to throw LibraryLockError of the given case.
template <typename Call>
void expectLockError(Call call, LibraryLockError::Case expected) {
  // Handlers are tried in order, so a LibraryLockError reaches the case check, and other standard
  // exceptions are reported with their message instead of ending the test unexplained.
  try {
    call();
    ADD_FAILURE() << "no error";
  } catch (const LibraryLockError& error) {
    EXPECT_EQ(error.errorCase(), expected) << error.what();
  } catch (const std::exception& error) {
    ADD_FAILURE() << "another error: " << error.what();
  }
}

// Expects `call` to throw std::system_error carrying the errno value.
template <typename Call>
void expectPOSIXError(Call call, int expected) {
  // std::filesystem errors derive from std::system_error and therefore land in the first handler
  // too. Only the numeric value is compared, not the error category.
  try {
    call();
    ADD_FAILURE() << "no error";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code().value(), expected) << error.what();
  } catch (const std::exception& error) {
    ADD_FAILURE() << "another error: " << error.what();
  }
}

// GoogleTest builds a new fixture for each test, so no lock file carries over from one test to the
// next. The library folder is named here but not created: tests that place entries by hand create
// it first, the others leave that to acquire.
class LibraryLockTest : public ::testing::Test {
 protected:
  // Must stay the first member: library is initialised from it and lockPath from library, in order
  // of declaration.
  test::TemporaryDirectory temporary;
  const fs::path library = temporary / "Library";
  const fs::path lockPath = library / ".kvn-lock.json";
};

// ---- Reading the record ----

TEST_F(LibraryLockTest, ReadsOnlyAValidBoundedRecord) {
  // Unknown keys are tolerated and a missing machine identity is allowed, while a missing or
  // mistyped required field voids the whole record.
  const std::string valid =
      R"({"pid":17,"hostName":"studio","launchedAt":"2026-03-01T09:30:00Z","appVersion":"1.4"})";
  const LibraryLockInfo expected{.pid = 17,
                                 .hostName = "studio",
                                 .launchedAt = KVNDateFormat::date("2026-03-01T09:30:00Z").value(),
                                 .appVersion = "1.4"};
  // A valid record padded by an unknown key to exactly `size` bytes.
  const auto padded = [](std::size_t size) {
    // The unpadded text is 94 bytes and ends in a quote and a brace, so size() - 2 is the spot
    // inside the empty pad value. For 65,536 bytes, 65,442 letters go in. A size below 94 would
    // wrap the unsigned subtraction.
    std::string text =
        R"({"pid":17,"hostName":"studio","launchedAt":"2026-03-01T09:30:00Z","appVersion":"1.4","pad":""})";
    text.insert(text.size() - 2, size - text.size(), 'x');
    return text;
  };
  const auto nested = [](int depth) {
    // The enclosing object counts as the first level, hence depth - 1 brackets: nested(64) is the
    // object plus 63 arrays.
    return R"({"pid":17,"hostName":"studio","launchedAt":"2026-03-01T09:30:00Z","appVersion":"1.4","deep":)" +
           std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
  };
  LibraryLockInfo fractional = expected;
  fractional.launchedAt += std::chrono::milliseconds(250);
  LibraryLockInfo withMachine = expected;
  withMachine.machineID = "0123456789abcdef0123456789abcdef";

  struct Case {
    const char* name;
    std::optional<std::string> content;  // none: no file
    // None means that the reader reports no record; it must do so without throwing, since an
    // exception would fail the test.
    std::optional<LibraryLockInfo> expected;
  };
  // Limits are tested as pairs on both sides: 65,536 bytes and 64 levels still read, one more of
  // either does not. The pid 2147483648 is one above the largest signed 32-bit value and must be
  // rejected, not wrapped to a negative id.
  const Case cases[] = {
      {"no file", std::nullopt, std::nullopt},
      {"valid", valid, expected},
      {"fractional seconds",
       R"({"pid":17,"hostName":"studio","launchedAt":"2026-03-01T09:30:00.250Z","appVersion":"1.4"})",
       fractional},
      {"with machine identity",
       R"({"pid":17,"hostName":"studio","launchedAt":"2026-03-01T09:30:00Z","appVersion":"1.4","machineID":"0123456789abcdef0123456789abcdef"})",
       withMachine},
      // The identity is an addition of ours; a damaged one must not hide the record itself.
      {"machine identity not a string",
       R"({"pid":17,"hostName":"studio","launchedAt":"2026-03-01T09:30:00Z","appVersion":"1.4","machineID":42})",
       expected},
      {"exactly 65,536 bytes", padded(65'536), expected},
      {"65,537 bytes", padded(65'537), std::nullopt},
      {"70,000 bytes", padded(70'000), std::nullopt},
      {"nesting 64", nested(64), expected},
      {"nesting 65", nested(65), std::nullopt},
      {"garbage", "not a lock record", std::nullopt},
      {"empty", "", std::nullopt},
      {"array", "[1,2,3]", std::nullopt},
      {"without appVersion",
       R"({"pid":17,"hostName":"studio","launchedAt":"2026-03-01T09:30:00Z"})", std::nullopt},
      {"pid as text",
       R"({"pid":"17","hostName":"studio","launchedAt":"2026-03-01T09:30:00Z","appVersion":"1.4"})",
       std::nullopt},
      {"pid beyond 32 bits",
       R"({"pid":2147483648,"hostName":"studio","launchedAt":"2026-03-01T09:30:00Z","appVersion":"1.4"})",
       std::nullopt},
      {"unreadable date",
       R"({"pid":17,"hostName":"studio","launchedAt":"yesterday","appVersion":"1.4"})",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Wiping the folder keeps the previous case's file from answering for the next one.
    fs::remove_all(library);
    fs::create_directories(library);
    if (c.content) writeText(lockPath, *c.content);
    const LibraryLock lock(library);
    EXPECT_EQ(lock.readExistingLock(), c.expected);
  }
}

// The link's target holds a valid record, so an empty result shows that the link was not followed,
// not that the content was bad. The probe answers unknown for both entries, which claims neither a
// free nor a held lock.
TEST_F(LibraryLockTest, ReadsNothingThroughALinkOrFromAFolder) {
  fs::create_directories(library);
  const fs::path elsewhere = temporary / "record.json";
  writeText(
      elsewhere,
      R"({"pid":17,"hostName":"studio","launchedAt":"2026-03-01T09:30:00Z","appVersion":"1.4"})");
  const LibraryLock lock(library);

  fs::create_symlink(elsewhere, lockPath);
  EXPECT_EQ(lock.readExistingLock(), std::nullopt);
  EXPECT_EQ(lock.probeFileLock(), LibraryLockPolicy::FileLockState::unknown);

  fs::remove(lockPath);
  fs::create_directory(lockPath);
  EXPECT_EQ(lock.readExistingLock(), std::nullopt);
  EXPECT_EQ(lock.probeFileLock(), LibraryLockPolicy::FileLockState::unknown);
}

// ---- Taking, rewriting and releasing ----

TEST_F(LibraryLockTest, AcquireCreatesFolderAndPrivateCompactRecord) {
  // None of the three folders exists yet, so acquire has to create the whole chain.
  const fs::path deepLibrary = temporary / "a" / "b" / "Library";
  LibraryLock lock(deepLibrary);
  EXPECT_EQ(lock.probeFileLock(), LibraryLockPolicy::FileLockState::unknown);
  lock.acquire(makeInfo(17));

  const fs::path path = deepLibrary / ".kvn-lock.json";
  struct stat status {};
  ASSERT_EQ(::lstat(path.c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  // The mask strips the file type bits. The record must be readable and writable by its owner
  // alone.
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  const std::string text = readText(path);
  // No value in makeInfo's default record contains a space, so a space found here could only come
  // from JSON formatting.
  EXPECT_EQ(text.find('\n'), std::string::npos) << text;
  EXPECT_EQ(text.find(' '), std::string::npos) << text;
  const JSON stored = JSON::parse(text);
  EXPECT_EQ(stored["pid"], 17);
  EXPECT_EQ(stored["hostName"], "studio");
  EXPECT_EQ(stored["appVersion"], "1.4");
  EXPECT_EQ(stored["machineID"], "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(KVNDateFormat::date(stored["launchedAt"].get<std::string>()), makeInfo(17).launchedAt);

  EXPECT_EQ(lock.readExistingLock(), makeInfo(17));
  EXPECT_EQ(lock.ownedInfo(), makeInfo(17));
  // The probe says heldElsewhere even when asked through the object that holds the lock. Callers
  // tell their own hold apart by ownedInfo.
  EXPECT_EQ(lock.probeFileLock(), LibraryLockPolicy::FileLockState::heldElsewhere);
}

TEST_F(LibraryLockTest, SecondAcquireRewritesInPlace) {
  LibraryLock lock(library);
  lock.acquire(makeInfo(17, "studio", "a much longer version text than before"));
  // An unchanged inode shows that the file was rewritten, not replaced. A replacement would put a
  // new file at the path, one that the lock already held does not cover.
  const ino_t inode = inodeOf(lockPath);
  lock.acquire(makeInfo(17, "studio", "2"));
  EXPECT_EQ(inodeOf(lockPath), inode);
  // The shorter record leaves nothing of the longer one behind.
  EXPECT_EQ(lock.readExistingLock(), makeInfo(17, "studio", "2"));
  EXPECT_EQ(lock.ownedInfo(), makeInfo(17, "studio", "2"));
}

// Both holders live in one process, which works because the lock belongs to the LibraryLock
// object, not to the process.
TEST_F(LibraryLockTest, SecondHolderIsRefusedUntilRelease) {
  LibraryLock first(library);
  first.acquire(makeInfo(17));
  const std::string holderRecord = readText(lockPath);

  LibraryLock second(library);
  expectLockError([&] { second.acquire(makeInfo(18)); }, LibraryLockError::Case::alreadyLocked);
  // A refused acquire must not have truncated or rewritten the holder's record on its way to
  // failing.
  EXPECT_EQ(readText(lockPath), holderRecord);
  EXPECT_EQ(second.ownedInfo(), std::nullopt);

  // Only the owner's pid and host name release.
  first.releaseIfOwned(18, "studio");
  // Host names are compared with regard to case, so "Studio" is not the owner "studio".
  first.releaseIfOwned(17, "Studio");
  first.releaseIfOwned(17, "laptop");
  EXPECT_EQ(first.ownedInfo(), makeInfo(17));
  expectLockError([&] { second.acquire(makeInfo(18)); }, LibraryLockError::Case::alreadyLocked);

  first.releaseIfOwned(17, "studio");
  // symlink_status does not follow links, so even a dangling link left at the path would count as
  // existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(lockPath)));
  EXPECT_EQ(first.ownedInfo(), std::nullopt);
  second.acquire(makeInfo(18));
  EXPECT_EQ(second.readExistingLock(), makeInfo(18));
}

TEST_F(LibraryLockTest, DestructionReleasesButKeepsTheRecord) {
  {
    // The scope ends without releaseIfOwned. The destructor gives up the lock but, unlike a
    // release by the owner, leaves the file in place.
    LibraryLock lock(library);
    lock.acquire(makeInfo(17));
  }
  LibraryLock next(library);
  EXPECT_EQ(next.readExistingLock(), makeInfo(17));
  EXPECT_EQ(next.probeFileLock(), LibraryLockPolicy::FileLockState::available);
  // The trial took and gave back the lock; it changed nothing.
  EXPECT_EQ(next.readExistingLock(), makeInfo(17));
  // The leftover record of pid 17 does not stop this: with the lock free, acquire overwrites it.
  next.acquire(makeInfo(18));
  EXPECT_EQ(next.readExistingLock(), makeInfo(18));
}

TEST_F(LibraryLockTest, ReleaseLeavesAFileThatIsNoLongerTheOwnRecord) {
  struct Case {
    const char* name;
    // Changes the lock file behind the holder's back.
    void (*change)(const fs::path& lockPath);
  };
  const Case cases[] = {
      {"replaced by another holder's file",
       [](const fs::path& lockPath) {
         // Written beside the lock file and renamed over it, so the path now leads to a different
         // inode while the holder's lock stays on the old one.
         const fs::path replacement = lockPath.parent_path() / "replacement";
         writeText(replacement, makeInfo(99, "laptop").toJSON().dump());
         fs::rename(replacement, lockPath);
       }},
      {"rewritten in place by another host",
       [](const fs::path& lockPath) {
         // The pid still matches; the host name alone marks the record as foreign.
         writeText(lockPath, makeInfo(17, "laptop").toJSON().dump());
       }},
      {"rewritten in place by the same host name on another machine",
       [](const fs::path& lockPath) {
         // The release call passes only pid and host name, and both match here. The difference
         // shows only if the machine identity on disk is compared with the one the object recorded
         // when it acquired.
         LibraryLockInfo other = makeInfo(17);
         other.machineID = "fedcba9876543210fedcba9876543210";
         writeText(lockPath, other.toJSON().dump());
       }},
      {"unreadable", [](const fs::path& lockPath) { writeText(lockPath, "{"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(library);
    LibraryLock lock(library);
    lock.acquire(makeInfo(17));
    c.change(lockPath);
    const std::string changed = readText(lockPath);

    lock.releaseIfOwned(17, "studio");
    // The foreign content must be neither deleted nor altered, although the holder gives up its
    // own claim.
    EXPECT_EQ(readText(lockPath), changed);
    EXPECT_EQ(lock.ownedInfo(), std::nullopt);
    // The own lock is gone: another object can take the file that is there now.
    LibraryLock next(library);
    EXPECT_EQ(next.probeFileLock(), LibraryLockPolicy::FileLockState::available);
  }
}

TEST_F(LibraryLockTest, ReacquireAfterTheFileWasDeletedLocksTheNewFile) {
  LibraryLock lock(library);
  lock.acquire(makeInfo(17));
  // Removes the name only. The holder's lock stays on the now nameless file, so it cannot block
  // anyone who creates a new file at the path.
  fs::remove(lockPath);
  // Another instance now finds no file, creates one and would take its lock...
  LibraryLock intruder(library);
  intruder.acquire(makeInfo(99));
  // ...so the original holder must not believe it still holds the library.
  expectLockError([&] { lock.acquire(makeInfo(17)); }, LibraryLockError::Case::alreadyLocked);
  // The failed attempt also clears the earlier ownership, which referred to the deleted file.
  EXPECT_EQ(lock.ownedInfo(), std::nullopt);
  EXPECT_EQ(lock.readExistingLock(), makeInfo(99));

  // Without an intruder the holder simply locks the new file.
  intruder.releaseIfOwned(99, "studio");
  lock.acquire(makeInfo(17));
  fs::remove(lockPath);
  lock.acquire(makeInfo(17, "studio", "2"));
  EXPECT_EQ(lock.readExistingLock(), makeInfo(17, "studio", "2"));
  LibraryLock other(library);
  // A separate object opens the file now at the path, so this shows that the new file is locked
  // and not just the deleted one.
  EXPECT_EQ(other.probeFileLock(), LibraryLockPolicy::FileLockState::heldElsewhere);
}

// ---- Refusals ----

TEST_F(LibraryLockTest, RefusesWrongEntriesAtTheLockPath) {
  // Each block below removes its entry again, because all four share the same lock path.
  fs::create_directories(library);
  const fs::path inside = library / "other.json";
  writeText(inside, "keep");

  {
    SCOPED_TRACE("link to a file in the library");
    fs::create_symlink(inside, lockPath);
    LibraryLock lock(library);
    // ELOOP is what POSIX open reports for a link when told not to follow it.
    expectPOSIXError([&] { lock.acquire(makeInfo(17)); }, ELOOP);
    EXPECT_EQ(readText(inside), "keep");
    EXPECT_EQ(lock.ownedInfo(), std::nullopt);
    fs::remove(lockPath);
  }
  {
    SCOPED_TRACE("dangling link");
    fs::create_symlink(temporary / "nowhere", lockPath);
    LibraryLock lock(library);
    EXPECT_ANY_THROW(lock.acquire(makeInfo(17)));
    // Creating the file through the link would have made this target appear outside the library.
    EXPECT_FALSE(fs::exists(temporary / "nowhere"));
    fs::remove(lockPath);
  }
  {
    SCOPED_TRACE("folder");
    fs::create_directory(lockPath);
    LibraryLock lock(library);
    expectPOSIXError([&] { lock.acquire(makeInfo(17)); }, EISDIR);
    fs::remove(lockPath);
  }
  {
    SCOPED_TRACE("named pipe");
    // Opening a pipe can block until its other end is opened, so a mistake here may show up as a
    // hanging test instead of a failed check.
    ASSERT_EQ(::mkfifo(lockPath.c_str(), 0600), 0);
    LibraryLock lock(library);
    expectLockError([&] { lock.acquire(makeInfo(17)); }, LibraryLockError::Case::notRegularFile);
    EXPECT_EQ(lock.probeFileLock(), LibraryLockPolicy::FileLockState::unknown);
    fs::remove(lockPath);
  }
}

TEST_F(LibraryLockTest, RefusesAnOversizedRecordBeforeTouchingTheFile) {
  LibraryLock lock(library);
  expectLockError([&] { lock.acquire(makeInfo(17, "studio", std::string(70'000, 'v'))); },
                  LibraryLockError::Case::unsafeLockFile);
  // The size is checked before the file is created, so a refusal leaves no empty lock file behind.
  EXPECT_FALSE(fs::exists(lockPath));

  // A held lock keeps its record when the new one is refused.
  lock.acquire(makeInfo(17));
  // The same order protects a held lock: truncating before the size check would lose the current
  // record.
  expectLockError([&] { lock.acquire(makeInfo(17, "studio", std::string(70'000, 'v'))); },
                  LibraryLockError::Case::unsafeLockFile);
  EXPECT_EQ(lock.readExistingLock(), makeInfo(17));
  EXPECT_EQ(lock.ownedInfo(), makeInfo(17));
}

TEST_F(LibraryLockTest, FolderThatCannotBeCreatedIsTheFileServicesError) {
  // A regular file stands where a parent folder is needed, so the library folder cannot be created
  // beneath it.
  writeText(temporary / "file", "");
  LibraryLock lock(temporary / "file" / "Library");
  EXPECT_THROW(lock.acquire(makeInfo(17)), std::system_error);
  EXPECT_EQ(lock.ownedInfo(), std::nullopt);
}

// A file service whose deletion fails, as on a read-only or vanished medium.
class UndeletableFileManager : public FileManager {
 public:
  void removeFile(const fs::path&) override {
    throw std::system_error(EIO, std::generic_category());
  }
};

TEST_F(LibraryLockTest, ReleaseDropsTheLockWhenTheFileCannotBeDeleted) {
  // Declared before the lock and so destroyed after it, which keeps it alive for as long as the
  // lock may use it.
  UndeletableFileManager fileManager;
  LibraryLock lock(library, fileManager);
  lock.acquire(makeInfo(17));
  // The deletion error must not escape from the release; an exception here would fail the test.
  lock.releaseIfOwned(17, "studio");
  EXPECT_EQ(lock.ownedInfo(), std::nullopt);
  // The record stays behind; the lock itself is free, so the next start takes it over.
  LibraryLock next(library);
  EXPECT_EQ(next.readExistingLock(), makeInfo(17));
  EXPECT_EQ(next.probeFileLock(), LibraryLockPolicy::FileLockState::available);
}

}  // namespace
}  // namespace kvn
