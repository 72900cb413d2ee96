#pragma once

#include <cstdint>
#include <string_view>

namespace kvn {

// Which navigation errors of a web view are normal interruptions rather than failures to
// report: a cancelled load, and a frame load that a policy decision interrupted (a navigation
// that turned into a download or was replaced). The domains are the texts of the web engine's
// error domains, as `g_quark_to_string` gives them. Stateless; callable from any thread.
namespace NavigationFailurePolicy {

// The web engine's network error domain and its code of a cancelled load.
inline constexpr std::string_view urlLoadingErrorDomain = "WebKitNetworkError";
inline constexpr std::int64_t cancelledErrorCode = 302;

// The web engine's policy error domain and its code of a frame load interrupted by a policy
// change.
inline constexpr std::string_view policyErrorDomain = "WebKitPolicyError";
inline constexpr std::int64_t frameLoadInterruptedErrorCode = 102;

// True exactly for the two interruptions above. Domains compare as exact text.
bool isIgnorableFailure(std::string_view domain, std::int64_t code);

}  // namespace NavigationFailurePolicy

}  // namespace kvn
