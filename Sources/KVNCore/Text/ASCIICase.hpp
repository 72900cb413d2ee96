#pragma once

#include <string>
#include <string_view>

namespace kvn {

// `text` with the letters A to Z lowered to a to z and every other byte kept, so UTF-8 stays
// intact: the case folding of names that are defined in ASCII (URL schemes, host names,
// authentication methods, header values). Pure.
inline std::string asciiLowercased(std::string_view text) {
  std::string result(text);
  for (char& byte : result) {
    if (byte >= 'A' && byte <= 'Z') byte = static_cast<char>(byte - 'A' + 'a');
  }
  return result;
}

}  // namespace kvn
