#pragma once

#include <string_view>

namespace kvn::EnglishCatalogue {

// The bytes of po/en.po as they were when the program was built. The build generates the
// definition from the file, so the catalogue travels inside the program and needs no install
// location.
std::string_view text();

}  // namespace kvn::EnglishCatalogue
