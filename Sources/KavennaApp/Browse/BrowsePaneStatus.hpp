#pragma once

#include <string>

namespace kvn {

// What the header of a browse pane says about it, in this order of the cases.
enum class BrowsePaneStatus { notLoaded, preparing, ready, capturing };

// The localised label of a status: 未読み込み, 準備中, 準備完了, 撮影中.
std::string label(BrowsePaneStatus status);

}  // namespace kvn
