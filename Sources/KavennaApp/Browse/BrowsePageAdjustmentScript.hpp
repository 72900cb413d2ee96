#pragma once

#include <string_view>

namespace kvn {

// The page adjustment's side in every browse pane: its script world and the message handler
// its page script posts to. The panes register the handler from the start, so that the
// adjustment's messages never reach the page's own world.
namespace BrowsePageAdjustmentScript {

inline constexpr std::string_view contentWorld = "Kavenna.PageAdjustment";
inline constexpr std::string_view messageHandlerName = "kvnAdjustment";

}  // namespace BrowsePageAdjustmentScript

}  // namespace kvn
