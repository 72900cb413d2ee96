#pragma once

#include <memory>
#include <string>

#include "KVNCore/URL/CaptureNavigationScope.hpp"
#include "KVNPlatform/Egress/EgressProxy.hpp"

namespace kvn {

// The egress of every web view's network session: an EgressProxy that judges every address a
// page's connection would reach with GuardedConnectionPolicy, the policy of the guarded
// downloader, and the addresses of an origin the user authorised with the capture rule only.
//
// The content rule list of WebContentNetworkGuard stays the first filter: it sees URLs. The
// proxy sees what they resolve to, so a public-looking name that leads to a local address is
// refused as well. Any thread.
class WebEgress {
 public:
  struct Configuration {
    // The addresses of every request other than the authorised origin's. Empty: the default
    // GuardedConnectionPolicy. Tests admit their own page server here, in code.
    EgressProxy::AddressFilter allowsAddress;
    // The addresses of a request for the authorised origin. Empty: the default
    // GuardedConnectionPolicy::allowsAuthorizedAddress. Tests keep such requests on loopback.
    EgressProxy::AddressFilter allowsAuthorizedAddress;
    // Empty: the system's resolver. Tests map their names to loopback addresses here.
    EgressProxy::Resolver resolve;
  };

  explicit WebEgress(Configuration configuration = {});

  // The process's egress, started on first use and kept until the process ends.
  static const std::shared_ptr<WebEgress>& shared();

  // The proxy URI of a network session whose pages are governed by `scope`: its authorised
  // origin (exact host and port) is admitted, every other destination judged by the policy.
  std::string proxyURI(const CaptureNavigationScope& scope);

  const EgressProxy& proxy() const { return *proxy_; }

 private:
  std::unique_ptr<EgressProxy> proxy_;
};

}  // namespace kvn
