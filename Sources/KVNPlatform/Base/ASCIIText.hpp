#pragma once

#include <cstddef>
#include <string_view>

namespace kvn::ASCIIText {

// Whether `text` begins with `lowercasePrefix`, comparing ASCII letters without regard to case.
// For protocol tokens (URL schemes, HTTP field names), which are ASCII and case-insensitive;
// `lowercasePrefix` is written in lower case.
inline bool startsWithIgnoringCase(std::string_view text, std::string_view lowercasePrefix) {
  if (text.size() < lowercasePrefix.size()) return false;
  for (std::size_t i = 0; i < lowercasePrefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lowercasePrefix[i]) return false;
  }
  return true;
}

}  // namespace kvn::ASCIIText
