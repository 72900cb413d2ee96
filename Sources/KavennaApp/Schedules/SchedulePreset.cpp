#include "KavennaApp/Schedules/SchedulePreset.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>

#include "KVNCore/Schedule/CronSchedule.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"

namespace kvn {

namespace {

// A whole number: an optional sign and decimal digits only, within 64 bits.
std::optional<std::int64_t> wholeNumber(std::string_view piece) {
  std::string_view digits = piece;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    digits.remove_prefix(1);
  }
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(),
                                     [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // from_chars takes no "+".
  if (piece.front() == '+') piece.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (error != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
  return value;
}

// The pieces of a rule between space characters, empty ones dropped.
std::vector<std::string_view> pieces(std::string_view rule) {
  std::vector<std::string_view> result;
  std::size_t at = 0;
  while (at < rule.size()) {
    const std::size_t end = std::min(rule.find(' ', at), rule.size());
    if (end > at) result.push_back(rule.substr(at, end - at));
    at = end + 1;
  }
  return result;
}

// The preset takes plain ints; a loaded number beyond them is held at the nearest end, which no
// rule check accepts either.
int narrowed(std::int64_t value) {
  return static_cast<int>(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

}  // namespace

const std::vector<SchedulePreset::Kind>& SchedulePreset::allKinds() {
  static const std::vector<Kind> kinds = {Kind::daily, Kind::weekly, Kind::monthly};
  return kinds;
}

std::string_view SchedulePreset::rawValue(Kind kind) {
  switch (kind) {
    case Kind::weekly:
      return "weekly";
    case Kind::monthly:
      return "monthly";
    case Kind::daily:
      break;
  }
  return "daily";
}

std::string SchedulePreset::label(Kind kind) {
  switch (kind) {
    case Kind::weekly:
      return KVNLocalization::text("毎週");
    case Kind::monthly:
      return KVNLocalization::text("毎月");
    case Kind::daily:
      break;
  }
  return KVNLocalization::text("毎日");
}

std::vector<std::string> SchedulePreset::weekdayNames() {
  std::vector<std::string> names;
  for (const char* name : {"日", "月", "火", "水", "木", "金", "土"}) {
    // A table of their own: "日" and "月" alone also name the day and month fields of a rule.
    names.push_back(KVNLocalization::text(name, {}, "weekday"));
  }
  return names;
}

std::string SchedulePreset::rule() const {
  switch (kind) {
    case Kind::weekly:
      return CronSchedule::Preset::weekly(narrowed(weekday), narrowed(hour), narrowed(minute))
          .rule();
    case Kind::monthly:
      return CronSchedule::Preset::monthly(narrowed(day), narrowed(hour), narrowed(minute))
          .rule();
    case Kind::daily:
      break;
  }
  return CronSchedule::Preset::daily(narrowed(hour), narrowed(minute)).rule();
}

bool SchedulePreset::load(std::string_view storedRule) {
  const std::vector<std::string_view> fields = pieces(storedRule);
  if (fields.size() != 5) return false;
  if (const auto value = wholeNumber(fields[0])) minute = *value;
  if (const auto value = wholeNumber(fields[1])) hour = *value;
  if (fields[4] != "*") {
    if (const auto value = wholeNumber(fields[4])) {
      kind = Kind::weekly;
      weekday = *value;
      return true;
    }
  }
  if (fields[2] != "*") {
    if (const auto value = wholeNumber(fields[2])) {
      kind = Kind::monthly;
      day = *value;
      return true;
    }
  }
  kind = Kind::daily;
  return true;
}

}  // namespace kvn
