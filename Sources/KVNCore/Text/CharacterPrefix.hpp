#pragma once

#include <cstddef>
#include <string>
#include <utility>

namespace kvn::CharacterPrefix {

// The first `maximum` user-perceived characters (extended grapheme clusters) of a UTF-8 text, and
// whether the text was longer. Questions and titles quote long texts through it, so a cut never
// splits a character a reader sees as one.
std::pair<std::string, bool> of(const std::string& text, std::size_t maximum);

// The longest prefix of a UTF-8 text that ends between user-perceived characters and takes at
// most `maximumBytes` bytes of UTF-8; empty when even the first character is longer. File names
// are limited in bytes, and a cut inside a character would leave a broken sequence or a base
// letter without its accent.
std::string withinBytes(const std::string& text, std::size_t maximumBytes);

}  // namespace kvn::CharacterPrefix
