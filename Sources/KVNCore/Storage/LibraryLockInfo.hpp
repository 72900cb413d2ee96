#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "KVNPlatform/Base/Date.hpp"
#include "KVNCore/Records/KVNJSON.hpp"

namespace kvn {

// The record of the library lock's holder, stored in ".kvn-lock.json" at the top of the library
// folder: which process on which machine holds the library, since when, and with which version.
//
// Beside the four keys every version reads, the record carries the machine identity under
// "machineID", so that two machines that share a host name are told apart; readers that do not
// know the key ignore it.
struct LibraryLockInfo {
  static constexpr std::string_view pidKey = "pid";
  static constexpr std::string_view hostNameKey = "hostName";
  static constexpr std::string_view launchedAtKey = "launchedAt";
  static constexpr std::string_view appVersionKey = "appVersion";
  static constexpr std::string_view machineIDKey = "machineID";

  // Process id of the holder.
  std::int32_t pid = 0;
  // Host name of the holder's machine as the system reports it.
  std::string hostName;
  // When the holder started.
  Date launchedAt{};
  // The holder's application version ("dev" for a build without one).
  std::string appVersion;
  // The holder's machine identity; absent in records of older versions and on machines that
  // have none.
  std::optional<std::string> machineID = std::nullopt;

  bool operator==(const LibraryLockInfo&) const = default;

  // Every key, the date in the stored date form, an absent machine identity as null.
  JSON toJSON() const;

  // Requires "pid" (an integer within signed 32 bits), "hostName", "launchedAt" and
  // "appVersion"; ignores other keys. "machineID" is read when it is a string and ignored
  // otherwise, so a record stays readable whatever a newer or damaged writer put there.
  // Throws DecodingError.
  static LibraryLockInfo fromJSON(const JSON& value, const std::string& codingPath = "");
};

}  // namespace kvn
