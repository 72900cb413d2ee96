#pragma once

#include <cstdint>
#include <string_view>

namespace kvn::CharacterCount {

// The number of user-perceived characters (extended grapheme clusters) of a UTF-8 text: an emoji
// with a skin tone, a family joined by zero-width joiners or a flag counts as one. Invalid bytes
// count as one character each. Linear in the text's length; a long text is better counted off the
// main thread.
std::int64_t of(std::string_view text);

}  // namespace kvn::CharacterCount
