#pragma once

#include <cstddef>

namespace kvn::ItemGridLimits {

// The item grid shows at most this many of the displayed items, and select-all and the arrow
// keys work on the same ones. A longer list is better narrowed than scrolled, and a note above
// the grid says so.
inline constexpr std::size_t maximumShownItems = 300;

}  // namespace kvn::ItemGridLimits
