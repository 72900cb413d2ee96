#pragma once

#include <string>

namespace kvn {

// What the header of a browse pane says about it, in this order of the cases. `failed`: the
// pane's last load failed, so it shows no page of the window's (the pane says why).
enum class BrowsePaneStatus { notLoaded, preparing, ready, capturing, failed };

// The localised label of a status: 未読み込み, 準備中, 準備完了, 撮影中, 読み込み失敗.
std::string label(BrowsePaneStatus status);

}  // namespace kvn
