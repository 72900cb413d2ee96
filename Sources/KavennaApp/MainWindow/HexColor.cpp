#include "KavennaApp/MainWindow/HexColor.hpp"

#include <cstdint>
#include <string_view>

#include <glib.h>

namespace kvn {

namespace {

// The text without the white space and line breaks (in Unicode's sense) at both ends.
std::string_view trimmed(std::string_view text) {
  const auto isSpaceAt = [&text](std::size_t offset) {
    return g_unichar_isspace(g_utf8_get_char_validated(text.data() + offset,
                                                       static_cast<gssize>(text.size() - offset)));
  };
  while (!text.empty() && isSpaceAt(0)) {
    const char* next = g_utf8_next_char(text.data());
    text.remove_prefix(static_cast<std::size_t>(next - text.data()));
  }
  while (!text.empty()) {
    const char* last = g_utf8_find_prev_char(text.data(), text.data() + text.size());
    if (!last) break;
    const std::size_t offset = static_cast<std::size_t>(last - text.data());
    if (!isSpaceAt(offset)) break;
    text.remove_suffix(text.size() - offset);
  }
  return text;
}

std::optional<int> hexDigit(char character) {
  if (character >= '0' && character <= '9') return character - '0';
  if (character >= 'a' && character <= 'f') return character - 'a' + 10;
  if (character >= 'A' && character <= 'F') return character - 'A' + 10;
  return std::nullopt;
}

// An unsigned 32-bit number in base 16 with an optional sign, as the standard integer parser
// reads it: a minus sign is only possible before a value of zero.
std::optional<std::uint32_t> parseUnsignedHex(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char character : text) {
    const std::optional<int> digit = hexDigit(character);
    if (!digit) return std::nullopt;
    value = value * 16 + static_cast<std::uint64_t>(*digit);
    if (value > UINT32_MAX) return std::nullopt;
  }
  if (negative && value != 0) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::optional<HexColor> HexColor::fromHexString(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view digits = trimmed(*text);
  if (!digits.empty() && digits.front() == '#') digits.remove_prefix(1);
  // Six characters: bytes suffice, since a character beyond ASCII is no digit either way.
  if (digits.size() != 6) return std::nullopt;
  const std::optional<std::uint32_t> value = parseUnsignedHex(digits);
  if (!value) return std::nullopt;
  return HexColor{.red = static_cast<double>((*value >> 16) & 0xFF) / 255.0,
                  .green = static_cast<double>((*value >> 8) & 0xFF) / 255.0,
                  .blue = static_cast<double>(*value & 0xFF) / 255.0};
}

}  // namespace kvn
