#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <stop_token>
#include <utility>
#include <vector>

#include "KVNPlatform/Files/FileManager.hpp"

namespace kvn::test {

// The standard file manager, except that the chosen folders are listed as mount points: their
// entries carry a file system device other than that of the folder that holds them, as a folder
// on which another file system is mounted does. Tests cannot mount file systems, so walks that
// must stay on one file system are checked through this seam. Folders are named by their full
// path.
class MountPointFileManager : public FileManager {
 public:
  explicit MountPointFileManager(std::set<std::filesystem::path> mountPoints)
      : mountPoints_(std::move(mountPoints)) {}

  std::vector<FileEntry> contentsOfDirectory(const std::filesystem::path& folder) override {
    return marked(folder, FileManager::contentsOfDirectory(folder));
  }
  std::vector<FileEntry> contentsOfDirectoryAt(const RootFolder& root,
                                               const std::filesystem::path& relative) override {
    return marked(root.pathOf(relative), FileManager::contentsOfDirectoryAt(root, relative));
  }
  FolderContents budgetedContentsOfDirectoryAt(const RootFolder& root,
                                               const std::filesystem::path& relative,
                                               std::int64_t budget,
                                               const std::stop_token& stop) override {
    FolderContents contents =
        FileManager::budgetedContentsOfDirectoryAt(root, relative, budget, stop);
    contents.entries = marked(root.pathOf(relative), std::move(contents.entries));
    return contents;
  }

 private:
  std::vector<FileEntry> marked(const std::filesystem::path& folder,
                                std::vector<FileEntry> entries) const {
    for (FileEntry& entry : entries) {
      if (mountPoints_.count(folder / entry.name) != 0) entry.device ^= 1;
    }
    return entries;
  }

  std::set<std::filesystem::path> mountPoints_;
};

}  // namespace kvn::test
