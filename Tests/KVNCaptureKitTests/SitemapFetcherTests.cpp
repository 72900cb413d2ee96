#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "GuardedDownloadTestSupport.hpp"
#include "KVNCaptureKit/Fetch/SitemapFetchBudget.hpp"
#include "KVNCaptureKit/Fetch/SitemapFetcher.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KVNPlatform/Egress/IPAddress.hpp"
#include "Support/MainLoop.hpp"

namespace kvn {
namespace {

using namespace std::chrono_literals;
using Response = test::ScriptedHTTPServer::Response;
using Strings = std::vector<std::string>;

std::string urlset(const Strings& locations) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
  for (const auto& location : locations) xml += "<url><loc>" + location + "</loc></url>\n";
  return xml + "</urlset>\n";
}

std::string sitemapIndex(const Strings& children) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<sitemapindex xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
  for (const auto& child : children) xml += "<sitemap><loc>" + child + "</loc></sitemap>\n";
  return xml + "</sitemapindex>\n";
}

// ASCII text as UTF-16 little-endian with a byte order mark.
std::string utf16(const std::string& ascii) {
  std::string bytes = "\xFF\xFE";
  for (const char c : ascii) {
    bytes += c;
    bytes += '\0';
  }
  return bytes;
}

class SitemapFetcherTest : public ::testing::Test {
 protected:
  test::PublicNamedServer site{{"www.example.com", "cdn.example.net"}};
  test::LogCapture log;

  // The domain as the registration sheet passes it: a host with the test server's port and the
  // http scheme, since the loopback server speaks no TLS.
  std::string domain() const { return site.url(""); }

  std::optional<Outcome<SitemapDiscovery>> discover(const std::string& domain,
                                                    std::optional<std::string> explicitURL = std::nullopt,
                                                    std::chrono::milliseconds pause = 1ms) {
    return test::runUntilDone(
        SitemapFetcher::discover(domain, std::move(explicitURL), site.testPolicy(), pause), 20s);
  }

  std::size_t requestsFor(const std::string& path) const {
    std::size_t count = 0;
    for (const auto& request : site.server.requests()) count += request.path == path;
    return count;
  }
};

SitemapFetchError errorOf(Outcome<SitemapDiscovery>& outcome) {
  try {
    outcome.take();
  } catch (const SitemapFetchError& error) {
    return error;
  }
  ADD_FAILURE() << "the discovery did not fail with a SitemapFetchError";
  return SitemapFetchError::noSitemapFound();
}

TEST_F(SitemapFetcherTest, AHostileSiteGivesTheDeduplicatedPagesTheSitemapsReadAndTruncated) {
  const std::string port = std::to_string(site.server.port());
  site.server.route("/robots.txt",
                    Response{200, {}, "User-agent: *\nDisallow: /private\nSitemap: " +
                                          site.url("/sitemap_index.xml") + "\nSitemap: " +
                                          site.url("/sitemap.xml") + "\n"});
  site.server.route("/sitemap_index.xml",
                    Response{200, {}, sitemapIndex({
                                          site.url("/doctype.xml"),
                                          site.url("/utf16-dtd.xml"),
                                          site.url("/cdata.xml"),
                                          site.url("/plain.xml"),
                                          site.url("/oversized.xml"),
                                          site.url("/redirect.xml"),
                                          site.url("/sitemap_index.xml"),
                                          "http://10.0.0.5/sitemap.xml",
                                          "ftp://www.example.com/sitemap.xml",
                                          site.url("/pages.xml", 1),
                                      })});
  site.server.route("/doctype.xml",
                    Response{200, {}, "<!DOCTYPE urlset>\n" + urlset({"https://www.example.com/doctype"})});
  site.server.route(
      "/utf16-dtd.xml",
      Response{200, {}, utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
                              "<!DOCTYPE urlset [<!ENTITY e \"https://www.example.com/entity\">]>\n"
                              "<urlset><url><loc>&e;</loc></url></urlset>\n")});
  site.server.route("/cdata.xml",
                    Response{200, {}, urlset({"<![CDATA[https://www.example.com/a]]>",
                                              "<![CDATA[https://www.example.com/b?x=1&y=2]]>"})});
  site.server.route("/plain.xml", Response{200, {}, urlset({"https://www.example.com/b?x=1&amp;y=2",
                                                            "https://www.example.com/c"})});
  Response oversized{200, {}, urlset({"https://www.example.com/oversized"})};
  oversized.announcedLength = SitemapFetcher::maxBytes + 1;
  site.server.route("/oversized.xml", oversized);
  site.server.route("/redirect.xml",
                    Response{302, {{"Location", "http://127.0.0.1:" + port + "/private.xml"}}, ""});
  site.server.route("/private.xml", Response{200, {}, urlset({"https://www.example.com/private"})});
  site.server.route("/pages.xml", Response{200, {}, urlset({"https://www.example.com/d"})});
  site.server.route("/sitemap.xml", Response{200, {}, urlset({"https://www.example.com/a",
                                                              "https://www.example.com/e"})});

  auto outcome = discover("  " + domain() + " \n");
  ASSERT_TRUE(outcome);
  const SitemapDiscovery discovery = outcome->take();
  EXPECT_EQ(discovery.pageURLs,
            (Strings{"https://www.example.com/a", "https://www.example.com/b?x=1&y=2",
                     "https://www.example.com/c", "https://www.example.com/d",
                     "https://www.example.com/e"}));
  EXPECT_EQ(discovery.sitemapsRead,
            (Strings{site.url("/sitemap_index.xml"), site.url("/cdata.xml"), site.url("/plain.xml"),
                     site.url("/pages.xml", 1), site.url("/sitemap.xml")}));
  EXPECT_TRUE(discovery.truncated);

  EXPECT_EQ(requestsFor("/sitemap_index.xml"), 1u) << "the index naming itself is read once";
  EXPECT_EQ(requestsFor("/sitemap.xml"), 1u) << "the default sitemap named by robots.txt is read once";
  EXPECT_EQ(requestsFor("/private.xml"), 0u) << "the redirect to a private address is not followed";
  for (const auto& request : site.server.requests()) {
    EXPECT_TRUE(request.host.starts_with("www.example.com:") || request.host.starts_with("cdn.example.net:"))
        << request.host;
  }
  // The refused redirect and the refused body are transfer failures of the capture category.
  const auto failures = log.startingWith("sitemap: 取得失敗: ");
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_TRUE(failures[0].message.starts_with("sitemap: 取得失敗: " + LogPrivacy::url(site.url("/oversized.xml")) + " — "));
  EXPECT_TRUE(failures[1].message.starts_with("sitemap: 取得失敗: " + LogPrivacy::url(site.url("/redirect.xml")) + " — "));
  for (const auto& line : failures) {
    EXPECT_EQ(line.category, "capture");
    EXPECT_EQ(line.level, Logger::Level::error);
  }
}

TEST_F(SitemapFetcherTest, OnlyASitemapThatCouldNotBeReadMarksTheListIncomplete) {
  const std::string port = std::to_string(site.server.port());
  Response oversized{200, {}, urlset({"https://www.example.com/x"})};
  oversized.announcedLength = SitemapFetcher::maxBytes + 1;
  // The connection ends before the announced body is complete: a network failure.
  Response brokenOff{200, {}, urlset({"https://www.example.com/x"})};
  brokenOff.announcedLength = 100'000;
  struct Case {
    const char* name;
    std::optional<Response> robots;
    std::string child;
    std::optional<Response> childResponse;
    bool truncated;
  };
  const Case cases[] = {
      {"every sitemap read in full", std::nullopt, "/child.xml",
       Response{200, {}, urlset({"https://www.example.com/x"})}, false},
      {"a child answering 404", std::nullopt, "/child.xml", Response{404, {}, "gone"}, false},
      {"a child answering with HTML", std::nullopt, "/child.xml",
       Response{200, {}, "<html><body>Not a sitemap</body></html>"}, false},
      {"an index naming itself", std::nullopt, "/sitemap.xml", std::nullopt, false},
      {"a child over the size limit", std::nullopt, "/child.xml", oversized, true},
      {"a child broken off", std::nullopt, "/child.xml", brokenOff, true},
      {"a child with a document type", std::nullopt, "/child.xml",
       Response{200, {}, "<!DOCTYPE x>" + urlset({"https://www.example.com/x"})}, true},
      {"a child redirected to a private address", std::nullopt, "/child.xml",
       Response{301, {{"Location", "http://192.168.1.1/child.xml"}}, ""}, true},
      {"a child on a private address", std::nullopt, "http://127.0.0.1:" + port + "/child.xml",
       std::nullopt, true},
      {"a child on another scheme", std::nullopt, "file:///etc/child.xml", std::nullopt, true},
      {"robots.txt over its limit", Response{200, {}, std::string(SitemapFetcher::maxRobotsBytes + 1, '#')},
       "/child.xml", Response{200, {}, urlset({"https://www.example.com/x"})}, true},
      {"robots.txt naming a private sitemap",
       Response{200, {}, "Sitemap: http://169.254.169.254/sitemap.xml\n"}, "/child.xml",
       Response{200, {}, urlset({"https://www.example.com/x"})}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::PublicNamedServer caseSite{{"www.example.com"}};
    const std::string child = c.child.starts_with("/") ? caseSite.url(c.child) : c.child;
    if (c.robots) caseSite.server.route("/robots.txt", *c.robots);
    caseSite.server.route("/sitemap.xml", Response{200, {}, sitemapIndex({child, caseSite.url("/more.xml")})});
    caseSite.server.route("/more.xml", Response{200, {}, urlset({"https://www.example.com/more"})});
    if (c.childResponse) caseSite.server.route(c.child, *c.childResponse);
    auto outcome = test::runUntilDone(
        SitemapFetcher::discover(caseSite.url(""), std::nullopt, caseSite.testPolicy(), 1ms), 20s);
    ASSERT_TRUE(outcome);
    const SitemapDiscovery discovery = outcome->take();
    EXPECT_EQ(discovery.truncated, c.truncated);
    ASSERT_FALSE(discovery.pageURLs.empty());
    EXPECT_EQ(discovery.pageURLs.back(), "https://www.example.com/more");
  }
}

TEST_F(SitemapFetcherTest, ACancelledDiscoveryReturnsWhatItFound) {
  Response silent{};
  silent.neverAnswer = true;
  site.server.route("/sitemap.xml",
                    Response{200, {}, sitemapIndex({site.url("/first.xml"), site.url("/stuck.xml"),
                                                    site.url("/never.xml")})});
  site.server.route("/first.xml", Response{200, {}, urlset({"https://www.example.com/1",
                                                            "https://www.example.com/2"})});
  site.server.route("/stuck.xml", silent);
  site.server.route("/never.xml", Response{200, {}, urlset({"https://www.example.com/3"})});

  std::optional<Outcome<SitemapDiscovery>> result;
  auto cancellation = SitemapFetcher::discover(domain(), std::nullopt, site.testPolicy(), 1ms)
                          .start([&](Outcome<SitemapDiscovery> outcome) { result = std::move(outcome); });
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (requestsFor("/stuck.xml") == 0 && std::chrono::steady_clock::now() < deadline) test::runFor(5ms);
  ASSERT_EQ(requestsFor("/stuck.xml"), 1u);
  test::runFor(50ms);
  ASSERT_FALSE(result) << "the discovery should be waiting for the stuck sitemap";
  cancellation->cancel();
  while (!result && std::chrono::steady_clock::now() < deadline + 2s) test::runFor(5ms);
  ASSERT_TRUE(result);
  const SitemapDiscovery discovery = result->take();
  EXPECT_EQ(discovery.pageURLs, (Strings{"https://www.example.com/1", "https://www.example.com/2"}));
  EXPECT_EQ(discovery.sitemapsRead, (Strings{site.url("/sitemap.xml"), site.url("/first.xml")}));
  EXPECT_TRUE(discovery.truncated);
  EXPECT_EQ(requestsFor("/never.xml"), 0u);
  EXPECT_EQ(log.startingWith("sitemap: 取得失敗: " + LogPrivacy::url(site.url("/stuck.xml"))).size(), 1u);
}

TEST_F(SitemapFetcherTest, CandidatesComeInOrderEachOnceAndAnIndexIsFollowedOneLevel) {
  site.server.route("/robots.txt",
                    Response{200, {}, "Sitemap: " + site.url("/explicit.xml") + "\nSitemap: " +
                                          site.url("/robots.xml") + "\n"});
  site.server.route("/explicit.xml", Response{200, {}, urlset({"https://www.example.com/1"})});
  site.server.route("/robots.xml", Response{200, {}, sitemapIndex({site.url("/inner-index.xml")})});
  site.server.route("/inner-index.xml",
                    Response{200, {}, sitemapIndex({site.url("/never.xml")})});
  site.server.route("/sitemap.xml", Response{200, {}, urlset({"https://www.example.com/2"})});

  auto outcome = discover(domain(), " " + site.url("/explicit.xml") + " ");
  ASSERT_TRUE(outcome);
  const SitemapDiscovery discovery = outcome->take();
  EXPECT_EQ(discovery.pageURLs, (Strings{"https://www.example.com/1", "https://www.example.com/2"}));
  EXPECT_EQ(discovery.sitemapsRead,
            (Strings{site.url("/explicit.xml"), site.url("/robots.xml"), site.url("/sitemap.xml")}));
  EXPECT_FALSE(discovery.truncated);
  Strings paths;
  for (const auto& request : site.server.requests()) paths.push_back(request.path);
  EXPECT_EQ(paths, (Strings{"/robots.txt", "/explicit.xml", "/robots.xml", "/inner-index.xml",
                            "/sitemap.xml"}));
}

TEST_F(SitemapFetcherTest, ABaseWithAPathGetsRobotsAndTheDefaultSitemapUnderIt) {
  site.server.route("/blog/sitemap.xml", Response{200, {}, urlset({"https://www.example.com/blog/1"})});
  auto outcome = discover(site.url("/blog"));
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->take().pageURLs, (Strings{"https://www.example.com/blog/1"}));
  EXPECT_EQ(requestsFor("/blog/robots.txt"), 1u);
  EXPECT_TRUE(log.startingWith("sitemap: ").empty()) << "a 404 of robots.txt is not logged";
}

TEST_F(SitemapFetcherTest, FiftyChildrenAreFetchedAtMostAndTheRestMarksTruncated) {
  Strings children;
  for (int i = 0; i < 60; ++i) {
    const std::string path = "/child-" + std::to_string(i) + ".xml";
    children.push_back(site.url(path));
    site.server.route(path, Response{200, {}, urlset({"https://www.example.com/" + std::to_string(i)})});
  }
  site.server.route("/sitemap.xml", Response{200, {}, sitemapIndex(children)});
  const auto started = std::chrono::steady_clock::now();
  auto outcome = discover(domain(), std::nullopt, 4ms);
  ASSERT_TRUE(outcome);
  const SitemapDiscovery discovery = outcome->take();
  EXPECT_EQ(discovery.pageURLs.size(), 50u);
  EXPECT_EQ(discovery.pageURLs.back(), "https://www.example.com/49");
  EXPECT_TRUE(discovery.truncated);
  EXPECT_EQ(requestsFor("/child-50.xml"), 0u);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 49 * 4ms) << "children are fetched apart";
}

TEST_F(SitemapFetcherTest, ThePageListStopsAtFiveThousand) {
  Strings first, second;
  for (int i = 0; i < 3000; ++i) first.push_back("https://www.example.com/a" + std::to_string(i));
  for (int i = 0; i < 3000; ++i) second.push_back("https://www.example.com/b" + std::to_string(i));
  site.server.route("/sitemap.xml",
                    Response{200, {}, sitemapIndex({site.url("/first.xml"), site.url("/second.xml"),
                                                    site.url("/third.xml")})});
  site.server.route("/first.xml", Response{200, {}, urlset(first)});
  site.server.route("/second.xml", Response{200, {}, urlset(second)});
  site.server.route("/third.xml", Response{200, {}, urlset({"https://www.example.com/c"})});
  auto outcome = discover(domain());
  ASSERT_TRUE(outcome);
  const SitemapDiscovery discovery = outcome->take();
  ASSERT_EQ(discovery.pageURLs.size(), 5000u);
  EXPECT_EQ(discovery.pageURLs.back(), "https://www.example.com/b1999");
  EXPECT_TRUE(discovery.truncated);
  EXPECT_EQ(requestsFor("/third.xml"), 0u);
}

TEST_F(SitemapFetcherTest, FailuresCarryTheirCaseAndDescription) {
  for (const std::string typed : {" example.com:abc\n", "[::1", "exa%zzmple.com", "https://example.com:99999"}) {
    SCOPED_TRACE("a domain that is no URL: " + typed);
    auto outcome = discover(typed);
    ASSERT_TRUE(outcome);
    const SitemapFetchError error = errorOf(*outcome);
    EXPECT_EQ(error, SitemapFetchError::invalidDomain(typed)) << "the text is carried untrimmed";
    EXPECT_EQ(error.errorDescription(), KVNLocalization::text("ドメインを URL として解釈できません: ") + typed);
    EXPECT_TRUE(error.errorDescription().starts_with("ドメインを URL として解釈できません: "));
    EXPECT_EQ(site.server.requestCount(), 0u);
  }
  {
    SCOPED_TRACE("nothing but 404 and HTML");
    site.server.route("/sitemap.xml", Response{200, {}, "<html><body>Welcome</body></html>"});
    auto outcome = discover(domain());
    ASSERT_TRUE(outcome);
    const SitemapFetchError error = errorOf(*outcome);
    EXPECT_EQ(error, SitemapFetchError::noSitemapFound());
    EXPECT_EQ(error.errorDescription(), KVNLocalization::text(
        "sitemap が見つかりませんでした（robots.txt の Sitemap 行・/sitemap.xml を確認）"));
  }
  {
    SCOPED_TRACE("a host the automatic-resource rule refuses");
    auto outcome = discover("localhost");
    ASSERT_TRUE(outcome);
    const SitemapFetchError error = errorOf(*outcome);
    EXPECT_EQ(error, SitemapFetchError::localAddressRefused());
    EXPECT_EQ(error.errorDescription(),
              KVNLocalization::text("ローカル・プライベートネットワークのアドレスには自動で接続しないため、sitemap を取得しませんでした"));
  }
  {
    SCOPED_TRACE("a public-looking name that leads to a refused address");
    site.server.route("/sitemap.xml", Response{200, {}, urlset({"https://www.example.com/a"})});
    const std::size_t before = site.server.requestCount();
    GuardedConnectionPolicy guarded = site.testPolicy();
    guarded.admitsLoopback = false;
    auto outcome = test::runUntilDone(
        SitemapFetcher::discover(domain(), std::nullopt, std::move(guarded), 1ms), 20s);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(errorOf(*outcome), SitemapFetchError::localAddressRefused());
    EXPECT_EQ(site.server.requestCount(), before);
  }
}

// A public site's sitemap that lists the user's own network: every page is offered, and those on
// local or private hosts are named apart, so the sheet offers them unselected.
TEST_F(SitemapFetcherTest, LocalPagesOfAPublicSitemapAreNamedApart) {
  Strings local = {"http://127.0.0.1/",    "http://localhost:8080/admin", "http://10.0.0.1/",
                   "http://192.168.1.1/", "http://[fd00::1]/",            "http://router.local/"};
  for (const IPAddress& own : IPAddress::machineAddresses()) {
    if (own.family == IPAddress::Family::v4 && own.bytes[0] != 127) {
      local.push_back("http://" + own.text() + ":631/");
      break;
    }
  }
  Strings listed = {"https://www.example.com/a"};
  listed.insert(listed.end(), local.begin(), local.end());
  listed.push_back("https://www.example.com/b");
  site.server.route("/sitemap.xml", Response{200, {}, urlset(listed)});

  auto outcome = discover(domain());
  ASSERT_TRUE(outcome);
  const SitemapDiscovery discovery = outcome->take();
  EXPECT_EQ(discovery.pageURLs, listed);
  EXPECT_EQ(discovery.localPageURLs, local);
}

// A server that sends a byte now and then never trips the time-out between arrivals; the
// discovery's own time limit ends it, with the reason.
TEST_F(SitemapFetcherTest, ASlowDripIsEndedByTheOverallTimeLimit) {
  Response drip{200, {}, urlset({"https://www.example.com/a"})};
  drip.pieceSize = 1;
  drip.pieceDelay = 100ms;
  site.server.route("/robots.txt", drip);
  site.server.route("/sitemap.xml", drip);

  auto outcome = test::runUntilDone(
      SitemapFetcher::discover(domain(), std::nullopt, site.testPolicy(), 1ms, 300ms), 60s);
  ASSERT_TRUE(outcome) << "the discovery should have ended by its limit";
  const SitemapFetchError error = errorOf(*outcome);
  EXPECT_EQ(error, SitemapFetchError::timedOut());
  EXPECT_EQ(error.errorDescription(),
            KVNLocalization::text("sitemap の取得が制限時間内に終わりませんでした（サイトの応答が遅すぎます）"));
}

TEST(SitemapFetcherCandidatesTest, TheExplicitURLRobotsEntriesAndTheDefaultEachComeOnce) {
  const std::string def = "https://example.com/sitemap.xml";
  Strings sixty;
  for (int i = 0; i < 60; ++i) sixty.push_back("https://example.com/s" + std::to_string(i) + ".xml");
  Strings firstFifty(sixty.begin(), sixty.begin() + 50);
  firstFifty.push_back(def);
  const std::string overlong = "https://example.com/" + std::string(8200, 'x');
  struct Case {
    const char* name;
    std::optional<std::string> explicitURL;
    Strings robots;
    Strings expected;
    bool truncated;
  };
  const Case cases[] = {
      {"default only", std::nullopt, {}, {def}, false},
      {"blank explicit URL", " \n", {}, {def}, false},
      {"explicit URL trimmed and first", "  https://example.com/e.xml\t", {"https://example.com/r.xml"},
       {"https://example.com/e.xml", "https://example.com/r.xml", def}, false},
      {"explicit URL equal to a robots entry", "https://example.com/r.xml", {"https://example.com/r.xml"},
       {"https://example.com/r.xml", def}, false},
      {"robots naming the default", std::nullopt, {def, "https://example.com/r.xml"},
       {def, "https://example.com/r.xml"}, false},
      {"sixty robots entries", std::nullopt, sixty, firstFifty, true},
      {"an overlong entry", std::nullopt, {overlong, "https://example.com/r.xml"},
       {"https://example.com/r.xml", def}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SitemapFetcher::Candidates candidates = SitemapFetcher::makeSitemapCandidates(c.explicitURL, c.robots, def);
    EXPECT_EQ(candidates.urls, c.expected);
    EXPECT_EQ(candidates.truncated, c.truncated);
  }
}

TEST(SitemapFetcherUserAgentTest, OnlyAPlainVersionReachesTheHeader) {
  struct Case {
    std::optional<std::string> version;
    const char* expected;
  };
  const Case cases[] = {
      {"1.2.0", "Kavenna/1.2.0"},
      {" 2.0-beta1\n", "Kavenna/2.0-beta1"},
      {"1.2 beta", "Kavenna/1.0"},
      {"1.2\r\nX-Injected: 1", "Kavenna/1.0"},
      {"", "Kavenna/1.0"},
      {std::nullopt, "Kavenna/1.0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SitemapFetcher::makeUserAgent(c.version), c.expected) << c.version.value_or("(none)");
  }
  EXPECT_TRUE(SitemapFetcher::userAgent().starts_with("Kavenna/"));
}

TEST(SitemapFetchBudgetTest, GrantsStopAtTheFetchAndByteLimitsForGood) {
  SitemapFetchBudget budget;
  EXPECT_EQ(budget.reserve(SitemapFetcher::maxBytes), SitemapFetcher::maxBytes);
  budget.charge(60'000'000);
  EXPECT_EQ(budget.reserve(SitemapFetcher::maxBytes), 67'108'864 - 60'000'000) << "the rest is granted";
  budget.charge(-5);
  EXPECT_EQ(budget.usedBytes, 60'000'000);
  budget.charge(INT64_MAX);
  EXPECT_EQ(budget.usedBytes, budget.maxTotalBytes) << "an overflowing sum saturates";
  EXPECT_FALSE(budget.reserve(1));
  EXPECT_TRUE(budget.exhausted);

  SitemapFetchBudget counted;
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(counted.reserve(1));
  EXPECT_FALSE(counted.reserve(1));
  EXPECT_TRUE(counted.exhausted);

  SitemapFetchBudget zero;
  EXPECT_FALSE(zero.reserve(0));
  EXPECT_TRUE(zero.exhausted);
  EXPECT_FALSE(zero.reserve(100)) << "an exhausted budget grants nothing more";
}

}  // namespace
}  // namespace kvn
