#pragma once

#include <string_view>

namespace kvn {

// The application name that the live web views (browse-and-capture, scroll-video recording and
// the capture pipeline's hidden view) append to the web engine's user agent, so that the agent
// ends like the common desktop browser's and pages serve their usual desktop layout.
namespace WebViewUserAgentPolicy {

inline constexpr std::string_view applicationNameForUserAgent = "Version/26.0 Safari/605.1.15";

}  // namespace WebViewUserAgentPolicy

}  // namespace kvn
