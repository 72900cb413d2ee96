#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "KVNCore/Records/CaptureAttempt.hpp"
#include "KVNPlatform/Base/Date.hpp"
#include "KVNCore/Library/CaptureWaitingDismissalPolicy.hpp"
#include "KVNCore/Library/LibraryStore.hpp"

// Small builders for tests of the library store's changing operations: capture attempts, file
// contents and a view of an item folder.
#include "Support/FileText.hpp"

namespace kvn::test {

// A whole-second date (the stored date form has no fractions), counted from the epoch.
inline Date dateAt(std::int64_t seconds) { return Date{std::chrono::seconds{seconds}}; }

// A page registered for capture and then taken off the waiting list, as "Remove from Waiting"
// leaves a page of a sitemap: no capture and no waiting mark.
inline ItemMetadata registeredThenDismissed(const LibraryStore& store, const std::string& url,
                                            Date registeredAt) {
  const ItemMetadata registered = store.registerCaptureWaiting(url, registeredAt, nullptr).item;
  const ItemMetadata dismissed =
      CaptureWaitingDismissalPolicy::dismissingCurrentWait(registered).value();
  store.saveItem(dismissed);
  return dismissed;
}

// The ids of `items`, in their order.
inline std::vector<std::string> itemIDs(const std::vector<ItemMetadata>& items) {
  std::vector<std::string> result;
  for (const auto& item : items) result.push_back(item.id);
  return result;
}

inline std::vector<std::uint8_t> bytesOf(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// A succeeded PC capture with page data: image, title, body text and description, no Open
// Graph image or favicon, no variants.
inline CaptureAttempt succeededAttempt(Date capturedAt, std::string_view image = "png-1") {
  return CaptureAttempt{
      .status = CaptureStatus::succeeded,
      .imageData = bytesOf(image),
      .format = CaptureFormat::png,
      .pixelWidth = 1280,
      .pixelHeight = 4000,
      .scale = 1.0,
      .title = "Article",
      .capturedAt = capturedAt,
      .metaFetched = true,
      .pageDescription = "About the article",
      .bodyText = "Body of the article",
  };
}

inline CaptureAttempt failedAttempt(Date capturedAt) {
  return CaptureAttempt{.status = CaptureStatus::failed,
                        .failureReason = FailureReason::timeout,
                        .capturedAt = capturedAt};
}

// A UUID provider that hands out 00000000-0000-4000-8000-000000000001, ...002 and so on, so
// that new item ids are the same in every run.
inline LibraryStore::UUIDProvider countingUUIDs() {
  auto next = std::make_shared<int>(0);
  return [next] {
    std::string digits = std::to_string(++*next);
    return "00000000-0000-4000-8000-" + std::string(12 - digits.size(), '0') + digits;
  };
}

// The entries of a folder, by name, with the content of each regular file ("<folder>" for a
// folder, "<other>" for anything else); empty when the folder does not exist.
inline std::map<std::string, std::string> folderContents(const std::filesystem::path& folder) {
  std::map<std::string, std::string> contents;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const auto status = entry.symlink_status();
    contents[entry.path().filename().string()] =
        std::filesystem::is_regular_file(status) ? fileText(entry.path())
        : std::filesystem::is_directory(status)  ? "<folder>"
                                                 : "<other>";
  }
  return contents;
}

// The names of a folder's entries.
inline std::vector<std::string> entryNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& [name, content] : folderContents(folder)) names.push_back(name);
  return names;
}

}  // namespace kvn::test
