#pragma once

#include <memory>
#include <mutex>
#include <string>

#include <unicode/datefmt.h>
#include <unicode/locid.h>

#include "KVNPlatform/Base/Date.hpp"

namespace kvn {

// Turns a date into the text a person reads, in one locale's date and time styles and one time
// zone, both fixed when the formatter is made. Safe to share between threads.
class DateFormatter {
 public:
  enum class Style { noStyle, shortStyle, mediumStyle, longStyle, fullStyle };

  // An unknown time zone identifier gives GMT, as ICU does.
  DateFormatter(Style dateStyle, Style timeStyle, const icu::Locale& locale,
                const std::string& timeZoneIdentifier);

  DateFormatter(const DateFormatter&) = delete;
  DateFormatter& operator=(const DateFormatter&) = delete;

  std::string string(Date date) const;

  const icu::Locale& locale() const { return locale_; }
  const std::string& timeZoneIdentifier() const { return timeZoneIdentifier_; }

 private:
  icu::Locale locale_;
  std::string timeZoneIdentifier_;
  // ICU formatters keep a calendar they change while formatting, so uses are serialised.
  mutable std::mutex mutex_;
  std::unique_ptr<icu::DateFormat> format_;
};

}  // namespace kvn
