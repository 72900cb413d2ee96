#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "KVNLocalization/Lookup/TextArgument.hpp"

namespace kvn {

// Why a cron rule was refused: by the parser, by the reminder structure check or by the
// registration check. Two errors are equal when their case and payload are equal.
class CronScheduleError : public std::exception {
 public:
  // A text lookup: the shown text for a Japanese key with its arguments put in.
  using TextLookup =
      std::function<std::string(std::string_view key, std::span<const TextArgument> arguments)>;

  enum class Kind {
    wrongFieldCount,
    unsupportedSyntax,
    invalidToken,
    valueOutOfRange,
    moreThanOncePerDay,
    dayAndWeekdayBothSpecified,
    neverFires,
  };

  // The rule did not split into five fields; `count` is the number found.
  static CronScheduleError wrongFieldCount(std::int64_t count);
  // A field token holds a character other than digits, commas and hyphens (the whole token).
  static CronScheduleError unsupportedSyntax(std::string field, std::string token);
  // A token or element is not a number, an acceptable range or an acceptable step.
  static CronScheduleError invalidToken(std::string field, std::string token);
  // A number lies outside the field's range.
  static CronScheduleError valueOutOfRange(std::string field, std::int64_t value);
  static CronScheduleError moreThanOncePerDay();
  static CronScheduleError dayAndWeekdayBothSpecified();
  static CronScheduleError neverFires();

  Kind kind() const { return kind_; }
  // The field name ("分", "時", "日", "月", "曜日") of the three field errors, else empty.
  const std::string& field() const { return field_; }
  // The token of `unsupportedSyntax` and `invalidToken`, else empty.
  const std::string& token() const { return token_; }
  // The value of `valueOutOfRange`, the count of `wrongFieldCount`, else 0.
  std::int64_t value() const { return value_; }

  // The field name in the display language; a name other than the five is used unchanged.
  std::string localizedField() const;
  // The user-facing message in the display language.
  std::string errorDescription() const;

  // The same through a given lookup, so a message can be composed in a fixed language.
  std::string localizedField(const TextLookup& lookup) const;
  std::string errorDescription(const TextLookup& lookup) const;

  // The Japanese message, for logs and diagnostics; fixed when the error was made, without
  // reading the display language.
  const char* what() const noexcept override { return message_.c_str(); }

  bool operator==(const CronScheduleError& other) const {
    return kind_ == other.kind_ && field_ == other.field_ && token_ == other.token_ &&
           value_ == other.value_;
  }

 private:
  CronScheduleError(Kind kind, std::string field, std::string token, std::int64_t value);

  Kind kind_;
  std::string field_;
  std::string token_;
  std::int64_t value_;
  std::string message_;
};

}  // namespace kvn
