/*
 * Converts a reminder schedule to and from JSON, trims its list of missed runs and resolves its
 * time zone. Reading enforces the length and count limits and throws at the first violation, while
 * writing emits whatever the value holds. A value built with an oversized field can therefore be
 * written, yet is refused when read back.
 */
#include "KVNCore/Records/ScheduleInfo.hpp"

#include "KVNPlatform/Base/TimeZones.hpp"

namespace kvn {

namespace {

// Returns the error instead of throwing it, so the throw stays visible at each call; the reader
// supplies the path of the key.
DecodingError corrupted(const KVNJSON::JSONObjectReader& reader, std::string_view key,
                        std::string description) {
  return DecodingError(DecodingError::Kind::dataCorrupted, reader.pathFor(key),
                       std::move(description));
}

}  // namespace

void ScheduleInfo::appendMissedRuns(const std::vector<Date>& dates) {
  if (dates.empty()) return;
  missedRuns.insert(missedRuns.end(), dates.begin(), dates.end());
  if (missedRuns.size() > missedRunsLimit) {
    // The surplus leaves from the front, where the oldest entries sit: 98 stored plus 5 appended
    // makes 103, so the first 3 go.
    missedRuns.erase(missedRuns.begin(),
                     missedRuns.begin() + static_cast<std::ptrdiff_t>(missedRuns.size() -
                                                                      missedRunsLimit));
  }
}

const date::time_zone* ScheduleInfo::timeZone() const {
  // Reading checks only the length of the identifier, so an unknown zone first shows here, as a
  // failed lookup.
  if (auto* zone = TimeZones::locate(timezone)) return zone;
  return TimeZones::current();
}

JSON ScheduleInfo::toJSON() const {
  JSON missed = JSON::array();
  for (Date date : missedRuns) missed.push_back(KVNJSON::encodeDate(date));
  JSON object = JSON::object();
  object["rule"] = rule;
  object["timezone"] = timezone;
  object["nextRun"] = KVNJSON::encodeOptionalDate(nextRun);
  object["lastRun"] = KVNJSON::encodeOptionalDate(lastRun);
  object["catchUpPolicy"] = catchUpPolicy;
  object["missedRuns"] = std::move(missed);
  object["reminderDueAt"] = KVNJSON::encodeOptionalDate(reminderDueAt);
  return object;
}

ScheduleInfo ScheduleInfo::fromJSON(const JSON& value, const std::string& codingPath) {
  const KVNJSON::JSONObjectReader reader(value, codingPath);
  ScheduleInfo info;

  info.rule = reader.requiredString("rule");
  if (info.rule.size() > maximumRuleLength) {
    throw corrupted(reader, "rule", "schedule.rule is too long");
  }

  // The fallback becomes part of the value, so writing the schedule back stores the zone that was
  // current at reading.
  info.timezone = reader.optionalString("timezone").value_or(TimeZones::currentIdentifier());
  if (info.timezone.size() > maximumTimeZoneLength) {
    throw corrupted(reader, "timezone", "schedule.timezone is too long");
  }

  info.nextRun = reader.optionalDate("nextRun");
  info.lastRun = reader.optionalDate("lastRun");
  info.catchUpPolicy =
      reader.optionalString("catchUpPolicy").value_or(std::string(catchUpPolicyLatestOnly));

  if (const JSON* missed = reader.present("missedRuns")) {
    if (!missed->is_array()) throw reader.typeMismatch("missedRuns", "array");
    // The count is checked before any entry is read, so an oversized array costs no parsing.
    if (missed->size() > missedRunsLimit) {
      throw corrupted(reader, "missedRuns", "schedule.missedRuns exceeds limit");
    }
    info.missedRuns.reserve(missed->size());
    for (std::size_t i = 0; i < missed->size(); ++i) {
      // The index goes into the path, so an error in the third entry points at "[2]" of the array.
      info.missedRuns.push_back(KVNJSON::decodeDate(
          (*missed)[i], reader.pathFor("missedRuns") + "[" + std::to_string(i) + "]"));
    }
  }

  info.reminderDueAt = reader.optionalDate("reminderDueAt");
  return info;
}

}  // namespace kvn
