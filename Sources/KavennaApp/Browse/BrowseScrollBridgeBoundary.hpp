#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "KavennaApp/Browse/BrowseScrollMetrics.hpp"
#include "KVNPlatform/WebKit/WebKitView.hpp"

namespace kvn {

// The scroll bridge: a page script in every browse pane that reports the pane's scroll
// position to the model, the script world it lives in, and the reader of its reports.
namespace BrowseScrollBridgeBoundary {

// The script world of the bridge; also where the browse model runs its scroll scripts, apart
// from the page's own scripts.
inline constexpr std::string_view contentWorld = "Kavenna.ScrollBridge";
// The message handler the script posts to.
inline constexpr std::string_view messageHandlerName = "kvnScroll";
// The largest offset a report may give; a bigger page is treated as this long.
inline constexpr double maximumOffset = 100'000'000;

// The script, made once. Injected at document end into the main frame, it posts
// {y, max, fraction} to "kvnScroll" at most once per animation frame while the page scrolls,
// on the window's load event, and once 500 ms after it was injected. It swallows its own
// exceptions.
const std::string& source();

// The metrics of a report (or of the scroll-to-bottom step's result, which has "y", "max" and
// "height"): none unless it is an object whose "y" and "max" are finite numbers (not Booleans,
// not texts). The maximum is clamped to 0...maximumOffset, the offset to 0...maximum, and the
// fraction is computed from them; the report's own "fraction" is not read.
std::optional<BrowseScrollMetrics> metrics(const WebKitScriptResult& body);

}  // namespace BrowseScrollBridgeBoundary

}  // namespace kvn
