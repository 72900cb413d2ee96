#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>

#include "KVNPlatform/Egress/IPAddress.hpp"

namespace kvn {

// The guarded egress of the web views: a SOCKS5 proxy on a loopback port of its own, through
// which every connection of a web view's network session goes.
//
// The session hands the proxy the destination's host name (SOCKS5 carries names), so the proxy
// resolves it itself and puts every address it would connect to, with the port, to the owner's
// filter; when any of them is refused the whole request is refused and nothing is connected.
// A session may hold one authorised origin (host and port, as the user typed or confirmed it):
// a request for exactly that host and port is judged by the authorised-origin filter instead.
//
// Only our own sessions get in: the listener is bound to 127.0.0.1, and each request must carry
// a user name the proxy handed out (one per authorised origin, or for none) with the secret of
// this run, both random. A client that offers no username/password authentication, or a wrong
// one, is turned away.
//
// Everything runs on threads of the proxy: one accepts, and each connection has one that shakes
// hands, resolves, connects and relays. Bounded: at most `maximumConnections` at once (more are
// closed at once), at most `maximumHandshakes` still shaking hands (the oldest is dropped for a
// newcomer, so slow or silent clients cannot keep ours out), and a handshake ends after
// `handshakeTimeout`.
class EgressProxy {
 public:
  // Every address a host name stands for; empty when it does not resolve. Called on a
  // connection's thread, concurrently.
  using Resolver = std::function<std::vector<IPAddress>(const std::string& host)>;
  // Whether a connection to `address` (with its port) may be opened. Called on a connection's
  // thread, concurrently.
  using AddressFilter = std::function<bool(const sockaddr& address, socklen_t length)>;

  // An origin the user authorised: the host as the URL names it (a name, or an address without
  // brackets) and the port.
  struct AuthorizedOrigin {
    std::string host;
    std::uint16_t port = 0;
    bool operator==(const AuthorizedOrigin&) const = default;
  };

  struct Configuration {
    // Every address of every other request. Empty refuses everything.
    AddressFilter allowsAddress;
    // Every address of a request for a session's authorised origin. Empty refuses everything.
    AddressFilter allowsAuthorizedAddress;
    // Empty: the system's resolver (getaddrinfo).
    Resolver resolve;
    // A page opens a few dozen connections at once at most; a flood beyond this fails its own
    // requests instead of exhausting the process's file descriptors.
    std::size_t maximumConnections = 512;
    // Our own sessions finish their handshake in well under a millisecond; this many pending
    // ones leaves room for bursts while a flood of silent clients cannot grow without bound.
    std::size_t maximumHandshakes = 64;
    std::chrono::milliseconds handshakeTimeout{10'000};
    // The longest wait for the destination to accept, per address.
    std::chrono::milliseconds connectTimeout{30'000};
  };

  // What the proxy did so far, for tests and diagnostics.
  struct Counters {
    std::size_t liveConnections = 0;
    std::size_t peakConnections = 0;
    std::uint64_t accepted = 0;
    // Closed on arrival because `maximumConnections` were open, or dropped while shaking hands.
    std::uint64_t turnedAway = 0;
    std::uint64_t refusedCredentials = 0;
    std::uint64_t refusedDestinations = 0;
    std::uint64_t connected = 0;
  };

  // Listens on 127.0.0.1 on a free port and starts accepting. Throws std::system_error when no
  // socket can be opened.
  explicit EgressProxy(Configuration configuration);
  // Stops accepting, ends every connection and waits for their threads.
  ~EgressProxy();
  EgressProxy(const EgressProxy&) = delete;
  EgressProxy& operator=(const EgressProxy&) = delete;

  std::uint16_t port() const;

  // The proxy URI of a session ("socks5://USER:SECRET@127.0.0.1:PORT") whose requests for
  // exactly `origin` are judged as authorised; none authorises nothing. The same origin gets
  // the same URI for the life of the proxy. Any thread.
  std::string proxyURI(const std::optional<AuthorizedOrigin>& origin);

  Counters counters() const;

  // The comparison form of a host: lower case, without trailing dots and brackets; an address
  // in its canonical text.
  static std::string comparisonHost(std::string_view host);

  // What the acceptor and the connection threads share; defined with them.
  struct State;

 private:
  std::shared_ptr<State> state_;
  std::thread acceptor_;
};

}  // namespace kvn
