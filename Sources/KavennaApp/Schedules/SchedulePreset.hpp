#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kvn {

// The choice of the reminder editors: a frequency (every day, every week on one weekday, every
// month on one day) and a time of day, turned into a five-field cron rule. The three editors
// (the item's reminder section and the selection and site sheets) share it. A plain value.
struct SchedulePreset {
  enum class Kind { daily, weekly, monthly };

  // The kinds in the order the editors offer them.
  static const std::vector<Kind>& allKinds();
  // "daily", "weekly" or "monthly".
  static std::string_view rawValue(Kind kind);
  // The kind's display text in the display language: "毎日", "毎週", "毎月".
  static std::string label(Kind kind);
  // The seven weekday names in cron order, Sunday first, in the display language; looked up
  // anew at every call so a change of language shows at once.
  static std::vector<std::string> weekdayNames();

  Kind kind = Kind::daily;
  // Cron weekday, 0 = Sunday to 6; used by the weekly kind.
  std::int64_t weekday = 1;
  // Day of the month, 1 to 31; used by the monthly kind.
  std::int64_t day = 1;
  std::int64_t hour = 9;
  // A multiple of 5 from 0 to 55 when chosen in a picker; a loaded rule may give any value.
  std::int64_t minute = 0;

  // The rule of the choice, built by CronSchedule::Preset: the value of a picker the kind hides
  // is not used.
  std::string rule() const;

  // Loads the choice from a stored rule. A rule that has not exactly five fields changes
  // nothing. Otherwise the minute and hour fields are taken when they read as whole numbers;
  // a numeric weekday field makes the choice weekly on that weekday, else a numeric day field
  // makes it monthly on that day, else it is daily. Lists, ranges and steps read as no number,
  // the month field is never read, and numbers are kept as they are even when no picker entry
  // carries them. Returns whether the rule had five fields.
  bool load(std::string_view storedRule);

  bool operator==(const SchedulePreset&) const = default;
};

}  // namespace kvn
