#pragma once

#include <string_view>

#include <glib.h>

namespace kvn::test {

// Whether a UTF-8 text holds a Japanese character: kana, CJK ideographs, or the full-width
// punctuation and forms Japanese texts use ("（", "：", "、"). Text that is not UTF-8 holds none.
inline bool containsJapanese(std::string_view text) {
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return false;
  for (const char* at = text.data(); at < text.data() + text.size(); at = g_utf8_next_char(at)) {
    const gunichar c = g_utf8_get_char(at);
    if ((c >= 0x3000 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF) ||
        (c >= 0xFF00 && c <= 0xFFEF)) {
      return true;
    }
  }
  return false;
}

}  // namespace kvn::test
