#pragma once

#include <string_view>
#include <vector>

namespace kvn {

// The white-space sets that user-typed rules and URLs are trimmed and split with, over UTF-8
// text. Bytes that are not valid UTF-8 count as ordinary characters, never as white space.
namespace UnicodeWhitespace {

// Horizontal white space: tab and the Unicode space separators (category Zs).
bool isWhitespace(char32_t character);

// White space and line breaks: category Z (Zs, Zl, Zp), tab, U+000A to U+000D and U+0085.
bool isWhitespaceOrNewline(char32_t character);

// The text without white space and line breaks at both ends; nothing inside is touched.
std::string_view trimmingWhitespaceAndNewlines(std::string_view text);

// The text without horizontal white space at both ends; line breaks are kept.
std::string_view trimmingWhitespace(std::string_view text);

// The pieces of the text between runs of horizontal white space, empty pieces dropped. Line
// breaks do not separate pieces.
std::vector<std::string_view> splitAtWhitespace(std::string_view text);

}  // namespace UnicodeWhitespace

}  // namespace kvn
