#pragma once

#include <string>
#include <vector>

#include "KVNCaptureKit/Engine/CaptureViewportElementSample.hpp"

namespace kvn::CaptureViewportFollowerDetector {

// Elements smaller than this on a side are icons or text bits, not followers worth hiding.
inline constexpr double minimumSidePt = 24;
// Elements covering more than this share of the viewport are content, not floating widgets.
inline constexpr double maximumViewportShare = 0.40;
// How far an element may move on screen and still count as staying in place: sub-pixel layout
// and scroll-linked easing move a follower by a point or two.
inline constexpr double tolerancePt = 3;

// The ids of the elements of `first` that sit at the same place in the viewport in `second`
// (matched by id), in the order of `first`. Elements too small, too large, or measured against
// an empty viewport are never followers.
std::vector<std::string> followerIDs(const std::vector<CaptureViewportElementSample>& first,
                                     const std::vector<CaptureViewportElementSample>& second);

}  // namespace kvn::CaptureViewportFollowerDetector
