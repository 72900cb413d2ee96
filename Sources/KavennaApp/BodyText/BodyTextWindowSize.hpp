#pragma once

#include "KavennaApp/Widgets/InitialWindowSize.hpp"

namespace kvn::BodyTextWindowSize {

// A new window takes this share of its monitor's work area and at least 560 × 480: lines of a
// comfortable reading length and most of the screen's height for the text. A 1,440 × 875 work
// area gives 605 × 613, a 1,280 × 680 one 560 × 480.
inline constexpr InitialWindowSize::Rule initial{
    .widthShare = 0.42, .heightShare = 0.7, .leastWidth = 560, .leastHeight = 480};

// The window can never be made smaller than this, at which the header still holds the count
// and the button beside the heading.
inline constexpr int minimumWidth = 420;
inline constexpr int minimumHeight = 320;

}  // namespace kvn::BodyTextWindowSize
