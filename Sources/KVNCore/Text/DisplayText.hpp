#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kvn {

// Texts of the library and of the pages it keeps as windows show them: as plain text (never as
// markup), cut to a length a label lays out quickly, and counted as the user perceives
// characters (`CharacterCount`). Pure; callable from any thread.
namespace DisplayText {

// Texts longer than this many UTF-8 bytes are cut for display: a page title or a tag can be of
// any length, and laying out a 100,000-character line would hold up the window.
inline constexpr std::size_t maximumShownBytes = 2'000;

// `text` with every control character (C0, DEL and C1, line breaks included) replaced by a
// space, cut after the last whole user-perceived character that fits `maxBytes`, with "…" added
// when it was cut. Text that is not valid UTF-8 has its invalid bytes replaced.
std::string shown(std::string_view text, std::size_t maxBytes = maximumShownBytes);

}  // namespace DisplayText

}  // namespace kvn
