#include "KVNCore/Records/KVNDateFormat.hpp"

#include <algorithm>
#include <charconv>

#include <date/date.h>
#include <date/tz.h>
#include <fmt/format.h>

#include "KVNPlatform/Base/TimeZones.hpp"

namespace kvn::KVNDateFormat {

namespace {

using SecondsPoint = std::chrono::sys_seconds;

// The whole seconds the text's four year digits can carry in UTC.
constexpr SecondsPoint firstStorableSecond{date::sys_days(date::year{0} / 1 / 1)};
constexpr SecondsPoint lastStorableSecond{date::sys_days(date::year{10000} / 1 / 1) -
                                          std::chrono::seconds(1)};

std::string utcText(SecondsPoint seconds) { return date::format("%FT%TZ", seconds); }

const date::time_zone* writerZone() {
  // Fixed at first use: a later change of the machine's zone does not change written dates.
  static const date::time_zone* zone = TimeZones::current();
  return zone;
}

bool readDigits(std::string_view text, size_t& pos, size_t count, int& out) {
  if (pos + count > text.size()) return false;
  int value = 0;
  for (size_t i = 0; i < count; ++i) {
    char c = text[pos + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  out = value;
  pos += count;
  return true;
}

bool expect(std::string_view text, size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

std::string string(Date value) { return string(value, writerZone()); }

std::string string(Date value, const date::time_zone* zone) {
  using namespace std::chrono;
  const auto seconds =
      std::clamp(floor<std::chrono::seconds>(value), firstStorableSecond, lastStorableSecond);
  if (!zone) return utcText(seconds);
  const auto info = zone->get_info(seconds);
  // Historic local mean times have offsets with seconds, which the text form cannot carry;
  // such dates are written in UTC so that they read back to the same moment.
  if (info.offset.count() % 60 != 0) return utcText(seconds);
  // The local form has the same four year digits; near the ends of the range a zone's offset
  // can carry it past them, and UTC is written instead.
  const SecondsPoint local = seconds + info.offset;
  if (local < firstStorableSecond || local > lastStorableSecond) return utcText(seconds);
  const auto offsetMinutes = duration_cast<minutes>(info.offset).count();
  // A zero offset is written as "Z", as ISO 8601 internet date-time writers do.
  if (offsetMinutes == 0) return utcText(seconds);
  std::string text = date::format("%FT%T", local);
  const char sign = offsetMinutes < 0 ? '-' : '+';
  const long long magnitude = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  return text + fmt::format("{}{:02}:{:02}", sign, magnitude / 60, magnitude % 60);
}

std::optional<Date> date(std::string_view text) {
  using namespace std::chrono;
  size_t pos = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!readDigits(text, pos, 4, year) || !expect(text, pos, '-') ||
      !readDigits(text, pos, 2, month) || !expect(text, pos, '-') ||
      !readDigits(text, pos, 2, day) || !expect(text, pos, 'T') ||
      !readDigits(text, pos, 2, hour) || !expect(text, pos, ':') ||
      !readDigits(text, pos, 2, minute) || !expect(text, pos, ':') ||
      !readDigits(text, pos, 2, second)) {
    return std::nullopt;
  }
  long long fractionNanos = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    size_t digits = 0;
    long long scale = 100'000'000;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      if (scale > 0) fractionNanos += (text[pos] - '0') * scale;
      scale /= 10;
      ++pos;
      ++digits;
    }
    if (digits == 0) return std::nullopt;
  }
  int offsetSeconds = 0;
  if (pos >= text.size()) return std::nullopt;
  if (text[pos] == 'Z') {
    ++pos;
  } else if (text[pos] == '+' || text[pos] == '-') {
    const int sign = text[pos] == '-' ? -1 : 1;
    ++pos;
    int oh, om;
    if (!readDigits(text, pos, 2, oh) || !expect(text, pos, ':') || !readDigits(text, pos, 2, om)) {
      return std::nullopt;
    }
    if (oh > 23 || om > 59) return std::nullopt;
    offsetSeconds = sign * (oh * 3600 + om * 60);
  } else {
    return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;
  if (hour > 23 || minute > 59 || second > 60) return std::nullopt;
  const date::year_month_day ymd{date::year{year}, date::month{static_cast<unsigned>(month)},
                                 date::day{static_cast<unsigned>(day)}};
  if (!ymd.ok()) return std::nullopt;
  const auto dayPoint = date::sys_days(ymd);
  const auto whole = dayPoint + hours(hour) + minutes(minute) + seconds(second) -
                     seconds(offsetSeconds);
  // An offset or a leap second can carry the moment past the four-digit years in UTC; such a
  // moment could not be written back, so it is refused here rather than lost at the next save.
  if (whole < firstStorableSecond || whole > lastStorableSecond) return std::nullopt;
  return time_point_cast<Date::duration>(whole) +
         duration_cast<Date::duration>(nanoseconds(fractionNanos));
}

}  // namespace kvn::KVNDateFormat
