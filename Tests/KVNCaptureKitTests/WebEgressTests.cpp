/*
 * Runs a SOCKS proxy against counting servers to check that loopback and private destinations are
 * refused, whether given as names or as address literals. Two sessions, told apart by the
 * credentials in their proxy URIs, get the same refusals: one has a default scope, the other is
 * scoped to a loopback page. The zero counts are read before the closing steps, which connect to
 * the page on purpose.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "KVNCaptureKit/Egress/WebEgress.hpp"
#include "KVNCore/URL/CaptureNavigationScope.hpp"
#include "Support/CountingTCPServer.hpp"
#include "Support/SocksClient.hpp"
#include "Support/TestEgress.hpp"

namespace kvn {
namespace {

using test::CountingTCPServer;
using test::SocksClient;
using test::SocksCredential;

constexpr int replySucceeded = 0;
constexpr int replyNotAllowed = 2;

TEST(WebEgress, NamesThatLeadToLocalAddressesReachNothing) {
  CountingTCPServer page;
  CountingTCPServer target;
  CountingTCPServer target6(CountingTCPServer::Family::ipv6);
  test::TestEgress egress(page.port());
  const auto publicSession =
      SocksCredential::fromURI(egress.egress->proxyURI(CaptureNavigationScope()));
  const std::string pageURL = "http://127.0.0.1:" + std::to_string(page.port()) + "/";
  const auto authorisedSession =
      SocksCredential::fromURI(egress.egress->proxyURI(CaptureNavigationScope(pageURL)));

  for (const auto* session : {&publicSession, &authorisedSession}) {
    for (const auto& [name, addresses] : test::localNames()) {
      for (const auto port : {target.port(), target6.port()}) {
        SocksClient client(egress.egress->proxy().port());
        EXPECT_EQ(client.open(*session, name, port), replyNotAllowed) << name << ":" << port;
      }
    }
    for (const char* literal : {"127.0.0.1", "::1", "::ffff:127.0.0.1", "10.0.0.7"}) {
      SocksClient client(egress.egress->proxy().port());
      ASSERT_EQ(client.greet({SocksClient::methodPassword}), SocksClient::methodPassword);
      ASSERT_EQ(client.authenticate(session->user, session->password), 0);
      EXPECT_EQ(client.connectAddress(literal, target.port()), replyNotAllowed) << literal;
    }
  }
  // A refusal does not prove that nothing was dialled, so a late connection gets time to be
  // counted.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(target.connectionCount(), 0u);
  EXPECT_EQ(target6.connectionCount(), 0u);
  EXPECT_EQ(page.connectionCount(), 0u);
  EXPECT_TRUE(egress.leaked().empty());

  // The public page and the authorised origin themselves are reachable.
  SocksClient publicPage(egress.egress->proxy().port());
  EXPECT_EQ(publicPage.open(publicSession, test::publicPageName, page.port()), replySucceeded);
  SocksClient authorisedPage(egress.egress->proxy().port());
  EXPECT_EQ(authorisedPage.open(authorisedSession, "127.0.0.1", page.port()), replySucceeded);
  SocksClient authorisedTarget(egress.egress->proxy().port());
  // Same host as the authorised page, but another port, so another origin.
  EXPECT_EQ(authorisedTarget.open(authorisedSession, "127.0.0.1", target.port()), replyNotAllowed);
}

}  // namespace
}  // namespace kvn
