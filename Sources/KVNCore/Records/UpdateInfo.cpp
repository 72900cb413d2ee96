/*
 * Converts the update record to and from a JSON object, key by key, so a field added to one
 * direction needs its partner in the other.
 */
#include "KVNCore/Records/UpdateInfo.hpp"

#include <date/date.h>

namespace kvn {

// The calendar date counts whole days, so it is cast to the tick of Date before it can be stored
// as one.
const Date UpdateInfo::distantPast =
    std::chrono::time_point_cast<Date::duration>(date::sys_days(date::year{1} / 1 / 1));

JSON UpdateInfo::toJSON() const {
  return JSON{
      {"lastChecked", KVNJSON::encodeDate(lastChecked)},
      {"etag", KVNJSON::optionalValue(etag)},
      {"lastModified", KVNJSON::optionalValue(lastModified)},
      {"contentHash", KVNJSON::optionalValue(contentHash)},
      {"status", std::string(status.rawValue())},
      {"unread", unread},
  };
}

UpdateInfo UpdateInfo::fromJSON(const JSON& value, const std::string& codingPath) {
  KVNJSON::JSONObjectReader reader(value, codingPath);
  // A missing status leaves this empty, and an empty optional equals no text, so it ends as
  // unchanged just like an unknown text.
  const std::optional<std::string> status = reader.optionalString("status");
  return UpdateInfo{
      .lastChecked = reader.optionalDate("lastChecked").value_or(distantPast),
      .etag = reader.optionalString("etag"),
      .lastModified = reader.optionalString("lastModified"),
      .contentHash = reader.optionalString("contentHash"),
      .status = status == "changed" ? UpdateStatus::changed : UpdateStatus::unchanged,
      .unread = reader.optionalBool("unread").value_or(false),
  };
}

}  // namespace kvn
