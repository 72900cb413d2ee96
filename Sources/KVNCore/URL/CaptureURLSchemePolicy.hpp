#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kvn {

// Accepts capture requests that other applications send as links of the application's own URL
// scheme: "kvn://capture?url=" followed by the percent-encoded page address. Stateless; callable
// from any thread.
namespace CaptureURLSchemePolicy {

inline constexpr std::string_view scheme = "kvn";
inline constexpr std::string_view captureHost = "capture";
inline constexpr std::string_view urlQueryName = "url";
// Characters of the whole incoming link. Real page addresses stay far below it, and a link from
// another application cannot make the parser work through megabytes of text.
inline constexpr std::size_t maxIncomingURLLength = 8192;

// The page address a capture link asks for, or none when the link is longer than 8,192
// characters, is not a "kvn" link to the host "capture" with an empty path or "/", does not
// hold exactly one query item named "url" with a non-empty value, or when that value is not a
// URL the capture rule allows (http or https, a host, not a refused address).
std::optional<std::string> acceptedCaptureURL(std::string_view url);

}  // namespace CaptureURLSchemePolicy

}  // namespace kvn
