#pragma once

#include <chrono>
#include <string>

namespace kvn {

// The pure rules of the browse panes' scroll synchronisation: where a follower pane goes when
// another pane scrolls, and how long the follower's own reports are taken for echoes.
namespace BrowseScrollSync {

// After the model scrolls a follower, the follower's reports within this time are echoes of
// that scroll, not the user's, and are not followed.
inline constexpr std::chrono::milliseconds echoSuppression{120};

// The offset, in whole points, that puts a pane whose largest offset is `lastMax` at `fraction`
// of its own range: the fraction taken within 0 to 1 (0 when not a number), the maximum within
// 0 to BrowseScrollBridgeBoundary::maximumOffset, the product rounded half away from zero.
long long followOffset(double fraction, double lastMax);

// The script that scrolls a follower pane to `offset`; its result is not awaited.
std::string followScript(long long offset);

}  // namespace BrowseScrollSync

}  // namespace kvn
