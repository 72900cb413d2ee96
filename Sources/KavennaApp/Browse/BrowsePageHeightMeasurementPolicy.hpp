#pragma once

#include <cstdint>

#include "KVNPlatform/WebKit/WebKitView.hpp"

namespace kvn {

// The rule that turns what the page-height script returned into a height to capture.
namespace BrowsePageHeightMeasurementPolicy {

// A fallback below 1 gives 1. A finite number (not a Boolean) above 0 and below 2^63 gives that
// number truncated toward zero (so 0.5 gives 0); anything else gives the fallback.
std::int64_t resolvedHeight(const WebKitScriptResult& value, std::int64_t fallback);

}  // namespace BrowsePageHeightMeasurementPolicy

}  // namespace kvn
