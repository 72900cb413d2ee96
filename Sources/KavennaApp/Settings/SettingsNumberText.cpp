#include "KavennaApp/Settings/SettingsNumberText.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "KVNCore/Text/UnicodeWhitespace.hpp"

namespace kvn::SettingsNumberText {

namespace {

bool isASCIIDigit(char character) { return character >= '0' && character <= '9'; }

bool startsWithHexPrefix(std::string_view text) {
  return text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

// Whether a number that from_chars found out of range is too small rather than too large: its
// exponent is negative, or it has no exponent and no non-zero digit before the point.
bool underflows(std::string_view unsignedNumber, bool hexadecimal) {
  const char exponentMark = hexadecimal ? 'p' : 'e';
  for (std::size_t index = 0; index < unsignedNumber.size(); ++index) {
    const char lower = static_cast<char>(unsignedNumber[index] | 0x20);
    if (lower == exponentMark) {
      return index + 1 < unsignedNumber.size() && unsignedNumber[index + 1] == '-';
    }
  }
  for (char character : unsignedNumber) {
    if (character == '.') break;
    if (character != '0' && character != 'x' && character != 'X') return false;
  }
  return true;
}

}  // namespace

std::string_view trimmed(std::string_view text) {
  return UnicodeWhitespace::trimmingWhitespaceAndNewlines(text);
}

std::optional<std::int64_t> parseInteger(std::string_view text) {
  text = trimmed(text);
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  for (char character : digits) {
    if (!isASCIIDigit(character)) return std::nullopt;
  }
  // from_chars takes a leading minus but no plus; the digits alone are checked above.
  const std::string_view parsed = negative ? text.substr(text.size() - digits.size() - 1) : digits;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(parsed.data(), parsed.data() + parsed.size(), value);
  if (error != std::errc() || end != parsed.data() + parsed.size()) return std::nullopt;
  return value;
}

std::optional<double> parseDecimal(std::string_view text) {
  text = trimmed(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // A second sign is not part of any number.
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;

  const bool hexadecimal = startsWithHexPrefix(text);
  const std::string_view number = hexadecimal ? text.substr(2) : text;
  if (number.empty() || number.front() == '+' || number.front() == '-') return std::nullopt;
  double value = 0;
  const auto format = hexadecimal ? std::chars_format::hex : std::chars_format::general;
  const auto [end, error] =
      std::from_chars(number.data(), number.data() + number.size(), value, format);
  if (end != number.data() + number.size()) return std::nullopt;
  if (error == std::errc::result_out_of_range) {
    value = underflows(number, hexadecimal) ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (error != std::errc()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

std::string integerText(std::int64_t value) {
  std::array<char, 24> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string(buffer.data(), result.ptr);
}

std::string decimalText(double value) {
  if (!std::isfinite(value)) return value != value ? "nan" : (value < 0 ? "-inf" : "inf");
  // Adding zero turns a negative zero into a positive one, so a typed "-0" shows as 0.0.
  value = value + 0.0;
  // The longest fixed text of a double with one decimal: 309 digits, a sign, a point and one.
  std::array<char, 320> buffer{};
  const auto result =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, 1);
  std::string out(buffer.data(), result.ptr);
  if (out == "-0.0") out = "0.0";
  return out;
}

}  // namespace kvn::SettingsNumberText
