#pragma once

#include <optional>
#include <string>

#include "KVNPlatform/Base/Date.hpp"
#include "KVNCore/Records/KVNJSON.hpp"
#include "KVNCore/Records/UpdateStatus.hpp"

namespace kvn {

// The update record that item files of earlier versions carry: when the page was last checked
// for changes, the HTTP validators and content hash seen then, and whether it had changed and
// the change is unseen. This version neither creates nor changes it; it reads it leniently and
// writes it back so that the information survives.
struct UpdateInfo {
  // The date a record without "lastChecked" reads as: the first moment of year 1 in UTC, the
  // "distant past" that stands for "never checked".
  static const Date distantPast;

  Date lastChecked;
  std::optional<std::string> etag;
  std::optional<std::string> lastModified;
  std::optional<std::string> contentHash;
  UpdateStatus status = UpdateStatus::unchanged;
  bool unread = false;

  bool operator==(const UpdateInfo&) const = default;

  // All six keys; absent texts as null.
  JSON toJSON() const;
  // Missing or null keys take their defaults ("lastChecked" the distant past); "status" is
  // `changed` only for exactly "changed". A value of the wrong JSON type, or a date text that
  // is no date, fails the decoding.
  static UpdateInfo fromJSON(const JSON& value, const std::string& codingPath = "");
};

}  // namespace kvn
