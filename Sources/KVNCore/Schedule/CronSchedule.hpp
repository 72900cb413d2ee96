#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KVNCore/Schedule/CronScheduleError.hpp"
#include "KVNPlatform/Base/Date.hpp"

namespace date {
class time_zone;
}

namespace kvn {

// A parsed five-field cron rule (minute, hour, day of month, month, weekday) and the times it
// fires. A plain value with no state: rules are stored as text and parsed again at every use.
// Parsing is a pure function of the text, so it can be fed arbitrary input.
struct CronSchedule {
  // The three rule shapes the reminder editors offer.
  class Preset {
   public:
    static Preset daily(int hour, int minute);
    static Preset weekly(int weekday, int hour, int minute);
    static Preset monthly(int day, int hour, int minute);

    // The rule text, minute first, numbers in plain decimal. The numbers are not validated:
    // they come from the editors' pickers.
    std::string rule() const;

    bool operator==(const Preset&) const = default;

   private:
    enum class Shape { daily, weekly, monthly };
    Preset(Shape shape, int dayOrWeekday, int hour, int minute)
        : shape_(shape), dayOrWeekday_(dayOrWeekday), hour_(hour), minute_(minute) {}

    Shape shape_;
    int dayOrWeekday_;
    int hour_;
    int minute_;
  };

  // The closed range of one field's accepted values.
  struct FieldRange {
    std::int64_t min;
    std::int64_t max;
  };

  // Days examined by nextRun: four years and a day, so a rule on 29 February always finds the
  // next leap day, and a rule on an impossible date stops after a bounded search.
  static constexpr int searchWindowDays = 1465;

  // The rule text without white space and line breaks at both ends; inner spacing is kept.
  std::string expression;
  // Allowed values of each field, ascending without duplicates; absent means any value.
  std::optional<std::vector<int>> minutes;
  std::optional<std::vector<int>> hours;
  std::optional<std::vector<int>> days;
  std::optional<std::vector<int>> months;
  // 0 = Sunday … 6 = Saturday; a 7 in the rule is folded to 0.
  std::optional<std::vector<int>> weekdays;

  // Parses a rule. Throws CronScheduleError: wrongFieldCount, unsupportedSyntax, invalidToken
  // or valueOutOfRange, the first problem found.
  explicit CronSchedule(std::string_view parsing);

  // Parses one field token with its name for messages and its accepted range. "*" gives an
  // absent list. Throws CronScheduleError.
  static std::optional<std::vector<int>> parseField(std::string_view token, std::string_view name,
                                                    FieldRange range);

  // Throws moreThanOncePerDay unless minute and hour are single values, then
  // dayAndWeekdayBothSpecified when both the day and the weekday are given.
  void validateStoredReminderStructure() const;

  // The rule of a stored reminder, when it is one the reminder runner reads: it parses and has
  // the structure above. None for any other text: such a reminder never comes due.
  static std::optional<CronSchedule> storedReminderRule(std::string_view rule);

  // The structure check, then neverFires when no run follows `now` in the search window.
  // A null zone means the current zone.
  void validateForRegistration(Date now, const date::time_zone* timeZone) const;

  // The first moment strictly after `after` at which the rule fires, its hours and minutes read
  // as local times of the zone (null means the current zone). A skipped local time resolves to
  // the first time after the gap, a repeated one to its first occurrence. None when nothing
  // fires within `searchWindowDays` days.
  std::optional<Date> nextRun(Date after, const date::time_zone* timeZone) const;

  bool operator==(const CronSchedule&) const = default;
};

}  // namespace kvn
