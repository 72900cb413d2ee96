#pragma once

#include <optional>
#include <span>
#include <string>

namespace kvn {

// Accepts a URL dropped onto the main window. Stateless; callable from any thread.
namespace CaptureURLDropPolicy {

// The dropped URL when exactly one was dropped and the capture rule allows it; none otherwise,
// so that two or more dropped URLs are refused as a whole.
std::optional<std::string> acceptedURL(std::span<const std::string> urls);

}  // namespace CaptureURLDropPolicy

}  // namespace kvn
