#pragma once

#include <optional>
#include <string>

namespace kvn {

// An opaque sRGB colour written as six hexadecimal digits: the domain colour of an item or a
// site, and the colour of a tag. Each channel lies in 0...1.
struct HexColor {
  double red = 0;
  double green = 0;
  double blue = 0;

  bool operator==(const HexColor&) const = default;

  // The colour of a text of six hexadecimal digits, upper or lower case. White space and line
  // breaks around it and one leading "#" are ignored; the digits are read as one unsigned
  // number, which may carry a sign as the standard integer parsers allow ("+12345" is 0x12345).
  // Anything else, and no text, gives none.
  static std::optional<HexColor> fromHexString(const std::optional<std::string>& text);
};

}  // namespace kvn
