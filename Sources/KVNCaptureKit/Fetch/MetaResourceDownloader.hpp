#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KVNCaptureKit/Fetch/GuardedConnectionPolicy.hpp"
#include "KVNPlatform/Tasks/Task.hpp"

namespace kvn {

// The page resources of a capture (the Open Graph image and the favicon) and the allowed-URL
// rule that every automatic download shares.
namespace MetaResourceDownloader {

// The largest page resource accepted (5 MiB); larger images are not needed for thumbnails.
inline constexpr std::int64_t maxBytes = 5'242'880;
// Seconds to wait for a connection and between two arrivals of data.
inline constexpr double timeoutSeconds = 10;
// Seconds for the whole download: twice the request time-out, so a slow but steady server
// still delivers a resource of the largest size.
inline constexpr double resourceTimeoutSeconds = 20;

// True when the URL's scheme, in any letter case, is "http" or "https".
bool isAllowedScheme(std::string_view url);

// The allowed-URL rule: the scheme passes `isAllowedScheme`, the URL has a host that is not
// empty, and HostSafetyPolicy's automatic-resource rule does not refuse that host.
bool isAllowedResourceURL(std::string_view url);

// The redirect rule: false for no URL, else `isAllowedResourceURL`.
bool allowsRedirect(const std::optional<std::string>& url);

// The bytes of the resource at `url` when they are a safe image, else none. Never throws; every
// refusal is logged in the capture category (the URL through LogPrivacy). The connection policy
// is a test seam; the default refuses every address the automatic-resource rule refuses.
Task<std::optional<std::vector<std::uint8_t>>> download(std::optional<std::string> url,
                                                         GuardedConnectionPolicy connectionPolicy = {});

}  // namespace MetaResourceDownloader

}  // namespace kvn
