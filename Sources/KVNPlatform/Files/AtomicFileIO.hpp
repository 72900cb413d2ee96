#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "KVNPlatform/Files/AtomicFileIOError.hpp"
#include "KVNPlatform/Files/FileManager.hpp"
#include "KVNPlatform/Files/RootFolder.hpp"

namespace kvn {

// Writing files into the library so that a reader never sees a half-written file: new content
// is written and flushed to a temporary file beside the destination, then moved or swapped into
// place in one step. A symbolic link or an entry of the wrong kind at the destination is refused
// before anything is written, so a link planted in the library cannot redirect a write. A crash
// leaves at most a stray ".tmp-<UUID>" file, which the library store sweeps later.
//
// Every step that changes the disk goes through the given FileManager, so a test can fail any
// one of them. Failures are thrown: AtomicFileIOError for a refused destination or source,
// std::system_error (errno value, generic category) for everything else.
namespace AtomicFileIO {

// Temporary entries are named with this prefix and an upper-case UUID; the library store and the
// location rules recognise them by it.
inline constexpr std::string_view temporaryFilePrefix = ".tmp-";

// A new temporary file name: ".tmp-" followed by a random UUID in its 36-character upper-case
// hyphenated form. Every call gives a new name.
std::string makeTemporaryFileName();
// Whether `name` has exactly that form, so is a temporary file of ours and no other program's.
bool isTemporaryFileName(std::string_view name);

// Replaces or creates the destination with the bytes; its folder and any missing parents are
// created. Refuses a destination that is a symbolic link (even a dangling one) or not a regular
// file with `unsafeDestination`.
void write(std::span<const std::byte> bytes, const std::filesystem::path& destination,
           FileManager& fileManager = FileManager::standard());
void write(std::span<const std::uint8_t> bytes, const std::filesystem::path& destination,
           FileManager& fileManager = FileManager::standard());
void write(std::string_view text, const std::filesystem::path& destination,
           FileManager& fileManager = FileManager::standard());

// Replaces whatever entry has the destination's name (a symbolic link itself included, never
// its target) or creates it, with a new file that gets the permissions less the umask from its
// creation on, so the content is never readable more widely. Its folder and any missing parents
// are created. For files outside the library, such as the user's settings.
void replaceFile(std::span<const std::byte> bytes, const std::filesystem::path& destination,
                 std::filesystem::perms permissions,
                 FileManager& fileManager = FileManager::standard());

// Creates the destination with the bytes and never replaces anything: when any entry (a file, a
// folder, a dangling link) has the destination's name it fails with `destinationExists` and the
// entry is left untouched. Its folder and any missing parents are created.
void writeNew(std::span<const std::byte> bytes, const std::filesystem::path& destination,
              FileManager& fileManager = FileManager::standard());
void writeNew(std::span<const std::uint8_t> bytes, const std::filesystem::path& destination,
              FileManager& fileManager = FileManager::standard());
void writeNew(std::string_view text, const std::filesystem::path& destination,
              FileManager& fileManager = FileManager::standard());

// Copies a regular file or a folder with its contents through a temporary copy that then takes
// the destination's place. The source must not be a symbolic link; the destination must be
// absent or of the source's kind.
void copyItem(const std::filesystem::path& from, const std::filesystem::path& to,
              FileManager& fileManager = FileManager::standard());

// Copies one regular file directly onto the destination (replacing a regular file there), with
// no temporary file and no folder creation. After a failed copy no destination remains.
void copyRegularFile(const std::filesystem::path& from, const std::filesystem::path& to,
                     FileManager& fileManager = FileManager::standard());

// The writes above beneath an opened folder, for the files of a library: `destination` is
// relative to `root` and resolved by RootFolder's rules, so a folder on its way that was swapped
// for a link makes the write fail instead of writing elsewhere. The destination's folder must
// exist (nothing is created), and it is flushed after the move, so that the new entry survives a
// power cut on file systems that do not order metadata.
void write(std::span<const std::byte> bytes, const RootFolder& root,
           const std::filesystem::path& destination, FileManager& fileManager);
void write(std::string_view text, const RootFolder& root,
           const std::filesystem::path& destination, FileManager& fileManager);
void writeNew(std::span<const std::byte> bytes, const RootFolder& root,
              const std::filesystem::path& destination, FileManager& fileManager);
void writeNew(std::span<const std::uint8_t> bytes, const RootFolder& root,
              const std::filesystem::path& destination, FileManager& fileManager);

// Creates the folder and any missing parents, and flushes each new folder's entry into the
// folder that holds it, so that a file written inside afterwards survives a power cut together
// with the folders on its way. Nothing is flushed when the folder exists.
void createDirectories(const std::filesystem::path& folder,
                       FileManager& fileManager = FileManager::standard());

// True when any entry exists at the path itself (lstat); a dangling link counts.
bool entryExists(const std::filesystem::path& path);

// The inner steps of the operations above.

// Passes when nothing is at the destination, or when the entry there is a folder
// (`expectedDirectory`) or a regular file (otherwise); fails with `unsafeDestination` for a
// symbolic link or an entry of another kind.
void validateExistingDestination(const std::filesystem::path& destination, bool expectedDirectory,
                                 FileManager& fileManager = FileManager::standard());

// Creates the destination's folder, lets `createTemporary` produce the new entry at a fresh
// temporary path beside the destination, flushes it when it is a regular file, and moves it over
// the destination. On failure the temporary entry is removed and the first error is thrown.
void replaceDestination(const std::filesystem::path& destination, FileManager& fileManager,
                        const std::function<void(const std::filesystem::path&)>& createTemporary);

// Flushes a regular file to the medium, opening it without following a link.
void synchronizeRegularFile(const std::filesystem::path& path,
                            FileManager& fileManager = FileManager::standard());

// Flushes a folder's entries; every failure is ignored.
void synchronizeDirectoryBestEffort(const std::filesystem::path& folder,
                                    FileManager& fileManager = FileManager::standard());

}  // namespace AtomicFileIO

}  // namespace kvn
