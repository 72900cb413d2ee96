#pragma once

#include <filesystem>
#include <functional>

#include "KVNPlatform/Files/FileManager.hpp"

namespace kvn::test {

// The standard file manager that runs `afterRemoval` after each removal of a file beneath an
// opened folder and `afterCheck` after each look at an entry's kind: a sweep's test quits or
// changes the folder at a chosen step through it.
class WatchedRemovals : public FileManager {
 public:
  std::function<void()> afterRemoval;
  std::function<void(const std::filesystem::path&)> afterCheck;

  void removeFileAt(const RootFolder& root, const std::filesystem::path& relative) override {
    FileManager::removeFileAt(root, relative);
    if (afterRemoval) afterRemoval();
  }
  FileKind kindOfEntry(const std::filesystem::path& path) override {
    const FileKind kind = FileManager::kindOfEntry(path);
    if (afterCheck) afterCheck(path);
    return kind;
  }
};

}  // namespace kvn::test
