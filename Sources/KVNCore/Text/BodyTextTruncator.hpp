#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kvn::BodyTextTruncator {

// The budget of a page's stored body text: enough for any article, small enough that a page
// full of generated text cannot bloat the library.
inline constexpr std::size_t maxUTF8Bytes = 1'000'000;

// The longest prefix of `text` made of whole user-perceived characters (extended grapheme
// clusters) whose UTF-8 length is at most `maxBytes`. A text within the budget is returned
// unchanged; the cut stops at the first character that does not fit, and nothing marks it.
std::string truncate(std::string_view text, std::size_t maxBytes = maxUTF8Bytes);

}  // namespace kvn::BodyTextTruncator
