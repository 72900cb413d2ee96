/*
 * Makes and checks upper-case UUID text with plain ASCII tests, so the locale plays no part.
 */
#include "KVNPlatform/Base/UUIDText.hpp"

#include <glib.h>

#include "KVNPlatform/Base/GLibPtr.hpp"

namespace kvn::UUIDText {

std::string randomUpperCase() {
  const GCharPtr uuid(g_uuid_string_random());
  std::string text;
  for (const char* c = uuid.get(); *c; ++c) text += static_cast<char>(g_ascii_toupper(*c));
  return text;
}

bool isUpperCase(std::string_view text) {
  if (text.size() != length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    const char c = text[i];
    // The four hyphens follow 8, 12, 16 and 20 digits, which puts them at indexes 8, 13, 18 and
    // 23.
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

}  // namespace kvn::UUIDText
