/*
 * Turns the text of a colour into three channels by reading it as a single base 16 number and
 * splitting that into bytes.
 */
#include "KavennaApp/Widgets/HexColor.hpp"

#include <cstdint>
#include <string_view>

#include "KVNCore/Text/UnicodeWhitespace.hpp"
#include "KVNCore/Text/UnsignedNumberText.hpp"

namespace kvn {

std::optional<HexColor> HexColor::fromHexString(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view digits = UnicodeWhitespace::trimmingWhitespaceAndNewlines(*text);
  if (!digits.empty() && digits.front() == '#') digits.remove_prefix(1);
  // Six characters: bytes suffice, since a character beyond ASCII is no digit either way.
  if (digits.size() != 6) return std::nullopt;
  const std::optional<std::uint64_t> value = UnsignedNumberText::parse(digits, 16);
  if (!value) return std::nullopt;
  // Red is the highest byte: "#FF8000" gives 255, 128 and 0, so red 1.0, green about 0.502 and
  // blue 0.
  return HexColor{.red = static_cast<double>((*value >> 16) & 0xFF) / 255.0,
                  .green = static_cast<double>((*value >> 8) & 0xFF) / 255.0,
                  .blue = static_cast<double>(*value & 0xFF) / 255.0};
}

}  // namespace kvn
