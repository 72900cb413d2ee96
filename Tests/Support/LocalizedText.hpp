#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"

namespace kvn::test {

// A text of the catalogue in the display language the test chose, as the program shows it.
inline std::string text(std::string_view key, std::initializer_list<TextArgument> arguments = {}) {
  return KVNLocalization::text(key, arguments);
}

}  // namespace kvn::test
