#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "KVNCore/URL/CaptureNavigationScope.hpp"
#include "KVNPlatform/Tasks/Task.hpp"
#include "KVNPlatform/WebKit/WebKitContentFilter.hpp"
#include "KVNPlatform/WebKit/WebKitView.hpp"

namespace kvn {

// The rule list could not be turned into text (a host that is not valid UTF-8).
class WebContentNetworkGuardError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Keeps the pages of a web view from reaching the user's internal network through their
// sub-resources, frames, scripts and WebSockets: a content rule list blocks every load to a
// private, loopback, link-local or local-name address, also with user information before the
// host, and with the http, https, ws and wss schemes. When the navigation scope authorises one
// internal origin, the last rules let exactly that origin (and its WebSocket counterpart: ws for
// http, wss for https, same host and port) through again.
//
// The compiled list of each scope is kept for the life of the process. Main thread only.
namespace WebContentNetworkGuard {

// The address patterns, each a regular expression over the whole URL anchored at "^https?://".
// The first 29 are the private-network patterns in their fixed order; after them the
// unspecified IPv6 address "[::]" and the local names written with a trailing dot
// ("localhost."), which the engine does not fold into the names without it.
const std::vector<std::string>& privateNetworkPatterns();

// The number of the fixed private-network patterns at the start of privateNetworkPatterns().
inline constexpr std::size_t fixedPatternCount = 29;

// `pattern` with every "^https?://" replaced by "^https?://[^/@]+@", so that user information
// before the host cannot get the URL past the anchored host; the pattern itself when it has no
// such anchor. The same for the WebSocket anchor "^wss?://".
std::string credentialVariant(std::string_view pattern);

// `pattern` with its "^https?://" anchors replaced by "^wss?://".
std::string webSocketVariant(std::string_view pattern);

// The filters that let the scope's authorised origin through (empty without one): for the
// origin with its explicit port and, when the port is the scheme's default, without a port,
// "^" + origin + "$" and "^" + origin + "/.*"; then the same for the origin's WebSocket scheme.
std::vector<std::string> exactAuthorizedOriginFilters(const CaptureNavigationScope& scope);

// scheme + "://" + host + ":" + port of the authorised origin, or "public".
std::string authorizedInternalOriginCacheKey(const CaptureNavigationScope& scope);

// The 64-bit FNV-1a hash of the key's UTF-8 bytes.
std::uint64_t stableHash(std::string_view key);

// "Kavenna.network-v3-" followed by the hash of the key in lower-case hexadecimal.
std::string ruleListIdentifier(std::string_view cacheKey);

// The scope's rule list as compact JSON with sorted keys: a "block" rule for each pattern and
// then its credential variant, first for the http schemes and then for the WebSocket schemes,
// followed by an "ignore-previous-rules" rule for each authorised-origin filter. Throws
// WebContentNetworkGuardError when the text is not valid UTF-8.
std::string encodedRuleList(const CaptureNavigationScope& scope);

// Compiles an encoded list in the engine's rule-list store under `identifier`.
Task<std::shared_ptr<WebKitContentFilter>> compile(std::string identifier, std::string encoded);

// Makes the scope's rule list the only content rule list of `view`, compiling it on first use
// of the scope in this process. Throws CancellationError when the task is cancelled (before
// anything happens, or before the view is touched), and the errors of encoding and compiling.
Task<void> install(WebKitView& view, CaptureNavigationScope scope);

// The number of compiled lists kept, and how many compilations this process ran, for tests.
std::size_t cachedRuleListCount();
std::size_t compilationCount();

}  // namespace WebContentNetworkGuard

}  // namespace kvn
