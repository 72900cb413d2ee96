#pragma once

#include <vector>

#include "TourState.hpp"

namespace kvn::tour {

// The rows of the social-card preview window: a page with full sharing metadata, one whose
// metadata was never read, and one with findings of every severity.
std::vector<TourState> socialCardTourStates();

}  // namespace kvn::tour
