/*
 * Runs MetaResourceDownloader against a scripted HTTP server and checks which URLs it takes, which
 * bytes it returns and what it logs. The URL rule is tested by itself, with no connection; the
 * other tests mostly set a route on the server, call the fixture's download and then read the
 * captured log. The fixture passes the server's test policy unless a test gives another, because
 * the default policy refuses to connect to this server. Tests that download several times open a
 * new LogCapture for each one, so that its line count belongs to that download alone.
 */
#include <gtest/gtest.h>

#include "GuardedDownloadTestSupport.hpp"
#include "ImageFixtureBuilders.hpp"
#include "KVNCaptureKit/Fetch/MetaResourceDownloader.hpp"
#include "Support/MainLoop.hpp"

namespace kvn {
namespace {

using Response = test::ScriptedHTTPServer::Response;
using Bytes = std::vector<std::uint8_t>;

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(MetaResourceDownloaderRule, OnlyHTTPURLsOfPublicHostsAreAllowed) {
  struct Case {
    const char* url;
    bool allowed;
  };
  // Loopback must be recognised in every spelling: 2130706433 is 127 × 16,777,216 + 1, and in
  // 0x7f.1 the last part fills the remaining three bytes, so both are 127.0.0.1. The last entry is
  // a private IPv4 address wrapped in IPv6.
  const Case cases[] = {
      {"https://example.com/og.png", true},
      {"HTTP://Example.COM/favicon.ico", true},
      {"http://93.184.216.34/a.png", true},
      {"https://[2606:2800:220:1::1]/a.png", true},
      {"ftp://example.com/a.png", false},
      {"file:///home/user/a.png", false},
      {"data:image/png;base64,iVBORw0KGgo=", false},
      {"javascript:alert(1)", false},
      {"http:///a.png", false},
      {"/relative/a.png", false},
      {"http://localhost/a.png", false},
      {"http://localhost./a.png", false},
      {"http://printer.local/a.png", false},
      {"http://127.0.0.1/a.png", false},
      {"http://0x7f.1/a.png", false},
      {"http://2130706433/a.png", false},
      {"http://[::1]/a.png", false},
      {"http://[::]/a.png", false},
      {"http://10.0.0.8/a.png", false},
      {"http://169.254.169.254/latest", false},
      {"http://[::ffff:192.168.0.1]/a.png", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MetaResourceDownloader::isAllowedResourceURL(c.url), c.allowed) << c.url;
    // A redirect target must pass the same rule as a first URL; otherwise a public host could
    // forward the download to a refused address.
    EXPECT_EQ(MetaResourceDownloader::allowsRedirect(std::string(c.url)), c.allowed) << c.url;
  }
  EXPECT_FALSE(MetaResourceDownloader::allowsRedirect(std::nullopt));
  EXPECT_TRUE(MetaResourceDownloader::isAllowedScheme("HtTpS://x"));
  // The whole scheme has to match: "https-x" begins with "https" and is still refused.
  EXPECT_FALSE(MetaResourceDownloader::isAllowedScheme("https-x://x"));
}

class MetaResourceDownloaderTest : public ::testing::Test {
 protected:
  test::PublicNamedServer site;
  test::LogCapture log;
  const Bytes image = test::pngOf(test::solidBitmap(3, 2, {10, 20, 30, 255}));

  // Runs one download to its end and returns its bytes, or nullopt when it was refused or gave
  // nothing.
  std::optional<Bytes> download(std::optional<std::string> url,
                                std::optional<GuardedConnectionPolicy> policy = std::nullopt) {
    auto outcome = test::runUntilDone(
        MetaResourceDownloader::download(std::move(url), policy.value_or(site.testPolicy())));
    // An empty outcome must fail here, since the nullopt returned below would otherwise look like
    // the refusal many tests expect.
    EXPECT_TRUE(outcome);
    return outcome ? outcome->take() : std::nullopt;
  }

  // The one line logged by the download, which must begin with `prefix` and end with the URL
  // in its log form.
  void expectOneLine(const std::string& prefix, Logger::Level level, const std::string& url) {
    const auto lines = log.lines();
    // The assertion leaves only this helper, not the calling test; it also keeps lines[0] from
    // being read when nothing was logged.
    ASSERT_EQ(lines.size(), 1u) << (lines.empty() ? "" : lines[0].message);
    EXPECT_EQ(lines[0].level, level);
    EXPECT_EQ(lines[0].category, "capture");
    EXPECT_TRUE(lines[0].message.starts_with(prefix)) << lines[0].message;
    EXPECT_NE(lines[0].message.find(LogPrivacy::url(url)), std::string::npos) << lines[0].message;
  }
};

TEST_F(MetaResourceDownloaderTest, ASafeImageComesBackExactlyAsReceived) {
  site.server.route("/og.png?v=2", Response{200, {{"Content-Type", "image/png"}}, text(image)});
  const auto bytes = download(site.url("/og.png?v=2"));
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, image);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(MetaResourceDownloaderTest, NoURLGivesNothingWithoutALogLine) {
  EXPECT_FALSE(download(std::nullopt));
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(MetaResourceDownloaderTest, URLsThatFailTheRuleAreRefusedBeforeAnyRequest) {
  // With the server's real port, the loopback and localhost URLs could reach it if the rule let
  // them through, and the request count at the end would show it.
  const std::string port = std::to_string(site.server.port());
  const std::string urls[] = {"file:///etc/passwd", "data:image/png;base64,iVBORw0KGgo=",
                              "http:///og.png", "http://127.0.0.1:" + port + "/og.png",
                              "http://localhost:" + port + "/og.png", "http://192.168.1.20/og.png"};
  for (const std::string& url : urls) {
    SCOPED_TRACE(url);
    test::LogCapture fresh;
    EXPECT_FALSE(download(url));
    const auto lines = fresh.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "メタ資源: 取得不可の URL を拒否: " + LogPrivacy::url(url));
    EXPECT_EQ(lines[0].level, Logger::Level::error);
  }
  EXPECT_EQ(site.server.requestCount(), 0u);
}

TEST_F(MetaResourceDownloaderTest, AnErrorStatusIsRefusedEvenWithAnImageBody) {
  // The body is a valid image, so the status alone must cause the refusal.
  site.server.route("/og.png", Response{404, {}, text(image)});
  EXPECT_FALSE(download(site.url("/og.png")));
  expectOneLine("メタ資源: HTTP 404: ", Logger::Level::debug, site.url("/og.png"));
}

TEST_F(MetaResourceDownloaderTest, BytesThatAreNoSafeImageAreRefused) {
  struct Case {
    const char* name;
    Bytes body;
  };
  // Each body is served as image/png, so the refusal has to come from the bytes and not from the
  // declared type. The header-only files announce 400 million and 64 million pixels.
  const Case cases[] = {
      {"an HTML page", Bytes{'<', 'h', 't', 'm', 'l', '>', '<', '/', 'h', 't', 'm', 'l', '>'}},
      {"an image too large to decode", test::pngHeaderOnly(20'000, 20'000)},
      {"an image with too many pixels", test::pngHeaderOnly(8000, 8000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogCapture fresh;
    site.server.route("/og", Response{200, {{"Content-Type", "image/png"}}, text(c.body)});
    EXPECT_FALSE(download(site.url("/og")));
    const auto lines = fresh.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "メタ資源: 未対応形式または安全上限を超える画像を拒否: " + LogPrivacy::url(site.url("/og")));
  }
}

TEST_F(MetaResourceDownloaderTest, ASixMebibyteImageIsRefusedWhetherAnnouncedOrNot) {
  Bytes huge = image;
  // Zeros are appended after a valid PNG, bringing it to 6,291,456 bytes; the beginning still
  // looks like a good image.
  huge.resize(6 * 1024 * 1024, 0);
  Response announced{200, {}, text(huge)};
  Response unannounced = announced;
  // Without an announced length, the excess shows only in the running count of received bytes,
  // hence the different log message below.
  unannounced.announcedLength = std::nullopt;
  site.server.route("/announced", announced);
  site.server.route("/unannounced", unannounced);
  {
    test::LogCapture fresh;
    EXPECT_FALSE(download(site.url("/announced")));
    ASSERT_EQ(fresh.lines().size(), 1u);
    EXPECT_EQ(fresh.lines()[0].message, "メタ資源: Content-Length が上限超過のため受信前に中断: " +
                                            LogPrivacy::url(site.url("/announced")));
  }
  {
    test::LogCapture fresh;
    EXPECT_FALSE(download(site.url("/unannounced")));
    ASSERT_EQ(fresh.lines().size(), 1u);
    EXPECT_EQ(fresh.lines()[0].message,
              "メタ資源: 受信累計がサイズ上限を超えたため中断: " + LogPrivacy::url(site.url("/unannounced")));
  }
}

TEST_F(MetaResourceDownloaderTest, ARefusedRedirectIsLoggedByTheLoaderAndTheDownload) {
  site.server.route("/og", Response{302, {{"Location", "http://127.0.0.1/og.png"}}, ""});
  EXPECT_FALSE(download(site.url("/og")));
  // Two lines are logged for one refusal, so each is picked out by its prefix; expectOneLine would
  // fail on the total.
  EXPECT_EQ(log.startingWith("補助取得: 許可できない redirect を拒否: ").size(), 1u);
  const auto lines = log.startingWith("メタ資源: ");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].message, "メタ資源: 許可できない redirect を拒否: " + LogPrivacy::url(site.url("/og")));
}

TEST_F(MetaResourceDownloaderTest, ANameThatResolvesToLoopbackIsRefusedAtConnectTime) {
  site.server.route("/og.png", Response{200, {}, text(image)});
  // The same URL form succeeds under the test policy, so the URL rule passes it and the refusal
  // comes from the default policy, before any request arrives.
  EXPECT_FALSE(download(site.url("/og.png"), site.defaultPolicy()));
  EXPECT_EQ(site.server.requestCount(), 0u);
  const auto lines = log.startingWith("メタ資源: 取得失敗: ");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, Logger::Level::debug);
}

TEST_F(MetaResourceDownloaderTest, AnEmptyBodyGivesNothingSilently) {
  // Unlike a body of unusable bytes, an empty one is not logged as a refused image.
  site.server.route("/empty", Response{200, {}, ""});
  EXPECT_FALSE(download(site.url("/empty")));
  EXPECT_TRUE(log.lines().empty());
}

}  // namespace
}  // namespace kvn
