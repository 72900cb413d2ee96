#pragma once

#include <vector>

#include "TourState.hpp"

namespace kvn::tour {

// The rows of the bulk registration sheet and the reminder sheets: each sheet empty, filled,
// busy where it can be, and with its messages.
std::vector<TourState> scheduleTourStates();

}  // namespace kvn::tour
