#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "KVNPlatform/Files/FileManager.hpp"
#include "KVNCore/Records/ItemMetadata.hpp"
#include "KVNCore/Records/KVNDateFormat.hpp"
#include "KVNCore/Records/KVNJSON.hpp"
#include "Support/FileAge.hpp"
#include "Support/FileText.hpp"
#include "Support/LibraryItemFixtures.hpp"

// Small helpers for tests that build a library folder by hand.
namespace kvn::test {

// writeText and dateAt come from the shared fixtures.
inline std::string readText(const std::filesystem::path& path) { return fileText(path); }

// The stored object of a plain item with one succeeded generation.
inline JSON itemJSON(const std::string& id, const std::string& url, Date capturedAt) {
  const std::string date = KVNDateFormat::string(capturedAt);
  return JSON{{"schemaVersion", 1},
              {"id", id},
              {"url", url},
              {"title", "Title of " + id},
              {"capture",
               {{"pcPath", "capture-1280.png"},
                {"captureStatus", "succeeded"},
                {"truncated", false},
                {"capturedAt", date}}},
              {"captures",
               {{{"path", "capture-1280.png"}, {"captureStatus", "succeeded"}, {"capturedAt", date}}}},
              {"tags", JSON::array()}};
}

inline void writeItem(const std::filesystem::path& library, const std::string& folder,
                      const JSON& object) {
  writeText(library / "items" / folder / "metadata.json", object.dump(2));
}

// Every entry below a folder (links not followed) with its kind and, for regular files and
// links, its content or target: two equal snapshots mean nothing was touched.
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& root) {
  std::map<std::string, std::string> entries;
  for (auto it = std::filesystem::recursive_directory_iterator(root);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    const auto& path = it->path();
    const std::string key = std::filesystem::relative(path, root).string();
    if (it->is_symlink()) {
      entries[key] = "link:" + std::filesystem::read_symlink(path).string();
    } else if (it->is_directory()) {
      entries[key] = "folder";
    } else if (it->is_regular_file()) {
      entries[key] = "file:" + readText(path);
    } else {
      entries[key] = "other";
    }
  }
  return entries;
}


// The standard file manager with folder listings in name order, so that tests can rely on the
// order in which a scan meets the entries.
class SortedListingFileManager : public FileManager {
 public:
  std::vector<FileEntry> contentsOfDirectory(const std::filesystem::path& folder) override {
    auto entries = FileManager::contentsOfDirectory(folder);
    std::sort(entries.begin(), entries.end(),
              [](const FileEntry& a, const FileEntry& b) { return a.name < b.name; });
    return entries;
  }
};

}  // namespace kvn::test
