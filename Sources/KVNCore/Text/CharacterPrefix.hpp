#pragma once

#include <cstddef>
#include <string>
#include <utility>

namespace kvn::CharacterPrefix {

// The first `maximum` user-perceived characters (extended grapheme clusters) of a UTF-8 text, and
// whether the text was longer. Questions and titles quote long texts through it, so a cut never
// splits a character a reader sees as one.
std::pair<std::string, bool> of(const std::string& text, std::size_t maximum);

}  // namespace kvn::CharacterPrefix
