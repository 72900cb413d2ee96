/*
 * Loads pages into hidden web views whose traffic goes through a test egress proxy, and checks
 * which hosts those pages manage to reach. A loopback server supplies the pages, two more loopback
 * listeners count connections that must not happen, and the egress records the names it is asked
 * for, so a test compares what a page tried with what these saw. Routes are set first, then a view
 * is made and guarded for a scope, and then the page is loaded with that same scope. Results
 * arrive through the GLib main context, so waiting means running that loop.
 */
#include <algorithm>
#include <set>

#include "WebTestSupport.hpp"

#include "Support/CountingTCPServer.hpp"
#include "Support/TestEgress.hpp"

namespace kvn::test {
namespace {

// Every way a page may reach a host: image, fetch, XHR, WebSocket, EventSource and iframe, to
// each name at each port. The title becomes "settled" once every request that reports its end
// has ended and the page's own origin answered.
std::string probePage(const std::vector<std::pair<std::string, std::uint16_t>>& targets) {
  // Builds the elements of a script array: the name a.test at port 8080 gives ['a.test',8080], and
  // the comma left after the last element adds no entry in JavaScript. Names go in unescaped, so
  // they must not contain a quote.
  std::string list;
  for (const auto& [name, port] : targets) {
    list += "['" + name + "'," + std::to_string(port) + "],";
  }
  // Failed requests count as ended: fetch swallows its error, and loadend and close also fire on
  // failure. The event source is closed on its first error because it would otherwise reconnect by
  // itself. Only /same has no catch, so if it fails Promise.all rejects and the title never
  // changes.
  return R"(<!doctype html><body><script>
var waits = [];
[)" + list + R"(].forEach(function (t) {
  var http = 'http://' + t[0] + ':' + t[1];
  new Image().src = http + '/image';
  waits.push(fetch(http + '/fetch', {mode: 'no-cors'}).catch(function () {}));
  waits.push(new Promise(function (done) {
    var x = new XMLHttpRequest(); x.onloadend = done; x.open('GET', http + '/xhr'); x.send();
  }));
  waits.push(new Promise(function (done) {
    try { var w = new WebSocket('ws://' + t[0] + ':' + t[1] + '/socket'); w.onclose = done; }
    catch (e) { done(); }
  }));
  waits.push(new Promise(function (done) {
    var e = new EventSource(http + '/events'); e.onerror = function () { e.close(); done(); };
  }));
  var f = document.createElement('iframe'); f.src = http + '/frame'; document.body.appendChild(f);
});
waits.push(fetch('/same').then(function (r) { if (!r.ok) throw new Error('same'); }));
Promise.all(waits).then(function () { document.title = 'settled'; });
</script></body>)";
}

// The view is fetched again on each turn because it may be gone after events have run; a missing
// view ends the wait and gives false.
bool waitForTitle(CaptureHiddenWebView& host, const std::string& title,
                  std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (host.platformView() && host.platformView()->title() != title &&
         std::chrono::steady_clock::now() < deadline) {
    // FALSE means do not block: with no event pending the call returns at once, so the deadline is
    // still checked.
    g_main_context_iteration(nullptr, FALSE);
  }
  return host.platformView() && host.platformView()->title() == title;
}

// A page server, two targets that count every connection (IPv4 and IPv6 loopback), and the test
// egress that treats the page server as the only public host.
struct EgressFixture {
  LoopbackServer page;
  CountingTCPServer target;
  CountingTCPServer target6{CountingTCPServer::Family::ipv6};
  // Initialised from page.port(), so page must stay declared before this member.
  TestEgress egress{static_cast<std::uint16_t>(page.port())};

  // The same server and port as page.origin(), but under another host name, which makes it a
  // different origin to the engine.
  std::string publicOrigin() const {
    return std::string("http://") + publicPageName + ":" + std::to_string(page.port());
  }
  // Pairs each name with both ports, so three names would give six targets. A listener serves one
  // address family, and an escaped connection is counted only where one listens, so each name has
  // to be tried at both.
  std::vector<std::pair<std::string, std::uint16_t>> localTargets() const {
    std::vector<std::pair<std::string, std::uint16_t>> targets;
    for (const auto& [name, addresses] : localNames()) {
      targets.emplace_back(name, target.port());
      targets.emplace_back(name, target6.port());
    }
    return targets;
  }
  // A hidden view through this egress, guarded for `scope`.
  std::unique_ptr<CaptureHiddenWebView> makeHost(const CaptureNavigationScope& scope) {
    // The guard's installation is awaited before the view is handed out, so no caller can load a
    // page ahead of it. A failed installation is recorded but does not stop the test, since
    // gtest's ASSERT macros cannot be used in a function that returns a value.
    auto host = std::make_unique<CaptureHiddenWebView>(nullptr, egress.egress);
    host->setRenderScale(1);
    host->makeWebView(800, 600, CapturePageAppearance::system, 1, {});
    auto installed = runUntilDone(host->installNetworkGuard(scope), engineWait);
    EXPECT_TRUE(installed && !installed->error);
    return host;
  }
  std::size_t targetConnections() const { return target.connectionCount() + target6.connectionCount(); }
};

TEST(GuardedEgressWeb, PagesReachNothingLocalThroughNamesOnAnAuthorisedOrPublicOrigin) {
  EgressFixture fixture;
  fixture.page.route("/", LoopbackResponse{.body = probePage(fixture.localTargets())});
  fixture.page.route("/same", LoopbackResponse{.body = "ok"});
  fixture.page.route("/redirect-mapped",
                     LoopbackResponse{.status = 302,
                                      .headers = {{"Location", "http://mapped-loop.test:" +
                                                                   std::to_string(fixture.target.port()) + "/"}}});
  // The relative location keeps the first hop on the page's own origin; only the second hop leaves
  // for a local name.
  fixture.page.route("/redirect-several",
                     LoopbackResponse{.status = 302,
                                      .headers = {{"Location", "/redirect-mapped"}}});

  for (const std::string& origin : {fixture.page.origin(), fixture.publicOrigin()}) {
    SCOPED_TRACE(origin);
    const CaptureNavigationScope scope(origin + "/");
    // The scope's own block on private resources is expected for the public name only, so in the
    // first pass it cannot be what keeps the connection counts at zero.
    EXPECT_EQ(scope.blocksPrivateNetworkResources(), origin == fixture.publicOrigin());
    auto host = fixture.makeHost(scope);
    ASSERT_EQ(load(*host, origin + "/", pageLimitSeconds, scope), LoadResult::finished);
    EXPECT_TRUE(waitForTitle(*host, "settled", std::chrono::seconds(30)));
    // The page does not wait for its images and iframes, so late connections get half a second to
    // show up before anything is counted.
    runFor(std::chrono::milliseconds(500));

    // Top-level navigations, directly and at the end of a redirect chain, fail: refused by the
    // proxy (a failed load) on the public page; on the authorised origin the navigation scope
    // already refuses them (the load never starts and the page time-out ends it).
    const bool isPublic = origin == fixture.publicOrigin();
    const std::string direct[] = {
        "http://loop4.test:" + std::to_string(fixture.target.port()) + "/",
        "http://loop6.test:" + std::to_string(fixture.target6.port()) + "/",
        "http://several.test:" + std::to_string(fixture.target.port()) + "/",
        origin + "/redirect-several",
    };
    for (const auto& url : direct) {
      // On the authorised origin a refused load runs until its time limit, so two seconds are
      // given there: four URLs cost about eight seconds.
      const LoadResult result = load(*host, url, isPublic ? pageLimitSeconds : 2, scope);
      if (isPublic) {
        EXPECT_EQ(result, LoadResult::renderError) << url << ": " << name(result);
      } else {
        EXPECT_NE(result, LoadResult::finished) << url;
      }
    }
    host->teardown();
  }
  EXPECT_EQ(fixture.targetConnections(), 0u);
  EXPECT_EQ(fixture.egress.leaked(), std::vector<std::string>());
  // The names reached the proxy as names, from both pages.
  const auto resolved = fixture.egress.resolvedNames();
  // A set, because the order of the requests and repeated names do not matter.
  const std::set<std::string> asked(resolved.begin(), resolved.end());
  // Without this check the zero counts above would also hold for a page that never tried to
  // connect.
  for (const auto& [name, addresses] : localNames()) EXPECT_TRUE(asked.contains(name)) << name;
  // One request from each of the two passes.
  EXPECT_EQ(fixture.page.requestCount("/same"), 2u);
}

TEST(GuardedEgressWeb, EveryProtocolReachesTheProxyByName) {
  EgressFixture fixture;
  // Names the resolver does not know: nothing is connected, but each is asked for.
  const std::string port = std::to_string(fixture.target.port());
  fixture.page.route("/", LoopbackResponse{.body = "<!doctype html><script>"
                                                   "fetch('http://via-http.test:" + port + "/');"
                                                   "fetch('https://via-https.test:" + port + "/');"
                                                   "new WebSocket('ws://via-ws.test:" + port + "/');"
                                                   "new WebSocket('wss://via-wss.test:" + port + "/');"
                                                   "</script>"});
  const CaptureNavigationScope scope(fixture.publicOrigin() + "/");
  auto host = fixture.makeHost(scope);
  ASSERT_EQ(load(*host, fixture.publicOrigin() + "/", pageLimitSeconds, scope), LoadResult::finished);
  // The public page name belongs here because the page's own load goes through the proxy too.
  const std::set<std::string> expected = {publicPageName, "via-http.test", "via-https.test",
                                          "via-ws.test", "via-wss.test"};
  std::set<std::string> asked;
  const auto deadline = std::chrono::steady_clock::now() + engineWait;
  // The load can finish before the script's requests reach the proxy, so the names are polled. The
  // sets must be equal: one unexpected name keeps the loop going to the deadline and then fails
  // the test.
  while (asked != expected && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, FALSE);
    const auto resolved = fixture.egress.resolvedNames();
    asked = std::set<std::string>(resolved.begin(), resolved.end());
  }
  EXPECT_EQ(asked, expected);
}

TEST(GuardedEgressWeb, SameOriginSrcdocAndDataFramesRenderAndTheAuthorisedOriginLoads) {
  EgressFixture fixture;
  // With no margins, borders or inline gaps the frames stack as exact 150-pixel bands from the
  // top, with their middles at y = 75, 225 and 375, where the pixels are read below.
  fixture.page.route("/", LoopbackResponse{.body = R"(<!doctype html>
<style>body { margin: 0 } iframe { display: block; border: 0; width: 800px; height: 150px }</style>
<iframe src="/inner"></iframe>
<iframe srcdoc="<body style='margin:0;background:rgb(0,200,0)'></body>"></iframe>
<iframe src="data:text/html,<body style='margin:0;background:rgb(0,0,200)'></body>"></iframe>
<script>
// The page's own load waits for every frame; a frame's onload set by this script would be missed
// by a frame that finished before the script ran.
window.addEventListener('load', function () { document.title = 'framed'; });
</script>)"});
  fixture.page.route("/inner",
                     LoopbackResponse{.body = "<body style='margin:0;background:rgb(200,0,0)'></body>"});
  for (const std::string& origin : {fixture.page.origin(), fixture.publicOrigin()}) {
    SCOPED_TRACE(origin);
    const CaptureNavigationScope scope(origin + "/");
    auto host = fixture.makeHost(scope);
    ASSERT_EQ(load(*host, origin + "/", pageLimitSeconds, scope), LoadResult::finished);
    EXPECT_TRUE(waitForTitle(*host, "framed", engineWait));
    // The load event does not mean that the frames have been painted, so the engine gets a little
    // time before the snapshot.
    runFor(std::chrono::milliseconds(200));
    // The snapshot is 800 wide for an 800-wide area, so its pixel coordinates equal page
    // coordinates.
    const auto image = snapshot(*host->webView(), {0, 0, 800, 600}, 800);
    ASSERT_TRUE(image);
    EXPECT_TRUE(near(pixel(*image, 400, 75), {200, 0, 0}));
    EXPECT_TRUE(near(pixel(*image, 400, 225), {0, 200, 0}));
    EXPECT_TRUE(near(pixel(*image, 400, 375), {0, 0, 200}));
    host->teardown();
  }
}

TEST(GuardedEgressWeb, AFloodOfConnectionsFromAPageIsBoundedAndDoesNotStallThePage) {
  EgressFixture fixture;
  // Hundreds of WebSockets and fetches to refused names, then the page's own origin.
  const std::string port = std::to_string(fixture.target.port());
  // Makes 600 attempts, 300 of each kind, before asking for /same. The array keeps the sockets
  // referenced so that they are not garbage collected while the flood runs.
  fixture.page.route("/", LoopbackResponse{.body = "<!doctype html><script>"
      "var sockets = [];"
      "for (var i = 0; i < 300; ++i) {"
      "  try { sockets.push(new WebSocket('ws://loop4.test:" + port + "/' + i)); } catch (e) {}"
      "  fetch('http://ten.test:" + port + "/' + i).catch(function () {});"
      "}"
      "fetch('/same').then(function () { document.title = 'served'; });"
      "</script>"});
  fixture.page.route("/same", LoopbackResponse{.body = "ok"});
  const CaptureNavigationScope scope(fixture.publicOrigin() + "/");
  auto host = fixture.makeHost(scope);
  ASSERT_EQ(load(*host, fixture.publicOrigin() + "/", pageLimitSeconds, scope), LoadResult::finished);
  EXPECT_TRUE(waitForTitle(*host, "served", engineWait));
  runFor(std::chrono::milliseconds(500));
  const auto counters = fixture.egress.egress->proxy().counters();
  // The limit comes from a default configuration, so this comparison assumes that the test egress
  // runs with the default.
  EXPECT_LE(counters.peakConnections, EgressProxy::Configuration{}.maximumConnections);
  // Shows that the flood did reach the proxy; otherwise the bound above could hold with no traffic
  // at all.
  EXPECT_GT(counters.refusedDestinations, 0u);
  EXPECT_EQ(fixture.targetConnections(), 0u);
}

}  // namespace
}  // namespace kvn::test
