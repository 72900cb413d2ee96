/*
 * Repairs the text to valid UTF-8, then cuts it, then blanks control characters, so that the cut
 * and the character walk both work on whole, valid characters.
 */
#include "KVNCore/Text/DisplayText.hpp"

#include <glib.h>

#include "KVNCore/Text/BodyTextTruncator.hpp"

namespace kvn::DisplayText {

namespace {

bool isControl(gunichar character) {
  return character < 0x20 || (character >= 0x7F && character <= 0x9F);
}

}  // namespace

std::string shown(std::string_view text, std::size_t maxBytes) {
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string source(valid);
  g_free(valid);
  std::string cut = BodyTextTruncator::truncate(source, maxBytes);
  // Compared with the repaired text, not the input: one invalid byte can grow into the three bytes
  // of U+FFFD.
  const bool wasCut = cut.size() < source.size();
  std::string result;
  // Three more bytes leave room for "…" in UTF-8.
  result.reserve(cut.size() + 3);
  for (const char* p = cut.c_str(); *p; p = g_utf8_next_char(p)) {
    const gunichar character = g_utf8_get_char(p);
    if (isControl(character)) {
      result.push_back(' ');
    } else {
      result.append(p, static_cast<std::size_t>(g_utf8_next_char(p) - p));
    }
  }
  if (wasCut) result += "…";
  return result;
}

}  // namespace kvn::DisplayText
