#pragma once

#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "KVNPlatform/Files/FileManager.hpp"

namespace kvn::test {

// A FileManager that makes the real calls, except that listing one folder waits until release()
// and then, when asked, fails as a folder the process may not read does. Given to a library view
// model for the library's items folder, it holds the view model's load on its worker thread at
// that listing, so a test sees the window before the load ends. Every listing of the folder
// after the release goes through (or fails) at once.
//
// The view model must be destroyed after release(): its destructor waits for the load.
class HeldListingFileManager : public FileManager {
 public:
  explicit HeldListingFileManager(std::filesystem::path folder)
      : folder_(std::move(folder).lexically_normal()) {}
  ~HeldListingFileManager() override { release(); }

  // Lets the waiting listing and every later one go on; with `failListing` they throw EACCES.
  void release(bool failListing = false) {
    {
      std::lock_guard lock(mutex_);
      if (released_) return;
      released_ = true;
      failListing_ = failListing;
    }
    changed_.notify_all();
  }

  // Whether a listing of the folder waits now.
  bool isHolding() const {
    std::lock_guard lock(mutex_);
    return waiting_ > 0;
  }

  std::vector<FileEntry> contentsOfDirectoryAt(const RootFolder& root,
                                               const std::filesystem::path& relative) override {
    if (root.pathOf(relative).lexically_normal() == folder_) {
      std::unique_lock lock(mutex_);
      ++waiting_;
      changed_.wait(lock, [this] { return released_; });
      --waiting_;
      if (failListing_) throw std::system_error(EACCES, std::generic_category(), "held listing");
    }
    return FileManager::contentsOfDirectoryAt(root, relative);
  }

 private:
  const std::filesystem::path folder_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
  bool failListing_ = false;
  int waiting_ = 0;
};

}  // namespace kvn::test
