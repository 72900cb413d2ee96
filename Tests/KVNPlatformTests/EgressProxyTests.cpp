#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "KVNPlatform/Egress/EgressProxy.hpp"
#include "KVNPlatform/Egress/IPAddress.hpp"
#include "Support/CountingTCPServer.hpp"
#include "Support/SocksClient.hpp"

namespace kvn {
namespace {

using test::CountingTCPServer;
using test::SocksClient;
using test::SocksCredential;

constexpr int replySucceeded = 0;
constexpr int replyNotAllowed = 2;
constexpr int replyHostUnreachable = 4;

// A resolver from a fixed table that remembers every name it was asked for.
struct TableResolver {
  std::map<std::string, std::vector<std::string>> table;
  std::mutex mutex;
  std::vector<std::string> asked;

  EgressProxy::Resolver function() {
    return [this](const std::string& host) {
      std::lock_guard lock(mutex);
      asked.push_back(host);
      std::vector<IPAddress> addresses;
      if (const auto found = table.find(host); found != table.end()) {
        for (const auto& text : found->second) addresses.push_back(*IPAddress::parse(text));
      }
      return addresses;
    };
  }
};

// Admits exactly one address and port.
EgressProxy::AddressFilter admitsOnly(const std::string& address, std::uint16_t port) {
  return [address, port](const sockaddr& socketAddress, socklen_t length) {
    const auto ip = IPAddress::fromSocketAddress(socketAddress, length);
    const auto* in = reinterpret_cast<const sockaddr_in*>(&socketAddress);
    return ip && ip->text() == address && ntohs(in->sin_port) == port;
  };
}

bool refuseAll(const sockaddr&, socklen_t) { return false; }

// Whether `condition` comes to hold within a bound generous for a loaded machine; the proxy and
// the target work on threads of their own.
bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(EgressProxy, OnlyClientsWithThisRunsCredentialGetIn) {
  CountingTCPServer target;
  EgressProxy proxy({.allowsAddress = admitsOnly("127.0.0.1", target.port())});
  const SocksCredential ours = SocksCredential::fromURI(proxy.proxyURI(std::nullopt));
  const SocksCredential otherRun = SocksCredential::fromURI(
      EgressProxy({.allowsAddress = refuseAll}).proxyURI(std::nullopt));
  EXPECT_EQ(ours.port, proxy.port());

  struct Case {
    const char* what;
    std::vector<std::uint8_t> methods;
    std::string user;
    std::string password;
    int expectedMethod;
    int expectedStatus;  // -1: no authentication step
  };
  const Case cases[] = {
      {"no authentication offered", {SocksClient::methodNone}, "", "", 0xFF, -1},
      {"wrong secret", {SocksClient::methodPassword}, ours.user, "guess", 2, 1},
      {"another run's secret", {SocksClient::methodPassword}, ours.user, otherRun.password, 2, 1},
      {"user never handed out", {SocksClient::methodPassword}, otherRun.user, ours.password, 2, 1},
      {"empty credential", {SocksClient::methodNone, SocksClient::methodPassword}, "", "", 2, 1},
  };
  for (const Case& c : cases) {
    SocksClient client(proxy.port());
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(client.greet(c.methods), c.expectedMethod) << c.what;
    if (c.expectedStatus >= 0) EXPECT_EQ(client.authenticate(c.user, c.password), c.expectedStatus) << c.what;
    EXPECT_TRUE(client.closedByPeer()) << c.what;
  }
  EXPECT_EQ(target.connectionCount(), 0u);
  EXPECT_EQ(proxy.counters().refusedCredentials, std::size(cases));

  SocksClient client(proxy.port());
  EXPECT_EQ(client.open(ours, "127.0.0.1", target.port()), replySucceeded);
  ASSERT_TRUE(client.send("ping"));
  EXPECT_EQ(client.receive(4), "ping");
  EXPECT_EQ(target.connectionCount(), 1u);
}

TEST(EgressProxy, RelaysLargeTransfersBothWays) {
  CountingTCPServer target;
  EgressProxy proxy({.allowsAddress = admitsOnly("127.0.0.1", target.port())});
  SocksClient client(proxy.port());
  ASSERT_EQ(client.open(SocksCredential::fromURI(proxy.proxyURI(std::nullopt)), "127.0.0.1",
                        target.port()),
            replySucceeded);
  // Larger than every buffer on the way, sent while the echo comes back.
  std::string payload(4 * 1024 * 1024, '\0');
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7 + i / 4096);
  std::thread sender([&] { client.send(payload); });
  const std::string echoed = client.receive(payload.size());
  sender.join();
  EXPECT_TRUE(echoed == payload) << echoed.size();
}

TEST(EgressProxy, ResolvesNamesItselfAndRefusesARequestWhenAnyAddressIsRefused) {
  CountingTCPServer target;
  TableResolver resolver;
  resolver.table = {
      {"target.test", {"127.0.0.1"}},
      {"mixed.test", {"127.0.0.1", "10.0.0.7"}},
      {"private.test", {"192.168.1.7"}},
      {"six.test", {"::1"}},
  };
  EgressProxy proxy({.allowsAddress = admitsOnly("127.0.0.1", target.port()),
                     .resolve = resolver.function()});
  const auto credential = SocksCredential::fromURI(proxy.proxyURI(std::nullopt));
  struct Case {
    std::string host;
    std::uint16_t port;
    int reply;
    std::size_t connectionsAfter;
  };
  const Case cases[] = {
      {"target.test", target.port(), replySucceeded, 1},
      {"TARGET.test.", target.port(), replySucceeded, 2},
      {"target.test", static_cast<std::uint16_t>(target.port() + 1), replyNotAllowed, 2},
      {"mixed.test", target.port(), replyNotAllowed, 2},
      {"private.test", target.port(), replyNotAllowed, 2},
      {"six.test", target.port(), replyNotAllowed, 2},
      {"unknown.test", target.port(), replyHostUnreachable, 2},
  };
  for (const Case& c : cases) {
    SocksClient client(proxy.port());
    EXPECT_EQ(client.open(credential, c.host, c.port), c.reply) << c.host;
    // The target counts on its own thread.
    eventually([&] { return target.connectionCount() >= c.connectionsAfter; });
    EXPECT_EQ(target.connectionCount(), c.connectionsAfter) << c.host;
  }
  // The names reached the resolver as the client sent them, in comparison form.
  const std::vector<std::string> asked = {"target.test", "target.test", "target.test",
                                          "mixed.test",  "private.test", "six.test",
                                          "unknown.test"};
  EXPECT_EQ(resolver.asked, asked);

  // Address literals are judged without the resolver.
  SocksClient literal(proxy.port());
  ASSERT_EQ(literal.greet({SocksClient::methodPassword}), SocksClient::methodPassword);
  ASSERT_EQ(literal.authenticate(credential.user, credential.password), 0);
  EXPECT_EQ(literal.connectAddress("10.0.0.7", target.port()), replyNotAllowed);
  EXPECT_EQ(resolver.asked.size(), asked.size());
}

TEST(EgressProxy, AnAuthorisedOriginIsAdmittedByExactHostAndPortOnly) {
  CountingTCPServer target;
  TableResolver resolver;
  resolver.table = {{"intranet.test", {"127.0.0.1"}}, {"other.test", {"127.0.0.1"}}};
  EgressProxy proxy({.allowsAddress = refuseAll,
                     .allowsAuthorizedAddress = admitsOnly("127.0.0.1", target.port()),
                     .resolve = resolver.function()});
  const std::string authorisedURI =
      proxy.proxyURI(EgressProxy::AuthorizedOrigin{.host = "Intranet.test.", .port = target.port()});
  EXPECT_EQ(proxy.proxyURI(EgressProxy::AuthorizedOrigin{"Intranet.test.", target.port()}), authorisedURI);
  const auto authorised = SocksCredential::fromURI(authorisedURI);
  const auto publicOnly = SocksCredential::fromURI(proxy.proxyURI(std::nullopt));
  EXPECT_NE(authorised.user, publicOnly.user);
  EXPECT_EQ(authorised.password, publicOnly.password);

  struct Case {
    const SocksCredential* credential;
    std::string host;
    std::uint16_t port;
    int reply;
  };
  const Case cases[] = {
      {&authorised, "intranet.test", target.port(), replySucceeded},
      {&authorised, "INTRANET.TEST", target.port(), replySucceeded},
      {&authorised, "intranet.test", static_cast<std::uint16_t>(target.port() + 1), replyNotAllowed},
      {&authorised, "other.test", target.port(), replyNotAllowed},
      {&authorised, "127.0.0.1", target.port(), replyNotAllowed},
      {&publicOnly, "intranet.test", target.port(), replyNotAllowed},
  };
  for (const Case& c : cases) {
    SocksClient client(proxy.port());
    EXPECT_EQ(client.open(*c.credential, c.host, c.port), c.reply) << c.host << ":" << c.port;
  }
  EXPECT_TRUE(eventually([&] { return target.connectionCount() >= 2; }));
  EXPECT_EQ(target.connectionCount(), 2u);
}

TEST(EgressProxy, SilentClientsCannotKeepOurSessionsOut) {
  CountingTCPServer target;
  EgressProxy proxy({.allowsAddress = admitsOnly("127.0.0.1", target.port()),
                     .maximumConnections = 32,
                     .maximumHandshakes = 8,
                     .handshakeTimeout = std::chrono::seconds(15)});
  const auto credential = SocksCredential::fromURI(proxy.proxyURI(std::nullopt));
  // Another program floods the port with connections that never speak.
  std::vector<std::unique_ptr<SocksClient>> flood;
  for (int i = 0; i < 200; ++i) flood.push_back(std::make_unique<SocksClient>(proxy.port()));

  // Ours gets in while the flood still holds its handshakes: our client gives up long before
  // they run out of time.
  SocksClient ours(proxy.port(), 7000);
  EXPECT_EQ(ours.open(credential, "127.0.0.1", target.port()), replySucceeded);
  ASSERT_TRUE(ours.send("still here"));
  EXPECT_EQ(ours.receive(10), "still here");
  EXPECT_LE(proxy.counters().peakConnections, 32u);

  // The flood's handshakes run out of time; our relayed connection stays.
  EXPECT_TRUE(eventually([&] { return proxy.counters().liveConnections == 1u; }));
  EXPECT_EQ(proxy.counters().liveConnections, 1u);
}

TEST(EgressProxy, OpenConnectionsAreCapped) {
  CountingTCPServer target;
  EgressProxy proxy({.allowsAddress = admitsOnly("127.0.0.1", target.port()),
                     .maximumConnections = 16});
  const auto credential = SocksCredential::fromURI(proxy.proxyURI(std::nullopt));
  std::vector<std::unique_ptr<SocksClient>> open;
  int succeeded = 0;
  for (int i = 0; i < 24; ++i) {
    open.push_back(std::make_unique<SocksClient>(proxy.port(), 2000));
    if (open.back()->open(credential, "127.0.0.1", target.port()) == replySucceeded) ++succeeded;
  }
  EXPECT_EQ(succeeded, 16);
  EXPECT_EQ(proxy.counters().peakConnections, 16u);
  EXPECT_EQ(proxy.counters().turnedAway, 8u);
  // Ending some makes room again.
  open.resize(8);
  EXPECT_TRUE(eventually([&] { return proxy.counters().liveConnections <= 8u; }));
  SocksClient later(proxy.port());
  EXPECT_EQ(later.open(credential, "127.0.0.1", target.port()), replySucceeded);
}

}  // namespace
}  // namespace kvn
