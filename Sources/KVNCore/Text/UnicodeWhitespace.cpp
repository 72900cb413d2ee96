#include "KVNCore/Text/UnicodeWhitespace.hpp"

#include <cstdint>

namespace kvn::UnicodeWhitespace {

namespace {

// One decoded character and the number of bytes it took. An invalid sequence decodes as
// U+FFFD of one byte, so decoding always advances and never reads past the end.
struct Decoded {
  char32_t character;
  std::size_t length;
};

constexpr char32_t kReplacement = 0xFFFD;

Decoded decodeAt(std::string_view text, std::size_t index) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(index);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return {kReplacement, 1};
  }
  if (index + length > text.size()) return {kReplacement, 1};
  for (std::size_t i = 1; i < length; ++i) {
    const std::uint8_t continuation = byte(index + i);
    if ((continuation & 0xC0) != 0x80) return {kReplacement, 1};
    value = (value << 6) | (continuation & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return {kReplacement, 1};
  }
  return {value, length};
}

// The start of the character that ends at `end` (exclusive), found by stepping back over
// continuation bytes; a stray continuation byte counts as a character of its own.
std::size_t previousCharacterStart(std::string_view text, std::size_t end) {
  std::size_t start = end - 1;
  std::size_t steps = 0;
  while (start > 0 && steps < 3 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) {
    --start;
    ++steps;
  }
  if (decodeAt(text, start).length == end - start) return start;
  return end - 1;
}

// The text without the characters of the set at both ends; nothing inside is touched.
std::string_view trimming(std::string_view text, bool (*inSet)(char32_t)) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Decoded decoded = decodeAt(text, begin);
    if (!inSet(decoded.character)) break;
    begin += decoded.length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t start = previousCharacterStart(text, end);
    if (!inSet(decodeAt(text, start).character)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace

bool isWhitespace(char32_t c) {
  return c == U'\t' || c == U' ' || c == 0x00A0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

bool isWhitespaceOrNewline(char32_t c) {
  return isWhitespace(c) || (c >= 0x000A && c <= 0x000D) || c == 0x0085 || c == 0x2028 ||
         c == 0x2029;
}

std::string_view trimmingWhitespaceAndNewlines(std::string_view text) {
  return trimming(text, isWhitespaceOrNewline);
}

std::string_view trimmingWhitespace(std::string_view text) { return trimming(text, isWhitespace); }

std::vector<std::string_view> splitAtWhitespace(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t pieceStart = 0;
  std::size_t index = 0;
  while (index < text.size()) {
    const Decoded decoded = decodeAt(text, index);
    if (isWhitespace(decoded.character)) {
      if (index > pieceStart) pieces.push_back(text.substr(pieceStart, index - pieceStart));
      pieceStart = index + decoded.length;
    }
    index += decoded.length;
  }
  if (index > pieceStart) pieces.push_back(text.substr(pieceStart, index - pieceStart));
  return pieces;
}

}  // namespace kvn::UnicodeWhitespace
