/*
 * Reads a number digit by digit, refusing it as soon as a character is no digit of the radix or
 * the next step would overflow.
 */
#include "KVNCore/Text/UnsignedNumberText.hpp"

#include <limits>

namespace kvn::UnsignedNumberText {

namespace {

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Larger than any radix, so the caller's one comparison also refuses characters that are no
  // digits.
  return std::numeric_limits<int>::max();
}

}  // namespace

std::optional<std::uint64_t> parse(std::string_view text, int radix) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  constexpr std::uint64_t kMaximum = std::numeric_limits<std::uint64_t>::max();
  const auto unsignedRadix = static_cast<std::uint64_t>(radix);
  for (const char c : text) {
    const int digit = digitValue(c);
    if (digit >= radix) return std::nullopt;
    const auto unsignedDigit = static_cast<std::uint64_t>(digit);
    // Tested before multiplying, because the product would wrap silently. In radix 10, a value
    // ending one short of the maximum still accepts its last digit.
    if (value > (kMaximum - unsignedDigit) / unsignedRadix) return std::nullopt;
    value = value * unsignedRadix + unsignedDigit;
  }
  // "-0" gives 0, while "-1" gives none.
  if (negative && value != 0) return std::nullopt;
  return value;
}

}  // namespace kvn::UnsignedNumberText
