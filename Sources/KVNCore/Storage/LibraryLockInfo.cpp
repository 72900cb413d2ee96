/*
 * Converts the library lock record to and from JSON. Both directions use the same key constants,
 * so a record written by toJSON() can be read back by fromJSON().
 */
#include "KVNCore/Storage/LibraryLockInfo.hpp"

#include <limits>

namespace kvn {

JSON LibraryLockInfo::toJSON() const {
  JSON object = JSON::object();
  object[pidKey] = pid;
  object[hostNameKey] = hostName;
  object[launchedAtKey] = KVNJSON::encodeDate(launchedAt);
  object[appVersionKey] = appVersion;
  object[machineIDKey] = KVNJSON::optionalValue(machineID);
  return object;
}

LibraryLockInfo LibraryLockInfo::fromJSON(const JSON& value, const std::string& codingPath) {
  const KVNJSON::JSONObjectReader reader(value, codingPath);
  LibraryLockInfo info;

  const std::int64_t pid = reader.requiredInt(pidKey);
  // The range is tested on the 64-bit value, before the cast narrows it: 4294967297 would
  // otherwise turn into process id 1.
  if (pid < std::numeric_limits<std::int32_t>::min() ||
      pid > std::numeric_limits<std::int32_t>::max()) {
    throw DecodingError(DecodingError::Kind::dataCorrupted, reader.pathFor(pidKey),
                        "pid is outside the range of a process id");
  }
  info.pid = static_cast<std::int32_t>(pid);
  info.hostName = reader.requiredString(hostNameKey);
  info.launchedAt = reader.requiredDate(launchedAtKey);
  info.appVersion = reader.requiredString(appVersionKey);

  // The null that toJSON() writes for a missing identity is no string, so it reads back as no
  // identity.
  if (const JSON* machineID = reader.present(machineIDKey); machineID && machineID->is_string()) {
    info.machineID = machineID->get<std::string>();
  }
  return info;
}

}  // namespace kvn
