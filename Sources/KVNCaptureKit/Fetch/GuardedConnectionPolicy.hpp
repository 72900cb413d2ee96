#pragma once

#include <string>
#include <vector>

#include "KVNPlatform/Egress/IPAddress.hpp"

#include <sys/socket.h>

namespace kvn {

// Which numeric addresses a guarded download may open a connection to. Every connection of
// every hop is put to it after the host name was resolved, so a name that resolves (or is
// rebound) to a private address, and a redirect that leads to one, are refused however public
// the host text looks.
//
// The default value is the policy of every automatic download and of every connection a web
// view's page makes through the egress proxy: the address ranges of HostSafetyPolicy's
// automatic-resource rule are refused, and so are the machine's own interface addresses and the
// IPv6 forms that wrap a refused IPv4 address (mapped, compatible, translated, NAT64, 6to4 and
// Teredo). It is set in code only; no setting or environment variable reaches it.
struct GuardedConnectionPolicy {
  // Also admits the loopback addresses 127.0.0.0/8 and ::1 (and ::ffff:127.0.0.0/104), for
  // tests that serve from a loopback server. Every other refused range stays refused.
  bool admitsLoopback = false;
  // Host names pinned to addresses, "host:port:address" (for tests that give a loopback server
  // a public-looking name). A pinned address is still judged by this policy.
  std::vector<std::string> pinnedAddresses;

  // True when a connection to `address` may be opened.
  bool allowsAddress(const sockaddr& address, socklen_t length) const;

  // True when a connection to `address` may be opened for an origin the user authorised: only
  // the addresses that are never a web server a user means (HostSafetyPolicy's capture rule:
  // this network, link-local, multicast and reserved space, in any IPv6 wrapping) are refused.
  static bool allowsAuthorizedAddress(const sockaddr& address, socklen_t length);

  // True when `address` is one of this machine's own interface addresses, directly or wrapped
  // in an IPv6 form that carries an IPv4 address.
  static bool isMachineAddress(const IPAddress& address);
};

}  // namespace kvn
