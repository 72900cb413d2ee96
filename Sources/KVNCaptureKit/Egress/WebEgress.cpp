/*
 * Builds the EgressProxy behind web view sessions and derives a session's proxy URI from its
 * navigation scope. Address filters left empty are replaced by GuardedConnectionPolicy's rules
 * before the proxy is created, while the resolver is passed on as given.
 */
#include "KVNCaptureKit/Egress/WebEgress.hpp"

#include <limits>

#include "KVNCaptureKit/Fetch/GuardedConnectionPolicy.hpp"

namespace kvn {

namespace {

bool allowedByDefaultPolicy(const sockaddr& address, socklen_t length) {
  return GuardedConnectionPolicy{}.allowsAddress(address, length);
}

}  // namespace

WebEgress::WebEgress(Configuration configuration)
    : proxy_(std::make_unique<EgressProxy>(EgressProxy::Configuration{
          .allowsAddress = configuration.allowsAddress ? std::move(configuration.allowsAddress)
                                                       : &allowedByDefaultPolicy,
          .allowsAuthorizedAddress =
              configuration.allowsAuthorizedAddress
                  ? std::move(configuration.allowsAuthorizedAddress)
                  : EgressProxy::AddressFilter(&GuardedConnectionPolicy::allowsAuthorizedAddress),
          .resolve = std::move(configuration.resolve)})) {}

const std::shared_ptr<WebEgress>& WebEgress::shared() {
  // Initialisation of a local static is thread-safe, so concurrent first callers get the same
  // instance.
  static const std::shared_ptr<WebEgress> egress = std::make_shared<WebEgress>();
  return egress;
}

std::string WebEgress::proxyURI(const CaptureNavigationScope& scope) {
  std::optional<EgressProxy::AuthorizedOrigin> origin;
  // A missing port becomes -1, which fails the range test below and leaves the origin unset.
  const auto port = scope.authorizedInternalPort.value_or(-1);
  // The range is checked before narrowing: 65,979 would otherwise wrap to port 443.
  if (scope.authorizedInternalHost && port > 0 && port <= std::numeric_limits<std::uint16_t>::max()) {
    origin = EgressProxy::AuthorizedOrigin{.host = *scope.authorizedInternalHost,
                                           .port = static_cast<std::uint16_t>(port)};
  }
  return proxy_->proxyURI(origin);
}

}  // namespace kvn
