#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KVNPlatform/Files/FileManager.hpp"

namespace kvn {

// Copies the library folder to a new place without ever changing the original. The copy goes
// into a fresh staging folder beside the target, is proved to match the source, and only then
// takes the target's name with a rename that never replaces anything. A target that already is
// a folder is used as it is; a missing source gives a new empty library folder.
//
// Below the library folder everything is opened relative to its parent's descriptor and never
// through a symbolic link; only folders and single-link regular files are copied, and anything
// else ends the relocation. A source that changes while it is read (the running application may
// be saving a capture into it) starts the copy over, a limited number of times.
//
// All operations are synchronous and share no state; the settings window runs `relocate` on a
// worker thread. Failures are thrown as `Failure`, as std::system_error carrying the errno of
// the system call that failed, or as the file manager's own errors.
class LibraryRelocationService {
 public:
  // The limits of one relocation. Every field but `reservedFreeBytes` must be at least 1, and
  // `reservedFreeBytes` at least 0.
  struct Configuration {
    std::int64_t maxEntryCount = 0;
    std::int64_t maxDepth = 0;
    std::int64_t maxCopyAttempts = 0;
    std::int64_t maxFileBytes = 0;
    std::int64_t maxTotalBytes = 0;
    std::int64_t reservedFreeBytes = 0;

    bool isValid() const;
    bool operator==(const Configuration& other) const = default;
  };

  // What stands at the target once a relocation succeeded; each carries the target.
  struct Outcome {
    enum class Case {
      usedExisting,  // The target already was a folder and is used unchanged.
      copied,        // The source was copied to the target.
      createdEmpty,  // There was no source; an empty library folder now stands at the target.
    };
    Case outcomeCase = Case::usedExisting;
    std::filesystem::path url;

    static Outcome usedExisting(std::filesystem::path url) { return {Case::usedExisting, url}; }
    static Outcome copied(std::filesystem::path url) { return {Case::copied, url}; }
    static Outcome createdEmpty(std::filesystem::path url) { return {Case::createdEmpty, url}; }
    bool operator==(const Outcome& other) const = default;
  };

  // The service's own error. Failures compare equal by case and payload.
  class Failure : public std::exception {
   public:
    enum class Case {
      unsafeEntry,
      tooManyEntries,
      nestingTooDeep,
      fileTooLarge,
      libraryTooLarge,
      invalidConfiguration,
      overlappingLocations,
      unsafeSource,
      unsafeDestination,
      invalidEntryName,
      insufficientCapacity,
      sourceChanged,
      stagingVerificationFailed,
    };

    explicit Failure(Case failureCase, std::string path = {}, std::int64_t limit = 0)
        : case_(failureCase), path_(std::move(path)), limit_(limit) {}

    static Failure unsafeEntry(std::string path) { return Failure(Case::unsafeEntry, path); }
    static Failure tooManyEntries(std::int64_t limit) { return Failure(Case::tooManyEntries, {}, limit); }
    static Failure nestingTooDeep(std::int64_t limit) { return Failure(Case::nestingTooDeep, {}, limit); }
    static Failure fileTooLarge(std::string path, std::int64_t limit) {
      return Failure(Case::fileTooLarge, std::move(path), limit);
    }
    static Failure libraryTooLarge(std::int64_t limit) { return Failure(Case::libraryTooLarge, {}, limit); }

    Case failureCase() const { return case_; }
    // The relative path of `unsafeEntry` and `fileTooLarge`; empty for the other cases.
    const std::string& path() const { return path_; }
    // The limit of `tooManyEntries`, `nestingTooDeep`, `fileTooLarge` and `libraryTooLarge`.
    std::int64_t limit() const { return limit_; }

    // The text shown to the user, in the display language.
    std::string description() const;
    // A short English name of the case, for logs and test output only.
    const char* what() const noexcept override;

    bool operator==(const Failure& other) const {
      return case_ == other.case_ && path_ == other.path_ && limit_ == other.limit_;
    }

   private:
    Case case_;
    std::string path_;
    std::int64_t limit_;
  };

  // The identity of one entry, from a status record that does not follow links.
  struct Identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint32_t mode = 0;
    std::uint64_t linkCount = 0;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanoseconds = 0;

    static Identity of(const struct ::stat& status);
    // Device, inode and the file-type bits of the mode: what says "the same folder".
    bool isSameObject(const Identity& other) const;
    bool operator==(const Identity& other) const = default;
  };

  enum class EntryKind { directory, regularFile };

  // One entry of an inventory. Paths compare under canonical equivalence; files compare by
  // every identity field, folders only by device, inode and file type.
  struct SnapshotEntry {
    std::string relativePath;
    EntryKind kind = EntryKind::regularFile;
    Identity identity;

    bool operator==(const SnapshotEntry& other) const;
  };

  // The inventory of a library folder: the folder's own identity, its entries in pre-order
  // (each folder before its contents, names ascending within a folder) and the sum of the file
  // sizes.
  struct Snapshot {
    Identity root;
    std::vector<SnapshotEntry> entries;
    std::int64_t totalFileBytes = 0;
  };

  // What the verification compares: path, kind and, for a file, its size.
  struct VerificationEntry {
    std::string relativePath;
    EntryKind kind = EntryKind::regularFile;
    std::optional<std::int64_t> size;

    bool operator==(const VerificationEntry& other) const;
  };

  // Called after each regular file has been copied, with its relative path and the attempt
  // number (from 1). An error it throws ends the attempt; `sourceChanged` starts another one.
  using AfterCopyEntry = std::function<void(const std::string& relativePath, std::int64_t attempt)>;

  // The beginning of a staging folder's name; a UUID in upper-case text follows.
  static constexpr std::string_view stagingPrefix = ".kvn-relocation-";

  // The limits the settings window passes.
  static Configuration settingsConfiguration();

  // Copies the source library folder to the target, or uses the folder already at the target,
  // or creates an empty one there when there is no source.
  static Outcome relocate(const std::filesystem::path& source, const std::filesystem::path& target,
                          const Configuration& configuration,
                          FileManager& fileManager = FileManager::standard(),
                          const AfterCopyEntry& afterCopyEntry = {});

  // True when one location contains the other or both are the same, after resolving symbolic
  // links; path components compare under canonical equivalence, with letter case kept.
  static bool locationsOverlap(const std::filesystem::path& first,
                               const std::filesystem::path& second);
  // The lstat status of the entry, none when nothing is there.
  static std::optional<struct ::stat> statusIfPresent(const std::filesystem::path& path);
  // A new, empty staging folder (mode 0700) in the target's parent folder.
  static std::filesystem::path makeStagingDirectory(const std::filesystem::path& target,
                                                    FileManager& fileManager = FileManager::standard());
  // Removes the staging folders that earlier relocations into the target's parent folder left
  // behind (a crash or a power cut during a copy). Errors are ignored.
  static void removeLeftoverStagingDirectories(const std::filesystem::path& target,
                                               FileManager& fileManager = FileManager::standard());
  // Throws `insufficientCapacity` unless the volume of the target's parent folder has room for
  // both byte counts; passes when the volume's capacity cannot be read.
  static void validateCapacity(std::int64_t requiredBytes, std::int64_t reserveBytes,
                               const std::filesystem::path& target);
  // The same decision with the volume's available bytes given (none: unknown).
  static void validateCapacity(std::int64_t requiredBytes, std::int64_t reserveBytes,
                               std::optional<std::int64_t> availableBytes);
  // The volume's available bytes for ordinary users at the path, none when unknown.
  static std::optional<std::int64_t> availableCapacity(const std::filesystem::path& path);
  // Renames the staging folder to the target without replacing anything: true when installed,
  // false when a folder appeared at the target meanwhile (the staging folder is then removed).
  static bool installStaging(const std::filesystem::path& staging,
                             const std::filesystem::path& target,
                             FileManager& fileManager = FileManager::standard());

  // The inventory, the copy and its verification.
  static Snapshot snapshot(const std::filesystem::path& root, const Configuration& configuration,
                           bool excludingTransientArtifacts);
  static void inventoryDirectory(int descriptor, const std::string& relativePath, std::int64_t depth,
                                 const Configuration& configuration,
                                 bool excludingTransientArtifacts, std::int64_t& scannedEntryCount,
                                 std::int64_t& totalFileBytes, std::vector<SnapshotEntry>& entries);
  static std::vector<std::string> directoryEntryNames(int descriptor, std::int64_t maximumCount,
                                                      std::int64_t reportedLimit);
  static int openDirectory(const std::filesystem::path& path);
  static int openDirectory(const std::string& name, int parentDescriptor);
  static struct ::stat descriptorStatus(int descriptor);
  static int openRegularFile(const std::string& relativePath, int rootDescriptor);
  static void copyRegularFile(const std::string& relativePath, const Identity& expectedIdentity,
                              int sourceRootDescriptor, const std::filesystem::path& destination);
  static void copySnapshot(const Snapshot& snapshot, const std::filesystem::path& source,
                           const std::filesystem::path& staging, std::int64_t attempt,
                           FileManager& fileManager = FileManager::standard(),
                           const AfterCopyEntry& afterCopyEntry = {});
  static void verifyStaging(const std::filesystem::path& staging, const Snapshot& source,
                            const Configuration& configuration);
  // Flushes every folder of the copied tree to disk, deepest first, the staging folder last,
  // so the installed library survives a power cut once the relocation has reported success.
  static void synchronizeDirectories(const Snapshot& snapshot,
                                     const std::filesystem::path& staging);

  // True for the lock file and the atomic writer's temporary files, which are never copied.
  static bool isTransientArtifact(std::string_view name);
  // True for a name of the form ".kvn-relocation-" plus an upper-case UUID.
  static bool isStagingDirectoryName(std::string_view name);
};

}  // namespace kvn
