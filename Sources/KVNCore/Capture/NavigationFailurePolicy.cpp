/*
 * Matches domain and code as a pair: code 302 under the policy domain is not ignorable.
 */
#include "KVNCore/Capture/NavigationFailurePolicy.hpp"

namespace kvn::NavigationFailurePolicy {

bool isIgnorableFailure(std::string_view domain, std::int64_t code) {
  return (domain == urlLoadingErrorDomain && code == cancelledErrorCode) ||
         (domain == policyErrorDomain && code == frameLoadInterruptedErrorCode);
}

}  // namespace kvn::NavigationFailurePolicy
