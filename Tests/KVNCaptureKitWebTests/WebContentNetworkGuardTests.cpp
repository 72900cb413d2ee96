#include <regex>

#include "WebTestSupport.hpp"

#include "KVNCaptureKit/Egress/WebEgress.hpp"
#include "KVNCaptureKit/Engine/WebContentNetworkGuard.hpp"
#include "KVNCaptureKit/Fetch/GuardedConnectionPolicy.hpp"
#include "KVNCore/Records/KVNJSON.hpp"

namespace kvn::test {
namespace {

namespace Guard = WebContentNetworkGuard;

CaptureNavigationScope authorised(const std::string& scheme, const std::string& host,
                                  std::int64_t port) {
  CaptureNavigationScope scope;
  scope.authorizedInternalScheme = scheme;
  scope.authorizedInternalHost = host;
  scope.authorizedInternalPort = port;
  return scope;
}

// Applies a rule list the way the engine does: rules in order, a block rule blocks, an
// ignore-previous-rules rule undoes everything before it.
bool blocks(const JSON& rules, const std::string& url) {
  bool blocked = false;
  for (const auto& rule : rules) {
    const std::regex filter(rule["trigger"]["url-filter"].get<std::string>(),
                            std::regex::ECMAScript | std::regex::icase);
    if (!std::regex_search(url, filter)) continue;
    blocked = rule["action"]["type"] == "block";
  }
  return blocked;
}

TEST(WebContentNetworkGuardRules, PublicListBlocksInternalTargetsOverEveryScheme) {
  const JSON rules = JSON::parse(Guard::encodedRuleList(CaptureNavigationScope()));
  // The fixed patterns come first, each followed by its credential variant.
  const auto& patterns = Guard::privateNetworkPatterns();
  ASSERT_GE(patterns.size(), Guard::fixedPatternCount);
  EXPECT_EQ(rules[0]["trigger"]["url-filter"], R"(^https?://169\.254\.[0-9]+\.[0-9]+.*)");
  EXPECT_EQ(rules[1]["trigger"]["url-filter"], R"(^https?://[^/@]+@169\.254\.[0-9]+\.[0-9]+.*)");
  EXPECT_EQ(rules[2 * 27]["trigger"]["url-filter"], R"(^https?://\[::1\].*)");
  EXPECT_EQ(rules.size(), patterns.size() * 4);
  for (const auto& rule : rules) {
    EXPECT_EQ(rule["action"]["type"], "block");
    EXPECT_EQ(rule["trigger"]["url-filter-is-case-sensitive"], false);
  }
  struct Case {
    const char* url;
    bool blocked;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080/x", true},
      {"https://10.1.2.3/", true},
      {"http://user:pw@10.0.0.1/", true},
      {"http://192.168.1.1", true},
      {"http://[::1]:9000/", true},
      {"http://[fd12::1]/", true},
      {"http://printer.local/", true},
      {"http://LOCALHOST:3000/", true},
      {"http://169.254.169.254/latest/meta-data", true},
      // Mended: WebSockets, the unspecified address, names with the root's dot.
      {"ws://127.0.0.1:8080/socket", true},
      {"wss://user@10.0.0.1/", true},
      {"ws://[::1]:1/", true},
      {"http://[::]:8000/", true},
      {"http://localhost.:8000/", true},
      {"http://printer.local./", true},
      {"ws://router.home.arpa./", true},
      // Public hosts and look-alikes pass.
      {"https://example.com/", false},
      {"https://mylocal/", false},
      {"http://172.32.0.1/", false},
      {"wss://example.com/socket", false},
      {"https://example.com/?next=http://127.0.0.1/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(blocks(rules, c.url), c.blocked) << c.url;
}

TEST(WebContentNetworkGuardRules, AuthorisedOriginIsLetThroughExactly) {
  struct Case {
    CaptureNavigationScope scope;
    std::vector<std::string> filters;
  };
  const Case cases[] = {
      {authorised("http", "192.168.0.5", 80),
       {R"(^http://192\.168\.0\.5:80$)", R"(^http://192\.168\.0\.5:80/.*)",
        R"(^http://192\.168\.0\.5$)", R"(^http://192\.168\.0\.5/.*)",
        R"(^ws://192\.168\.0\.5:80$)", R"(^ws://192\.168\.0\.5:80/.*)",
        R"(^ws://192\.168\.0\.5$)", R"(^ws://192\.168\.0\.5/.*)"}},
      {authorised("http", "192.168.0.5", 8080),
       {R"(^http://192\.168\.0\.5:8080$)", R"(^http://192\.168\.0\.5:8080/.*)",
        R"(^ws://192\.168\.0\.5:8080$)", R"(^ws://192\.168\.0\.5:8080/.*)"}},
      {authorised("https", "fd12::1", 8443),
       {R"(^https://\[fd12::1\]:8443$)", R"(^https://\[fd12::1\]:8443/.*)",
        R"(^wss://\[fd12::1\]:8443$)", R"(^wss://\[fd12::1\]:8443/.*)"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Guard::exactAuthorizedOriginFilters(c.scope), c.filters);
    const JSON rules = JSON::parse(Guard::encodedRuleList(c.scope));
    ASSERT_EQ(rules.size(), Guard::privateNetworkPatterns().size() * 4 + c.filters.size());
    EXPECT_EQ(rules.back()["action"]["type"], "ignore-previous-rules");
  }
  const JSON rules = JSON::parse(Guard::encodedRuleList(authorised("http", "192.168.0.5", 8080)));
  EXPECT_FALSE(blocks(rules, "http://192.168.0.5:8080/app"));
  EXPECT_FALSE(blocks(rules, "ws://192.168.0.5:8080/live"));
  EXPECT_TRUE(blocks(rules, "http://192.168.0.5:8081/"));
  EXPECT_TRUE(blocks(rules, "http://192.168.0.50:8080/"));
  EXPECT_TRUE(blocks(rules, "https://192.168.0.5:8080/"));
  EXPECT_TRUE(blocks(rules, "http://10.0.0.1/"));
  EXPECT_TRUE(Guard::exactAuthorizedOriginFilters(CaptureNavigationScope()).empty());
}

TEST(WebContentNetworkGuardRules, KeysIdentifiersAndEncoding) {
  EXPECT_EQ(Guard::authorizedInternalOriginCacheKey(CaptureNavigationScope()), "public");
  EXPECT_EQ(Guard::authorizedInternalOriginCacheKey(authorised("http", "192.168.0.5", 80)),
            "http://192.168.0.5:80");
  EXPECT_EQ(Guard::stableHash(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(Guard::ruleListIdentifier("public"), "Kavenna.network-v3-f4b72165f60f5b60");
  EXPECT_EQ(Guard::credentialVariant("^https?://a.*"), "^https?://[^/@]+@a.*");
  EXPECT_EQ(Guard::credentialVariant("no-anchor"), "no-anchor");
  // Compact, with sorted keys.
  EXPECT_TRUE(Guard::encodedRuleList(CaptureNavigationScope())
                  .starts_with(R"([{"action":{"type":"block"},"trigger":{"url-filter":)"));
  EXPECT_THROW(Guard::encodedRuleList(authorised("http", "bad\xff", 80)),
               WebContentNetworkGuardError);
}

TEST(WebContentNetworkGuardEngine, CompilesOncePerScopeAndReplacesTheViewsLists) {
  LoopbackServer server;
  server.route("/", LoopbackResponse{.body = "<p>x</p>"});
  LoadedPage first(server, "/", 400, 300);
  LoadedPage second(server, "/", 400, 300);
  const auto scope = authorised("http", "192.168.77.1", 8080);
  const auto compilations = Guard::compilationCount();
  auto installed = runUntilDone(Guard::install(*first.host->platformView(), scope), engineWait);
  ASSERT_TRUE(installed);
  ASSERT_FALSE(installed->error);
  EXPECT_EQ(Guard::compilationCount(), compilations + 1);
  installed = runUntilDone(Guard::install(*second.host->platformView(), scope), engineWait);
  ASSERT_TRUE(installed);
  ASSERT_FALSE(installed->error);
  EXPECT_EQ(Guard::compilationCount(), compilations + 1);

  // A cancelled task neither compiles nor touches the view.
  auto cancelledTask = Guard::install(*first.host->platformView(), authorised("http", "10.9.9.9", 81));
  std::optional<Outcome<void>> outcome;
  auto state = CancellationState::make();
  state->cancel();
  std::move(cancelledTask).start([&](Outcome<void> o) { outcome = std::move(o); }, state);
  runFor(std::chrono::milliseconds(50));
  ASSERT_TRUE(outcome);
  EXPECT_THROW(outcome->take(), CancellationError);
  EXPECT_EQ(Guard::compilationCount(), compilations + 1);
}

// The page on the authorised origin tries every way out to the two other servers.
std::string probePage(const LoopbackServer& sameHostOtherPort, const LoopbackServer& otherAddress,
                      const std::string& sameOrigin) {
  std::string script;
  for (const auto* server : {&sameHostOtherPort, &otherAddress}) {
    const std::string http = server->origin();
    const std::string ws = "ws://" + server->host() + ":" + std::to_string(server->port());
    script += "fetch('" + http + "/fetch', {mode: 'no-cors'}).catch(function(){});";
    script += "new Image().src = '" + http + "/image';";
    script += "try { new WebSocket('" + ws + "/socket'); } catch (e) {}";
    script += "var f = document.createElement('iframe'); f.src = '" + http +
              "/frame'; document.body.appendChild(f);";
  }
  script += "fetch('" + sameOrigin + "/same').then(function(){ document.title = 'done'; });";
  return "<!doctype html><body><script>" + script + "</script></body>";
}

TEST(WebContentNetworkGuardEngine, PageOnOneLoopbackAddressCannotReachAnother) {
  LoopbackServer page;
  LoopbackServer otherPort;
  LoopbackServer otherAddress(LoopbackServer::Family::ipv6);
  page.route("/", LoopbackResponse{.body = probePage(otherPort, otherAddress, page.origin())});
  page.route("/same", LoopbackResponse{.body = "ok"});

  // Every view's connections go through the egress proxy, which would refuse the probes by
  // itself; this one admits every loopback address, so that the content rules are seen alone.
  const auto loopbackEgress = std::make_shared<WebEgress>(WebEgress::Configuration{
      .allowsAddress = [](const sockaddr& address, socklen_t length) {
        return GuardedConnectionPolicy{.admitsLoopback = true}.allowsAddress(address, length);
      }});

  // Without the guard the probes arrive: the test can see a leak.
  {
    CaptureHiddenWebView host(nullptr, loopbackEgress);
    host.setRenderScale(1);
    auto view = host.makeWebView(400, 300, CapturePageAppearance::system, 1, {});
    ASSERT_EQ(load(host, page.url("/")), LoadResult::finished);
    const auto deadline = std::chrono::steady_clock::now() + engineWait;
    while ((otherPort.requests().size() < 3 || otherAddress.requests().size() < 3) &&
           std::chrono::steady_clock::now() < deadline) {
      g_main_context_iteration(nullptr, FALSE);
    }
    // Fetch, image and WebSocket handshake; the frames are already kept out by the navigation
    // scope, which governs every frame's navigation.
    for (const auto* server : {&otherPort, &otherAddress}) {
      EXPECT_EQ(server->requestCount("/fetch"), 1u);
      EXPECT_EQ(server->requestCount("/image"), 1u);
      EXPECT_EQ(server->requestCount("/socket"), 1u);
      EXPECT_EQ(server->requestCount("/frame"), 0u);
    }
  }
  const auto leakedBefore = otherPort.requests().size() + otherAddress.requests().size();

  CaptureHiddenWebView host(nullptr, loopbackEgress);
  host.setRenderScale(1);
  auto view = host.makeWebView(400, 300, CapturePageAppearance::system, 1, {});
  const CaptureNavigationScope scope(page.url("/"));
  ASSERT_TRUE(scope.authorizedInternalHost);
  auto installed = runUntilDone(host.installNetworkGuard(scope), engineWait);
  ASSERT_TRUE(installed);
  ASSERT_FALSE(installed->error);
  const auto sameBefore = page.requestCount("/same");
  ASSERT_EQ(load(host, page.url("/"), pageLimitSeconds, scope), LoadResult::finished);
  // The page's own origin stays reachable; wait for it, then a little for any stray request.
  const auto deadline = std::chrono::steady_clock::now() + engineWait;
  while (page.requestCount("/same") == sameBefore && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, FALSE);
  }
  EXPECT_EQ(page.requestCount("/same"), sameBefore + 1);
  runFor(std::chrono::milliseconds(500));
  EXPECT_EQ(otherPort.requests().size() + otherAddress.requests().size(), leakedBefore);
}

}  // namespace
}  // namespace kvn::test
