/*
 * Fills printf-like placeholders with typed arguments, writing numbers as the locale does.
 * format() copies literal text, reads each placeholder with readPlaceholder() and lets the
 * argument's own type, then the placeholder's kind, choose the conversion. placeholders() walks a
 * format the same way but just lists what it finds, so a change to the scan must be made in both.
 * Each walk owns the counter from which unnumbered placeholders take their arguments. A
 * placeholder that cannot be read or filled stays in the text as written.
 */
#include "KVNLocalization/Lookup/TextFormat.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include <unicode/numberformatter.h>

namespace kvn::TextFormat {

namespace {

// printf's default number of digits after the point for "%f".
constexpr int kDefaultPrecision = 6;

// More digits than a double holds say nothing; a larger precision is a typo in a catalogue.
constexpr int kMaximumPrecision = 17;

// Argument positions beyond this cannot refer to a real argument list; refusing them keeps a
// typo such as "%99999999$@" from being read as a placeholder.
constexpr std::size_t kMaximumPosition = 99;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the placeholder that begins with the "%" at `offset`, or none when none begins there.
std::optional<Placeholder> readPlaceholder(std::string_view format, std::size_t offset,
                                           std::size_t& nextSequential) {
  std::size_t i = offset + 1;
  std::optional<std::size_t> position;

  // Digits are a position only when "$" follows. In "%5d" they are not: i stays on the "5", no
  // conversion matches and the result is none, so field widths are not accepted.
  std::size_t digitsEnd = i;
  while (digitsEnd < format.size() && isDigit(format[digitsEnd])) ++digitsEnd;
  if (digitsEnd > i && digitsEnd < format.size() && format[digitsEnd] == '$') {
    std::size_t value = 0;
    auto [end, error] = std::from_chars(format.data() + i, format.data() + digitsEnd, value);
    // Positions are written from 1 and stored from 0, so "%2$@" refers to argument 1. Refusing 0
    // also keeps value - 1 from wrapping.
    if (error != std::errc() || value == 0 || value > kMaximumPosition) return std::nullopt;
    position = value - 1;
    i = digitsEnd + 1;
  }

  int precision = -1;
  if (i < format.size() && format[i] == '.') {
    std::size_t start = ++i;
    while (i < format.size() && isDigit(format[i])) ++i;
    // A point without digits means precision 0, as in printf; -1 remains the mark for no point at
    // all.
    precision = 0;
    if (i > start) {
      auto [end, error] = std::from_chars(format.data() + start, format.data() + i, precision);
      if (error != std::errc() || precision > kMaximumPrecision) return std::nullopt;
    }
  }

  struct Conversion {
    std::string_view text;
    PlaceholderKind kind;
  };
  // Longest spellings first, so "%lld" is not read as "%l" followed by text.
  static constexpr Conversion conversions[] = {
      {"lld", PlaceholderKind::integer}, {"llu", PlaceholderKind::integer},
      {"lli", PlaceholderKind::integer}, {"ld", PlaceholderKind::integer},
      {"lu", PlaceholderKind::integer},  {"li", PlaceholderKind::integer},
      {"lf", PlaceholderKind::floating}, {"d", PlaceholderKind::integer},
      {"i", PlaceholderKind::integer},   {"u", PlaceholderKind::integer},
      {"f", PlaceholderKind::floating},  {"@", PlaceholderKind::text},
  };
  for (const auto& conversion : conversions) {
    // i is at most format.size() here, so substr() cannot throw; at the end it gives an empty view
    // that matches nothing.
    if (format.substr(i, conversion.text.size()) != conversion.text) continue;
    // Only a floating-point placeholder has a precision.
    if (precision >= 0 && conversion.kind != PlaceholderKind::floating) return std::nullopt;
    Placeholder placeholder;
    placeholder.offset = offset;
    // The length counts from the "%": "%2$.1f" gives 6.
    placeholder.length = i + conversion.text.size() - offset;
    placeholder.kind = conversion.kind;
    placeholder.precision =
        conversion.kind == PlaceholderKind::floating && precision < 0 ? kDefaultPrecision : precision;
    // The counter moves only for a placeholder that was read and has no position: "%lld %1$@ %lld"
    // refers to arguments 0, 0 and 1.
    placeholder.argument = position ? *position : nextSequential++;
    return placeholder;
  }
  return std::nullopt;
}

std::string toUTF8(const icu::UnicodeString& text) {
  std::string result;
  text.toUTF8String(result);
  return result;
}

std::string shortestDecimal(double value) {
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return error == std::errc() ? std::string(buffer, end) : std::string();
}

}  // namespace

std::vector<Placeholder> placeholders(std::string_view format) {
  std::vector<Placeholder> result;
  std::size_t nextSequential = 0;
  std::size_t i = 0;
  while ((i = format.find('%', i)) != std::string_view::npos) {
    // Checked first, so the second "%" of "%%d" does not begin a placeholder.
    if (format.substr(i, 2) == "%%") {
      i += 2;
      continue;
    }
    if (auto placeholder = readPlaceholder(format, i, nextSequential)) {
      result.push_back(*placeholder);
      i += placeholder->length;
    } else {
      // Steps over the "%" alone, so a placeholder close behind it is still found: "%5%d" yields
      // "%d".
      ++i;
    }
  }
  return result;
}

std::string formatInteger(std::int64_t value, const icu::Locale& locale) {
  UErrorCode status = U_ZERO_ERROR;
  auto text = icu::number::NumberFormatter::withLocale(locale)
                  .grouping(UNUM_GROUPING_OFF)
                  .formatInt(value, status)
                  .toString(status);
  if (U_FAILURE(status)) return std::to_string(value);
  return toUTF8(text);
}

std::string formatFloating(double value, int precision, const icu::Locale& locale) {
  UErrorCode status = U_ZERO_ERROR;
  auto formatter = icu::number::NumberFormatter::withLocale(locale).grouping(UNUM_GROUPING_OFF);
  icu::UnicodeString text;
  // A negative precision asks for as many fraction digits as the value needs; 0 or more fixes
  // their number, so 2.0 with precision 1 gives "2.0" in English.
  if (precision >= 0) {
    text = formatter.precision(icu::number::Precision::fixedFraction(precision))
               .formatDouble(value, status)
               .toString(status);
  } else {
    text = formatter.precision(icu::number::Precision::unlimited())
               .formatDouble(value, status)
               .toString(status);
  }
  if (U_FAILURE(status)) return shortestDecimal(value);
  return toUTF8(text);
}

std::string format(std::string_view format, std::span<const TextArgument> arguments,
                   const icu::Locale& locale) {
  std::string result;
  result.reserve(format.size());
  std::size_t nextSequential = 0;
  std::size_t i = 0;
  while (i < format.size()) {
    std::size_t percent = format.find('%', i);
    if (percent == std::string_view::npos) {
      result.append(format.substr(i));
      break;
    }
    result.append(format.substr(i, percent - i));
    if (format.substr(percent, 2) == "%%") {
      result += '%';
      i = percent + 2;
      continue;
    }
    auto placeholder = readPlaceholder(format, percent, nextSequential);
    if (!placeholder) {
      result += '%';
      i = percent + 1;
      continue;
    }
    i = percent + placeholder->length;
    // A missing argument leaves the placeholder visible as written; an unnumbered one has still
    // used up its index.
    if (placeholder->argument >= arguments.size()) {
      result.append(format.substr(percent, placeholder->length));
      continue;
    }
    const auto& value = arguments[placeholder->argument].value();
    // Text goes in unchanged whatever the placeholder's kind, even for "%lld", and is not itself
    // scanned for "%".
    if (auto* text = std::get_if<std::string>(&value)) {
      result += *text;
    } else if (auto* integer = std::get_if<std::int64_t>(&value)) {
      if (placeholder->kind == PlaceholderKind::floating) {
        result += formatFloating(static_cast<double>(*integer), placeholder->precision, locale);
      } else {
        result += formatInteger(*integer, locale);
      }
    } else if (auto* floating = std::get_if<double>(&value)) {
      switch (placeholder->kind) {
        case PlaceholderKind::floating:
          result += formatFloating(*floating, placeholder->precision, locale);
          break;
        case PlaceholderKind::integer:
          // Truncates toward zero first, since precision 0 alone would round: 2.7 gives "2", not
          // "3".
          result += formatFloating(std::trunc(*floating), 0, locale);
          break;
        case PlaceholderKind::text:
          result += formatFloating(*floating, -1, locale);
          break;
      }
    }
  }
  return result;
}

}  // namespace kvn::TextFormat
