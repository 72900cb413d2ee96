/*
 * Formats dates through one ICU date-time format that the constructor builds from two styles, a
 * locale and a time zone. string() converts the date to milliseconds, formats them under the mutex
 * and returns UTF-8. When ICU cannot make the format, format_ stays null and string() returns an
 * empty text.
 */
#include "KVNLocalization/Formats/DateFormatter.hpp"

#include <chrono>

#include <unicode/timezone.h>

namespace kvn {

namespace {

icu::DateFormat::EStyle icuStyle(DateFormatter::Style style) {
  switch (style) {
    case DateFormatter::Style::noStyle: return icu::DateFormat::kNone;
    case DateFormatter::Style::shortStyle: return icu::DateFormat::kShort;
    case DateFormatter::Style::mediumStyle: return icu::DateFormat::kMedium;
    case DateFormatter::Style::longStyle: return icu::DateFormat::kLong;
    case DateFormatter::Style::fullStyle: return icu::DateFormat::kFull;
  }
  return icu::DateFormat::kNone;
}

}  // namespace

DateFormatter::DateFormatter(Style dateStyle, Style timeStyle, const icu::Locale& locale,
                             const std::string& timeZoneIdentifier)
    : locale_(locale), timeZoneIdentifier_(timeZoneIdentifier) {
  format_.reset(icu::DateFormat::createDateTimeInstance(icuStyle(dateStyle), icuStyle(timeStyle),
                                                        locale_));
  if (format_) {
    // adoptTimeZone takes ownership of the new zone object, so nothing here deletes it.
    format_->adoptTimeZone(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZoneIdentifier_)));
  }
}

std::string DateFormatter::string(Date date) const {
  if (!format_) return {};
  const auto milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
  icu::UnicodeString text;
  {
    // The lock covers just the ICU call; text is local, so its conversion to UTF-8 needs no lock.
    std::lock_guard lock(mutex_);
    format_->format(static_cast<UDate>(milliseconds), text);
  }
  std::string result;
  text.toUTF8String(result);
  return result;
}

}  // namespace kvn
