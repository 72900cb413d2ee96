/*
 * Tests the host of a URL in two steps, first by the automatic-resource rule and then, for an
 * address literal, against this machine's own addresses.
 */
#include "KVNCaptureKit/Fetch/LocalAddressRule.hpp"

#include <optional>
#include <string>

#include "KVNCaptureKit/Fetch/GuardedConnectionPolicy.hpp"
#include "KVNCore/URL/HostSafetyPolicy.hpp"
#include "KVNCore/URL/URLComponents.hpp"
#include "KVNPlatform/Egress/IPAddress.hpp"

namespace kvn::LocalAddressRule {

bool isLocalURL(std::string_view url) {
  const std::optional<URLComponents> components = URLComponents::parse(url);
  if (!components) return false;
  const std::optional<std::string> host = components->resolvedHost();
  if (!host || host->empty()) return false;
  if (HostSafetyPolicy::isBlockedAutomaticResourceHost(*host)) return true;
  const std::optional<IPAddress> address =
      IPAddress::parse(HostSafetyPolicy::normalizeAutomaticResourceHost(*host));
  return address && GuardedConnectionPolicy::isMachineAddress(*address);
}

bool acceptsListedURL(std::string_view listedURL, std::string_view listURL) {
  // Only a local page from a list that is not local is refused; a list URL that does not parse
  // counts as not local.
  return !isLocalURL(listedURL) || isLocalURL(listURL);
}

}  // namespace kvn::LocalAddressRule
