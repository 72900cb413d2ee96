#pragma once

#include <vector>

#include "TourState.hpp"

namespace kvn::tour {

// The rows of the exports: the GIF export's progress sheet as it starts, part way and while
// cancelling, and the notices the main window shows after an export.
std::vector<TourState> exportTourStates();

}  // namespace kvn::tour
