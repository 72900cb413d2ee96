#pragma once

#include <string>
#include <string_view>

namespace kvn::ColorHash {

// The fixed colour of a host, "#rrggbb" in lower-case hexadecimal: a hue from a hash of the
// lower-cased host, at a fixed saturation and lightness, so every host gets a mid-light,
// moderately saturated tone. The same host gives the same colour on every machine and in every
// run; letter case does not matter. Never fails.
std::string hexColor(std::string_view host);

}  // namespace kvn::ColorHash
