/*
 * Passes on a single dropped URL unchanged; the count is tested first because front() needs a
 * non-empty span.
 */
#include "KVNCore/URL/CaptureURLDropPolicy.hpp"

#include "KVNCore/URL/HostSafetyPolicy.hpp"

namespace kvn::CaptureURLDropPolicy {

std::optional<std::string> acceptedURL(std::span<const std::string> urls) {
  if (urls.size() != 1 || !HostSafetyPolicy::isAllowedCaptureURL(urls.front())) {
    return std::nullopt;
  }
  return urls.front();
}

}  // namespace kvn::CaptureURLDropPolicy
