#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KVNPlatform/Base/Date.hpp"
#include "KVNCore/Records/KVNJSON.hpp"

namespace date {
class time_zone;
}

namespace kvn {

// The capture-reminder schedule of one item or one site: the cron rule, the zone its hours and
// minutes are read in, the reminder runner's bookkeeping and the mark that a reminder waits for
// a capture. Stored as the value of "schedule" in "metadata.json" and "site.json".
//
// A plain value; build it with designated initialisers in field order. The limits below are
// tested only when reading, never when building or writing.
struct ScheduleInfo {
  // The policy every schedule the application creates carries, and the default when reading.
  static constexpr std::string_view catchUpPolicyLatestOnly = "latest-only";
  // The newest missed runs kept; one hundred is far more than a user reviews, and it bounds
  // the size of a stored record whose reminder was left unattended for years.
  static constexpr std::size_t missedRunsLimit = 100;
  // Most UTF-8 bytes of a stored rule accepted when reading. Preset rules are under 20 bytes;
  // the bound keeps a damaged or hostile file from handing the parser a huge text.
  static constexpr std::size_t maximumRuleLength = 128;
  // Most UTF-8 bytes of a stored zone identifier accepted when reading. IANA identifiers are
  // at most about 30 bytes.
  static constexpr std::size_t maximumTimeZoneLength = 128;

  // The cron rule text, as the parser's trimmed `expression`. Parsed again at every use.
  std::string rule;
  // The IANA identifier of the zone the rule is read in. Not checked against the database.
  std::string timezone;
  // The next moment the rule fires after the latest evaluation.
  std::optional<Date> nextRun = std::nullopt;
  // The check time at which the reminder runner last marked the schedule as due.
  std::optional<Date> lastRun = std::nullopt;
  // How missed runs are caught up. Only "latest-only" is implemented; other texts are carried.
  std::string catchUpPolicy = std::string(catchUpPolicyLatestOnly);
  // Due runs superseded by a later due run, oldest first, the newest `missedRunsLimit` at most.
  std::vector<Date> missedRuns = {};
  // The run time of the reminder now waiting for a capture; present means waiting.
  std::optional<Date> reminderDueAt = std::nullopt;

  bool operator==(const ScheduleInfo&) const = default;

  // Appends the dates in the given order and keeps the newest `missedRunsLimit` by position.
  // An empty list changes nothing, even when more than the limit are stored.
  void appendMissedRuns(const std::vector<Date>& dates);

  // The zone named by `timezone`, or the current zone when the database does not know it.
  // Never null while the database has at least UTC.
  const date::time_zone* timeZone() const;

  // All seven keys; absent dates as null, `missedRuns` always an array.
  JSON toJSON() const;

  // Reads one "schedule" object. Throws DecodingError: for a missing or mistyped key, for a
  // date that is not ISO 8601, and with the descriptions "schedule.rule is too long",
  // "schedule.timezone is too long" and "schedule.missedRuns exceeds limit".
  static ScheduleInfo fromJSON(const JSON& value, const std::string& codingPath = "");
};

}  // namespace kvn
