#pragma once

#include <filesystem>

#include "KVNPlatform/Files/FileManager.hpp"
#include "KVNPlatform/Files/RootFolder.hpp"

namespace kvn::test {

// The standard file manager without flushes to the medium, for generating large libraries:
// thousands of ingests with several flushes each take many minutes on an ordinary disk, and the
// flushes change nothing in the bytes that later reads see.
class UnflushedFileManager : public FileManager {
 public:
  void synchronizeFile(const std::filesystem::path&) override {}
  void synchronizeDirectoryBestEffort(const std::filesystem::path&) override {}
  void synchronizeDirectory(const std::filesystem::path&) override {}
  void synchronizeFileAt(const RootFolder&, const std::filesystem::path&) override {}
  void synchronizeDirectoryBestEffortAt(const RootFolder&, const std::filesystem::path&) override {}
};

}  // namespace kvn::test
