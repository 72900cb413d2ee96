#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "KVNCore/Records/CaptureGeneration.hpp"
#include "KVNCore/Records/CaptureSummary.hpp"
#include "KVNCore/Records/ContentMetadata.hpp"
#include "KVNPlatform/Base/Date.hpp"
#include "KVNCore/Records/ItemTag.hpp"
#include "KVNCore/Records/KVNJSON.hpp"
#include "KVNCore/Records/OGPMetadata.hpp"
#include "KVNCore/Records/ScheduleInfo.hpp"
#include "KVNCore/Records/UpdateInfo.hpp"

namespace kvn {

// One library item: one web page, identified by its URL, with everything the library knows
// about it. It is the content of the item's "metadata.json"; everything that shows or edits an
// item works on copies of this value and writes them back through the library store.
struct ItemMetadata {
  // The format version this program writes. The record accepts any integer and writes back the
  // value it holds; the library store decides which versions it loads.
  static constexpr std::int64_t currentSchemaVersion = 1;

  std::int64_t schemaVersion = currentSchemaVersion;
  // The item's id, equal to the name of its folder.
  std::string id;
  std::string url;
  std::string title;
  std::optional<std::string> description;
  // File names, inside the item's folder, of the stored Open Graph image and favicon.
  std::optional<std::string> ogImage;
  std::optional<std::string> favicon;
  // The host colour: "#" and six lower-case hexadecimal digits.
  std::optional<std::string> color;
  std::optional<OGPMetadata> ogp;
  // The latest capture in brief.
  CaptureSummary capture;
  // All generations in the order the store keeps them; a new one is appended at the end.
  std::vector<CaptureGeneration> captures;
  std::vector<ItemTag> tags;
  std::optional<ContentMetadata> content;
  std::optional<UpdateInfo> update;
  std::optional<ScheduleInfo> schedule;
  // When the item was put on the capture-waiting list.
  std::optional<Date> captureWaitingAt;
  // The raw object read from disk, less the keys the store retires. The store fills it after a
  // successful decode and merges every save into it, so that keys written by a newer version
  // survive. Never encoded.
  JSON preservedJSON = JSON::object();

  // True when the item was put on the capture-waiting list, or when its schedule has a reminder
  // that came due.
  bool isCaptureWaiting() const;
  // When the latest capture was taken.
  Date capturedAt() const { return capture.capturedAt; }
  // The last generation in list order that succeeded and has an image path; list order
  // decides, not the capture dates.
  std::optional<CaptureGeneration> latestSuccessfulGeneration() const;
  // The generations that succeeded, with or without an image path.
  std::int64_t successfulCaptureCount() const;

  // All 16 keys, absent fields as null. The preserved object is not written: the store merges
  // this object into it before writing the file.
  JSON toJSON() const;
  // Strict, except that "schemaVersion" defaults to 1, "tags" to an empty list, and an
  // unreadable "update" or "schedule" becomes absent. The preserved object is left empty.
  static ItemMetadata fromJSON(const JSON& value, const std::string& codingPath = "");
};

}  // namespace kvn
