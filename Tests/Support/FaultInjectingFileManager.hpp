#pragma once

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "KVNPlatform/Files/FileManager.hpp"

namespace kvn::test {

// A FileManager that makes the real calls but fails one chosen mutating call: the k-th call
// (counting from 1) that would change the disk throws std::system_error(EIO) instead of acting.
// Every other call goes through. A fault-injection test runs an operation once with failAt 0 to
// count its steps (mutatingCallCount()), then once for every k from 1 to that count.
//
// Counted calls: createDirectories, createDirectory, writeFile,
// synchronizeFile, synchronizeDirectory, moveReplacing, moveExclusive, removeFile, removeItem,
// copyItem, trashItem, and the same calls beneath an opened folder (createDirectoryAt and so on).
// Queries and the best-effort folder flushes (whose failures are ignored anyway) are not counted.
class FaultInjectingFileManager : public FileManager {
 public:
  // failAt 0 fails nothing.
  explicit FaultInjectingFileManager(int failAt = 0) : failAt_(failAt) {}

  // Starts over: the count goes back to 0 and the call that fails is `failAt`.
  void reset(int failAt) {
    failAt_ = failAt;
    count_ = 0;
    failed_ = false;
    calls_.clear();
  }

  // The number of mutating calls made so far, the failed one included.
  int mutatingCallCount() const { return count_; }
  // True once the chosen call has failed.
  bool hasFailed() const { return failed_; }
  // Each mutating call as "name path", in order, for failure messages.
  const std::vector<std::string>& calls() const { return calls_; }

  void createDirectories(const std::filesystem::path& folder) override {
    step("createDirectories", folder);
    FileManager::createDirectories(folder);
  }
  void createDirectory(const std::filesystem::path& folder,
                       std::filesystem::perms permissions = std::filesystem::perms::all) override {
    step("createDirectory", folder);
    FileManager::createDirectory(folder, permissions);
  }
  void synchronizeDirectory(const std::filesystem::path& folder) override {
    step("synchronizeDirectory", folder);
    FileManager::synchronizeDirectory(folder);
  }
  void writeFile(const std::filesystem::path& path, std::span<const std::byte> bytes,
                 std::filesystem::perms permissions = defaultFilePermissions,
                 FileCreation creation = FileCreation::replacing) override {
    step("writeFile", path);
    FileManager::writeFile(path, bytes, permissions, creation);
  }
  void synchronizeFile(const std::filesystem::path& path) override {
    step("synchronizeFile", path);
    FileManager::synchronizeFile(path);
  }
  void moveReplacing(const std::filesystem::path& from, const std::filesystem::path& to) override {
    step("moveReplacing", to);
    FileManager::moveReplacing(from, to);
  }
  void moveExclusive(const std::filesystem::path& from, const std::filesystem::path& to) override {
    step("moveExclusive", to);
    FileManager::moveExclusive(from, to);
  }
  void removeFile(const std::filesystem::path& path) override {
    step("removeFile", path);
    FileManager::removeFile(path);
  }
  void removeItem(const std::filesystem::path& path) override {
    step("removeItem", path);
    FileManager::removeItem(path);
  }
  void copyItem(const std::filesystem::path& from, const std::filesystem::path& to) override {
    step("copyItem", to);
    FileManager::copyItem(from, to);
  }
  TrashMove trashItem(const std::filesystem::path& path) override {
    step("trashItem", path);
    return FileManager::trashItem(path);
  }

  void createDirectoryAt(const RootFolder& root, const std::filesystem::path& path) override {
    step("createDirectoryAt", root.pathOf(path));
    FileManager::createDirectoryAt(root, path);
  }
  void writeFileAt(const RootFolder& root, const std::filesystem::path& path,
                   std::span<const std::byte> bytes,
                   std::filesystem::perms permissions = defaultFilePermissions) override {
    step("writeFileAt", root.pathOf(path));
    FileManager::writeFileAt(root, path, bytes, permissions);
  }
  void synchronizeFileAt(const RootFolder& root, const std::filesystem::path& path) override {
    step("synchronizeFileAt", root.pathOf(path));
    FileManager::synchronizeFileAt(root, path);
  }
  void moveReplacingAt(const RootFolder& root, const std::filesystem::path& from,
                       const std::filesystem::path& to) override {
    step("moveReplacingAt", root.pathOf(to));
    FileManager::moveReplacingAt(root, from, to);
  }
  void moveExclusiveAt(const RootFolder& root, const std::filesystem::path& from,
                       const std::filesystem::path& to) override {
    step("moveExclusiveAt", root.pathOf(to));
    FileManager::moveExclusiveAt(root, from, to);
  }
  void removeFileAt(const RootFolder& root, const std::filesystem::path& path) override {
    step("removeFileAt", root.pathOf(path));
    FileManager::removeFileAt(root, path);
  }
  void removeItemAt(const RootFolder& root, const std::filesystem::path& path) override {
    step("removeItemAt", root.pathOf(path));
    FileManager::removeItemAt(root, path);
  }

 private:
  void step(const char* name, const std::filesystem::path& path) {
    ++count_;
    calls_.push_back(std::string(name) + " " + path.string());
    if (count_ == failAt_) {
      failed_ = true;
      throw std::system_error(EIO, std::generic_category(),
                              std::string("injected failure of ") + name);
    }
  }

  int failAt_;
  int count_ = 0;
  bool failed_ = false;
  std::vector<std::string> calls_;
};

}  // namespace kvn::test
