/*
 * Turns five-field rule text into ascending lists of allowed values and searches the calendar for
 * the moments that match them. The constructor trims and splits the text, passes each piece to
 * parseField with its row of kFields, and keeps an absent list for "*". nextRun reads those lists
 * without changing them. storedReminderRule and validateForRegistration share one structure check:
 * the first turns a failure into an empty result, the second lets it throw and also requires a
 * future run.
 */
#include "KVNCore/Schedule/CronSchedule.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <exception>
#include <set>

#include <date/tz.h>
#include <fmt/format.h>

#include "KVNCore/Text/UnicodeWhitespace.hpp"
#include "KVNPlatform/Base/TimeZones.hpp"

namespace kvn {

namespace {

// A rule has exactly these five fields, in this order.
constexpr std::size_t kFieldCount = 5;

// The name travels into thrown errors, where localizedField compares it with its own five names;
// one that differs is shown untranslated.
struct FieldSpec {
  std::string_view name;
  CronSchedule::FieldRange range;
};

// Row order must match the `lists` array in the constructor, which pairs the two by index.
constexpr FieldSpec kFields[kFieldCount] = {
    {"分", {0, 59}},
    {"時", {0, 23}},
    {"日", {1, 31}},
    {"月", {1, 12}},
    // 0 and 7 both mean Sunday; 7 is folded to 0 after parsing.
    {"曜日", {0, 7}},
};

// A hyphen passes here even as a sign: "-5" is later split as a range with an empty lower bound
// and refused as invalidToken.
constexpr std::string_view kListCharacters = "0123456789,-";

// A non-empty run of ASCII digits that fits a signed 64-bit integer, else none.
std::optional<std::int64_t> decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // from_chars would accept a leading minus, so the digits are checked first.
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A digit run too long for 64 bits ends here, so callers report it as invalidToken and not as
  // valueOutOfRange.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The pieces of a text between separators, empty pieces kept.
std::vector<std::string_view> splitKeepingEmpty(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t found = text.find(separator, start);
    // The last piece is pushed even when empty, so an empty text gives one empty piece and "1,,2"
    // gives "1", "" and "2".
    if (found == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, found - start));
    start = found + 1;
  }
}

std::vector<int> parseStep(std::string_view token, std::string_view name,
                           CronSchedule::FieldRange range) {
  std::string_view rest = token.substr(2);
  if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
  const std::optional<std::int64_t> step = decimal(rest);
  const std::int64_t count = range.max - range.min + 1;
  if (!step || *step <= 0 || *step > count) {
    throw CronScheduleError::invalidToken(std::string(name), std::string(token));
  }
  std::vector<int> values;
  for (std::int64_t value = range.min; value <= range.max; value += *step) {
    values.push_back(static_cast<int>(value));
  }
  return values;
}

void addRange(std::string_view element, std::string_view name, CronSchedule::FieldRange range,
              std::set<int>& values) {
  const std::vector<std::string_view> bounds = splitKeepingEmpty(element, '-');
  const auto invalid = [&] {
    return CronScheduleError::invalidToken(std::string(name), std::string(element));
  };
  // "1-2-3" has three pieces and is refused.
  if (bounds.size() != 2) throw invalid();
  const std::optional<std::int64_t> lower = decimal(bounds[0]);
  const std::optional<std::int64_t> upper = decimal(bounds[1]);
  // Ranges do not wrap around: "22-3" for hours is invalid.
  if (!lower || !upper || *upper < *lower) throw invalid();
  if (*lower < range.min || *lower > range.max) {
    throw CronScheduleError::valueOutOfRange(std::string(name), *lower);
  }
  // The lower bound is in range, so the loop reports max + 1 at the latest and never runs
  // through a huge upper bound.
  for (std::int64_t value = *lower; value <= *upper; ++value) {
    // For minutes "50-70" reports 60, the first value outside. The values 50 to 59 are already
    // inserted by then, but the exception abandons the whole set.
    if (value > range.max) throw CronScheduleError::valueOutOfRange(std::string(name), value);
    values.insert(static_cast<int>(value));
  }
}

// An absent list matches everything. The binary search needs the list in ascending order.
bool contains(const std::optional<std::vector<int>>& list, int value) {
  return !list || std::binary_search(list->begin(), list->end(), value);
}

std::vector<int> allValues(int min, int max) {
  std::vector<int> values;
  for (int value = min; value <= max; ++value) values.push_back(value);
  return values;
}

}  // namespace

// Presets.

CronSchedule::Preset CronSchedule::Preset::daily(int hour, int minute) {
  // The unused day slot is fixed at 0, so daily presets with the same time compare equal.
  return Preset(Shape::daily, 0, hour, minute);
}

CronSchedule::Preset CronSchedule::Preset::weekly(int weekday, int hour, int minute) {
  return Preset(Shape::weekly, weekday, hour, minute);
}

CronSchedule::Preset CronSchedule::Preset::monthly(int day, int hour, int minute) {
  return Preset(Shape::monthly, day, hour, minute);
}

// The factories take the hour before the minute, the text has them reversed: weekly(1, 9, 30)
// gives "30 9 * * 1".
std::string CronSchedule::Preset::rule() const {
  switch (shape_) {
    case Shape::daily:
      return fmt::format("{} {} * * *", minute_, hour_);
    case Shape::weekly:
      return fmt::format("{} {} * * {}", minute_, hour_, dayOrWeekday_);
    case Shape::monthly:
      return fmt::format("{} {} {} * *", minute_, hour_, dayOrWeekday_);
  }
  return {};
}

// Parsing.

CronSchedule::CronSchedule(std::string_view parsing) {
  const std::string_view trimmed = UnicodeWhitespace::trimmingWhitespaceAndNewlines(parsing);
  const std::vector<std::string_view> pieces = UnicodeWhitespace::splitAtWhitespace(trimmed);
  if (pieces.size() != kFieldCount) {
    throw CronScheduleError::wrongFieldCount(static_cast<std::int64_t>(pieces.size()));
  }
  std::optional<std::vector<int>>* lists[kFieldCount] = {&minutes, &hours, &days, &months,
                                                         &weekdays};
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    *lists[i] = parseField(pieces[i], kFields[i].name, kFields[i].range);
  }
  // The set restores the ascending order that folding breaks: "5-7" parses to 5, 6, 7 and becomes
  // 0, 5, 6. "0,7" shrinks to one value.
  if (weekdays) {
    std::set<int> folded;
    for (int weekday : *weekdays) folded.insert(weekday == 7 ? 0 : weekday);
    weekdays = std::vector<int>(folded.begin(), folded.end());
  }
  // Equality includes this text, so "0 9 * * *" and "00 9 * * *" compare unequal although their
  // lists are the same.
  expression = std::string(trimmed);
}

std::optional<std::vector<int>> CronSchedule::parseField(std::string_view token,
                                                         std::string_view name, FieldRange range) {
  if (token == "*") return std::nullopt;
  if (token.starts_with("*/")) return parseStep(token, name, range);
  // Steps were handled above, so a "*" or "/" left here, as in "1-10/2", is unsupported. An empty
  // token passes and is caught by the empty-element check.
  if (token.find_first_not_of(kListCharacters) != std::string_view::npos) {
    throw CronScheduleError::unsupportedSyntax(std::string(name), std::string(token));
  }
  const std::vector<std::string_view> elements = splitKeepingEmpty(token, ',');
  // Checked before any element is parsed, so "1,,99" is reported as a malformed token and not as
  // 99 out of range.
  if (std::any_of(elements.begin(), elements.end(), [](auto e) { return e.empty(); })) {
    throw CronScheduleError::invalidToken(std::string(name), std::string(token));
  }
  std::set<int> values;
  for (std::string_view element : elements) {
    if (element.find('-') != std::string_view::npos) {
      addRange(element, name, range, values);
      continue;
    }
    const std::optional<std::int64_t> value = decimal(element);
    if (!value) throw CronScheduleError::invalidToken(std::string(name), std::string(element));
    if (*value < range.min || *value > range.max) {
      throw CronScheduleError::valueOutOfRange(std::string(name), *value);
    }
    values.insert(static_cast<int>(*value));
  }
  return std::vector<int>(values.begin(), values.end());
}

// Reminder checks.

void CronSchedule::validateStoredReminderStructure() const {
  // Counts parsed values, not characters: "9-9" is a single hour, while "*" is an absent list and
  // fails.
  const bool singleMinute = minutes && minutes->size() == 1;
  const bool singleHour = hours && hours->size() == 1;
  if (!singleMinute || !singleHour) throw CronScheduleError::moreThanOncePerDay();
  if (days && weekdays) throw CronScheduleError::dayAndWeekdayBothSpecified();
}

std::optional<CronSchedule> CronSchedule::storedReminderRule(std::string_view rule) {
  try {
    CronSchedule parsed(rule);
    parsed.validateStoredReminderStructure();
    return parsed;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void CronSchedule::validateForRegistration(Date now, const date::time_zone* timeZone) const {
  validateStoredReminderStructure();
  // nextRun also returns none when no zone is available, and that is reported as neverFires too. A
  // typical case is "0 9 31 2 *", 31 February.
  if (!nextRun(now, timeZone)) throw CronScheduleError::neverFires();
}

// Next run.

std::optional<Date> CronSchedule::nextRun(Date after, const date::time_zone* timeZone) const {
  using std::chrono::seconds;
  const date::time_zone* zone = timeZone ? timeZone : TimeZones::current();
  if (!zone) return std::nullopt;

  // Month, day and weekday must all match, unlike common cron, where a given day and weekday are
  // alternatives.
  const auto matchesDay = [&](date::local_days day) {
    const date::year_month_day ymd{day};
    const date::weekday weekday{day};
    return contains(months, static_cast<int>(static_cast<unsigned>(ymd.month()))) &&
           contains(days, static_cast<int>(static_cast<unsigned>(ymd.day()))) &&
           contains(weekdays, static_cast<int>(weekday.c_encoding()));
  };
  const std::vector<int> candidateHours = hours.value_or(allValues(0, 23));
  const std::vector<int> candidateMinutes = minutes.value_or(allValues(0, 59));
  // The latest whole second a Date can hold; a run beyond it cannot be expressed.
  const date::sys_seconds latest = date::floor<seconds>(Date::max());

  // The search begins on the local day of `after` itself, since a later time that day may still
  // match.
  date::local_days day = date::floor<date::days>(zone->to_local(date::floor<seconds>(after)));
  // Stepping local calendar days keeps days of 23 or 25 hours from shifting the search.
  for (int examined = 0; examined < searchWindowDays; ++examined, day += date::days{1}) {
    if (!matchesDay(day)) continue;
    for (int hour : candidateHours) {
      for (int minute : candidateMinutes) {
        const date::local_seconds local{day + std::chrono::hours{hour} +
                                        std::chrono::minutes{minute}};
        // The first occurrence of a repeated time; the end of the gap for a skipped one.
        const date::sys_seconds moment = zone->to_sys(local, date::choose::earliest);
        // Compared in whole seconds before the conversion to Date, which could not hold the
        // moment.
        if (moment > latest) return std::nullopt;
        // A gap can push a time onto another date. Samoa skipped 30 December 2011, so times on
        // that day resolve to the start of the 31st, which a rule for day 30 must not match.
        if (!matchesDay(date::floor<date::days>(zone->to_local(moment)))) continue;
        // The strict comparison lets a caller pass a result back in and move forward. If 02:00 and
        // 02:30 both fall in a gap ending at 03:00, they give the same moment, and it is returned
        // once.
        if (moment > after) return Date(moment);
      }
    }
  }
  return std::nullopt;
}

}  // namespace kvn
