#include "KVNCore/Records/StoredJSONParser.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace kvn::StoredJSONParser {

namespace {

// Number texts longer than this are left to nlohmann. Stored numbers are at most about twenty
// characters; the bound keeps exotic spellings (thousands of digits or exponent digits) out of
// the fast reader, so its conversion never has to match nlohmann's on such text.
constexpr std::size_t maximumFastNumberCharacters = 64;

bool isDigit(char character) { return character >= '0' && character <= '9'; }

// The value of a hexadecimal digit, or -1.
int hexValue(char character) {
  if (character >= '0' && character <= '9') return character - '0';
  if (character >= 'a' && character <= 'f') return character - 'a' + 10;
  if (character >= 'A' && character <= 'F') return character - 'A' + 10;
  return -1;
}

// The length of the well-formed UTF-8 sequence that begins with the byte at `at` (0x80 or
// above), or 0 when it is ill-formed or cut off. The ranges are those of the Unicode standard,
// which nlohmann's parser also enforces: no overlong forms, no surrogates, nothing beyond
// U+10FFFF.
std::size_t wellFormedSequenceLength(const char* at, const char* end) {
  const auto byteAt = [at](std::size_t index) { return static_cast<unsigned char>(at[index]); };
  const unsigned char lead = byteAt(0);
  std::size_t length = 0;
  unsigned char secondLowest = 0x80;
  unsigned char secondHighest = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) secondLowest = 0xA0;
    if (lead == 0xED) secondHighest = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) secondLowest = 0x90;
    if (lead == 0xF4) secondHighest = 0x8F;
  } else {
    return 0;
  }
  if (static_cast<std::size_t>(end - at) < length) return 0;
  if (byteAt(1) < secondLowest || byteAt(1) > secondHighest) return 0;
  for (std::size_t index = 2; index < length; ++index) {
    if (byteAt(index) < 0x80 || byteAt(index) > 0xBF) return 0;
  }
  return length;
}

bool isContinuationByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// True for a three-byte sequence whose lead byte allows every continuation byte (E1 to EC, EE
// and EF): most of the BMP, Japanese text included, checked without the general ranges.
bool isCommonThreeByteSequence(const char* at, const char* end) {
  const auto lead = static_cast<unsigned char>(at[0]);
  return lead >= 0xE1 && lead <= 0xEF && lead != 0xED && end - at >= 3 &&
         isContinuationByte(at[1]) && isContinuationByte(at[2]);
}

void appendUTF8(std::string& text, std::uint32_t codePoint) {
  if (codePoint < 0x80) {
    text += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    text += static_cast<char>(0xC0 | (codePoint >> 6));
    text += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    text += static_cast<char>(0xE0 | (codePoint >> 12));
    text += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (codePoint >> 18));
    text += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

// Reads strict JSON text into nlohmann values. Every reading member returns false where the
// text leaves the strict form; the caller then discards the partial value.
class StrictReader {
 public:
  StrictReader(const char* begin, const char* end) : cursor_(begin), end_(end) {}

  // The whole text is one value between optional whitespace.
  bool readDocument(JSON& value) {
    skipWhitespace();
    if (!readValue(value, 0)) return false;
    skipWhitespace();
    return cursor_ == end_;
  }

 private:
  bool atEnd() const { return cursor_ == end_; }
  bool isAt(char character) const { return cursor_ != end_ && *cursor_ == character; }

  void skipWhitespace() {
    while (cursor_ != end_ &&
           (*cursor_ == ' ' || *cursor_ == '\n' || *cursor_ == '\r' || *cursor_ == '\t')) {
      ++cursor_;
    }
  }

  // Every branch assigns the whole value, so reading into a slot that already holds a value
  // (a repeated object key) replaces it, as nlohmann does.
  bool readValue(JSON& value, int depth) {
    if (atEnd()) return false;
    switch (*cursor_) {
      case '{':
        return readObject(value, depth + 1);
      case '[':
        return readArray(value, depth + 1);
      case '"': {
        std::string text;
        if (!readString(text)) return false;
        value = std::move(text);
        return true;
      }
      case 't':
        return readLiteral("true", JSON(true), value);
      case 'f':
        return readLiteral("false", JSON(false), value);
      case 'n':
        return readLiteral("null", JSON(nullptr), value);
      default:
        return readNumber(value);
    }
  }

  bool readObject(JSON& value, int depth) {
    if (depth > maximumFastNestingDepth) return false;
    ++cursor_;
    value = JSON::object();
    auto& members = value.get_ref<JSON::object_t&>();
    skipWhitespace();
    if (isAt('}')) {
      ++cursor_;
      return true;
    }
    while (true) {
      if (!isAt('"')) return false;
      std::string key;
      if (!readString(key)) return false;
      skipWhitespace();
      if (!isAt(':')) return false;
      ++cursor_;
      skipWhitespace();
      // Files this program wrote list keys in sorted order, so the end is the usual place of a
      // new key. A repeated key keeps its member, and the later value replaces the earlier.
      const auto member = members.try_emplace(members.end(), std::move(key));
      if (!readValue(member->second, depth)) return false;
      skipWhitespace();
      if (isAt(',')) {
        ++cursor_;
        skipWhitespace();
      } else if (isAt('}')) {
        ++cursor_;
        return true;
      } else {
        return false;
      }
    }
  }

  bool readArray(JSON& value, int depth) {
    if (depth > maximumFastNestingDepth) return false;
    ++cursor_;
    value = JSON::array();
    auto& elements = value.get_ref<JSON::array_t&>();
    skipWhitespace();
    if (isAt(']')) {
      ++cursor_;
      return true;
    }
    while (true) {
      elements.emplace_back();
      if (!readValue(elements.back(), depth)) return false;
      skipWhitespace();
      if (isAt(',')) {
        ++cursor_;
        skipWhitespace();
      } else if (isAt(']')) {
        ++cursor_;
        return true;
      } else {
        return false;
      }
    }
  }

  // A string from its opening quote on. Runs of plain characters are copied in one piece.
  bool readString(std::string& text) {
    ++cursor_;
    const char* run = cursor_;
    while (cursor_ != end_) {
      const auto byte = static_cast<unsigned char>(*cursor_);
      if (byte == '"') {
        text.append(run, cursor_);
        ++cursor_;
        return true;
      }
      if (byte == '\\') {
        text.append(run, cursor_);
        if (!readEscape(text)) return false;
        run = cursor_;
      } else if (byte < 0x20) {
        return false;  // A control character must be escaped.
      } else if (byte < 0x80) {
        ++cursor_;
      } else if (isCommonThreeByteSequence(cursor_, end_)) {
        cursor_ += 3;
      } else {
        const std::size_t length = wellFormedSequenceLength(cursor_, end_);
        if (length == 0) return false;
        cursor_ += length;
      }
    }
    return false;
  }

  // An escape from its backslash on.
  bool readEscape(std::string& text) {
    ++cursor_;
    if (atEnd()) return false;
    const char kind = *cursor_++;
    switch (kind) {
      case '"':
      case '\\':
      case '/':
        text += kind;
        return true;
      case 'b':
        text += '\b';
        return true;
      case 'f':
        text += '\f';
        return true;
      case 'n':
        text += '\n';
        return true;
      case 'r':
        text += '\r';
        return true;
      case 't':
        text += '\t';
        return true;
      case 'u':
        return readUnicodeEscape(text);
      default:
        return false;
    }
  }

  // A "\u" escape after its "u": one code point, or a high and a low surrogate escaped in a
  // row; a lone surrogate is refused.
  bool readUnicodeEscape(std::string& text) {
    std::uint32_t codePoint = 0;
    if (!readFourHexDigits(codePoint)) return false;
    if (codePoint >= 0xD800 && codePoint <= 0xDBFF) {
      if (end_ - cursor_ < 2 || cursor_[0] != '\\' || cursor_[1] != 'u') return false;
      cursor_ += 2;
      std::uint32_t low = 0;
      if (!readFourHexDigits(low) || low < 0xDC00 || low > 0xDFFF) return false;
      codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
    } else if (codePoint >= 0xDC00 && codePoint <= 0xDFFF) {
      return false;
    }
    appendUTF8(text, codePoint);
    return true;
  }

  bool readFourHexDigits(std::uint32_t& value) {
    if (end_ - cursor_ < 4) return false;
    value = 0;
    for (int index = 0; index < 4; ++index) {
      const int digit = hexValue(*cursor_++);
      if (digit < 0) return false;
      value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return true;
  }

  bool readLiteral(std::string_view word, JSON literal, JSON& value) {
    if (static_cast<std::size_t>(end_ - cursor_) < word.size() ||
        std::memcmp(cursor_, word.data(), word.size()) != 0) {
      return false;
    }
    cursor_ += word.size();
    value = std::move(literal);
    return true;
  }

  bool skipDigits() {
    if (atEnd() || !isDigit(*cursor_)) return false;
    while (cursor_ != end_ && isDigit(*cursor_)) ++cursor_;
    return true;
  }

  // A number of the JSON grammar, typed as nlohmann types it: a negative integer as a signed
  // and any other integer as an unsigned 64-bit value, a fraction or exponent as a double.
  // Integers beyond 64 bits and doubles out of range are left to nlohmann.
  bool readNumber(JSON& value) {
    const char* const start = cursor_;
    const bool negative = isAt('-');
    if (negative) ++cursor_;
    if (isAt('0')) {
      ++cursor_;
    } else if (!skipDigits()) {
      return false;
    }
    bool integral = true;
    if (isAt('.')) {
      integral = false;
      ++cursor_;
      if (!skipDigits()) return false;
    }
    if (isAt('e') || isAt('E')) {
      integral = false;
      ++cursor_;
      if (isAt('+') || isAt('-')) ++cursor_;
      if (!skipDigits()) return false;
    }
    if (static_cast<std::size_t>(cursor_ - start) > maximumFastNumberCharacters) return false;

    if (integral && negative) {
      std::int64_t number = 0;
      const auto [end, error] = std::from_chars(start, cursor_, number);
      if (error != std::errc() || end != cursor_) return false;
      value = number;
    } else if (integral) {
      std::uint64_t number = 0;
      const auto [end, error] = std::from_chars(start, cursor_, number);
      if (error != std::errc() || end != cursor_) return false;
      value = number;
    } else {
      // Correctly rounded, as the C library's strtod that nlohmann calls.
      double number = 0.0;
      const auto [end, error] = std::from_chars(start, cursor_, number);
      if (error != std::errc() || end != cursor_ || !std::isfinite(number)) return false;
      value = number;
    }
    return true;
  }

  const char* cursor_;
  const char* const end_;
};

}  // namespace

std::optional<JSON> parseStrictForm(std::span<const std::uint8_t> bytes) {
  const auto* begin = reinterpret_cast<const char*>(bytes.data());
  StrictReader reader(begin, begin + bytes.size());
  JSON value;
  if (!reader.readDocument(value)) return std::nullopt;
  return value;
}

JSON parse(std::span<const std::uint8_t> bytes) {
  if (std::optional<JSON> value = parseStrictForm(bytes)) return std::move(*value);
  return JSON::parse(bytes.begin(), bytes.end());
}

}  // namespace kvn::StoredJSONParser
