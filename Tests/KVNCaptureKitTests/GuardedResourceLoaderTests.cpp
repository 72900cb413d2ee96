#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>
#include <thread>

#include "GuardedDownloadTestSupport.hpp"
#include "KVNCaptureKit/Fetch/GuardedResourceLoader.hpp"
#include "Support/MainLoop.hpp"

namespace kvn {
namespace {

using namespace std::chrono_literals;
using Response = test::ScriptedHTTPServer::Response;

class GuardedResourceLoaderTest : public ::testing::Test {
 protected:
  test::PublicNamedServer site;
  test::LogCapture log;

  GuardedDownloadResult load(const std::string& url, std::int64_t maxBytes = 1000,
                             double requestTimeout = 3, double resourceTimeout = 5,
                             std::optional<GuardedConnectionPolicy> policy = std::nullopt) {
    auto outcome = test::runUntilDone(GuardedResourceLoader::load(
        HTTPRequest{url, {}}, maxBytes, requestTimeout, resourceTimeout,
        policy.value_or(site.testPolicy())));
    EXPECT_TRUE(outcome);
    return outcome ? outcome->take() : GuardedDownloadResult{};
  }

  static bool isCancellation(const GuardedDownloadResult& result) {
    return result.error && result.error->caseValue() == HTTPTransferError::Case::cancelled;
  }
};

TEST_F(GuardedResourceLoaderTest, TheByteCapHoldsForAnnouncedAndUnannouncedLengths) {
  struct Case {
    const char* name;
    std::size_t bodySize;
    bool announced;
    bool expectData;
    std::optional<GuardedDownloadRejection> rejection;
    std::int64_t receivedBytes;
  };
  const Case cases[] = {
      {"announced exactly the cap", 1000, true, true, std::nullopt, 1000},
      {"announced one over the cap", 1001, true, false, GuardedDownloadRejection::responseTooLarge, 0},
      {"unannounced exactly the cap", 1000, false, true, std::nullopt, 1000},
      {"unannounced one over the cap", 1001, false, false, GuardedDownloadRejection::receivedBodyTooLarge, 1001},
      {"empty body", 0, true, true, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Response response{200, {}, std::string(c.bodySize, 'b')};
    if (!c.announced) response.announcedLength = std::nullopt;
    const std::string path = "/body-" + std::to_string(c.bodySize) + (c.announced ? "-a" : "-u");
    site.server.route(path, response);
    const GuardedDownloadResult result = load(site.url(path));
    EXPECT_EQ(result.data.has_value(), c.expectData);
    if (result.data) {
      EXPECT_EQ(result.data->size(), c.bodySize);
    }
    EXPECT_EQ(result.rejection, c.rejection);
    EXPECT_EQ(result.receivedBytes, c.receivedBytes);
    ASSERT_TRUE(result.response);
    EXPECT_EQ(result.response->statusCode, 200);
    EXPECT_EQ(isCancellation(result), c.rejection.has_value());
  }
}

TEST_F(GuardedResourceLoaderTest, ANegativeCapIsRefusedWithoutARequest) {
  const GuardedDownloadResult result = load(site.url("/x"), -1);
  EXPECT_EQ(result.rejection, GuardedDownloadRejection::responseTooLarge);
  EXPECT_FALSE(result.data || result.response || result.error);
  EXPECT_EQ(result.receivedBytes, 0);
  EXPECT_EQ(site.server.requestCount(), 0u);
}

TEST_F(GuardedResourceLoaderTest, TheStatusIsLeftToTheCaller) {
  site.server.route("/gone", Response{404, {}, "not here"});
  const GuardedDownloadResult result = load(site.url("/gone"));
  ASSERT_TRUE(result.data);
  EXPECT_EQ(std::string(result.data->begin(), result.data->end()), "not here");
  EXPECT_EQ(result.response->statusCode, 404);
  EXPECT_FALSE(result.rejection || result.error);
}

TEST_F(GuardedResourceLoaderTest, ARedirectToAnotherPublicHostIsFollowed) {
  site.server.route("/start", Response{302, {{"Location", site.url("/image", 1)}}, ""});
  site.server.route("/image", Response{200, {}, "bytes"});
  const GuardedDownloadResult result = load(site.url("/start"));
  ASSERT_TRUE(result.data);
  EXPECT_EQ(result.response->url, site.url("/image", 1));
  const auto requests = site.server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].host, "cdn.example.net:" + std::to_string(site.server.port()));
  EXPECT_TRUE(log.startingWith("補助取得: ").empty());
}

TEST_F(GuardedResourceLoaderTest, ARedirectThatFailsTheRuleIsRefusedAndLogged) {
  const std::string port = std::to_string(site.server.port());
  struct Case {
    const char* name;
    std::string location;
  };
  const Case cases[] = {
      {"localhost", "http://localhost:" + port + "/image"},
      {"localhost with a trailing dot", "http://localhost.:" + port + "/image"},
      {"loopback literal", "http://127.0.0.1:" + port + "/image"},
      {"private literal", "https://10.1.2.3/image"},
      {"cloud metadata", "http://169.254.169.254/latest/meta-data"},
      {"IPv6 loopback", "http://[::1]:" + port + "/image"},
      {"another scheme", "ftp://files.example.com/image.png"},
      {"file", "file:///etc/passwd"},
      {"data", "data:image/png;base64,iVBORw0KGgo="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = site.server.requestCount();
    const std::size_t logged = log.startingWith("補助取得: 許可できない redirect を拒否: ").size();
    site.server.route("/redirect", Response{302, {{"Location", c.location}}, "moved"});
    site.server.route("/image", Response{200, {}, "secret"});
    const GuardedDownloadResult result = load(site.url("/redirect"));
    EXPECT_FALSE(result.data);
    EXPECT_EQ(result.rejection, GuardedDownloadRejection::disallowedURL);
    EXPECT_TRUE(isCancellation(result));
    EXPECT_EQ(site.server.requestCount(), before + 1) << "the target was requested";
    const auto lines = log.startingWith("補助取得: 許可できない redirect を拒否: ");
    ASSERT_EQ(lines.size(), logged + 1);
    EXPECT_EQ(lines.back().message, "補助取得: 許可できない redirect を拒否: " + LogPrivacy::url(c.location));
    EXPECT_EQ(lines.back().category, "capture");
    EXPECT_EQ(lines.back().level, Logger::Level::error);
  }
}

TEST_F(GuardedResourceLoaderTest, ARedirectToANameThatResolvesPrivatelyIsRefusedAtConnectTime) {
  // The target's host text is public; only its address is not.
  GuardedConnectionPolicy policy = site.testPolicy();
  policy.pinnedAddresses.push_back("intranet.example.org:80:10.255.255.1");
  site.server.route("/redirect", Response{302, {{"Location", "http://intranet.example.org/admin"}}, ""});
  // A connection attempt to the address would end in a time-out instead.
  const GuardedDownloadResult result = load(site.url("/redirect"), 1000, 3, 5, policy);
  EXPECT_FALSE(result.data);
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->caseValue(), HTTPTransferError::Case::refusedAddress);
  EXPECT_FALSE(result.rejection);
  const auto lines = log.startingWith("補助取得: 許可できない接続先を拒否: ");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].message, "補助取得: 許可できない接続先を拒否: http://intranet.example.org");
}

TEST_F(GuardedResourceLoaderTest, ThePublicLookingNameOfALoopbackServerIsRefusedByDefault) {
  site.server.route("/image", Response{200, {}, "secret"});
  const GuardedDownloadResult result = load(site.url("/image"), 1000, 3, 5, site.defaultPolicy());
  EXPECT_FALSE(result.data);
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->caseValue(), HTTPTransferError::Case::refusedAddress);
  EXPECT_EQ(site.server.requestCount(), 0u);
}

TEST_F(GuardedResourceLoaderTest, ARedirectLoopEndsAtTheHopLimit) {
  site.server.route("/loop", Response{301, {{"Location", site.url("/loop")}}, ""});
  const GuardedDownloadResult result = load(site.url("/loop"));
  EXPECT_FALSE(result.data);
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->caseValue(), HTTPTransferError::Case::tooManyRedirects);
  EXPECT_EQ(site.server.requestCount(),
            static_cast<std::size_t>(HTTPClient::Configuration{}.maximumRedirects) + 1);
}

TEST_F(GuardedResourceLoaderTest, ASilentServerEndsWithATimeOut) {
  Response silent;
  silent.neverAnswer = true;
  site.server.route("/silent", silent);
  const GuardedDownloadResult result = load(site.url("/silent"), 1000, 0.3, 5);
  EXPECT_FALSE(result.data || result.rejection);
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->caseValue(), HTTPTransferError::Case::timedOut);
}

TEST_F(GuardedResourceLoaderTest, CancellingTheCallerMidBodyGivesOneResultWithTheCancellation) {
  // Twenty seconds of body.
  Response slow{200, {}, std::string(4000, 's')};
  slow.announcedLength = std::nullopt;
  slow.pieceSize = 20;
  slow.pieceDelay = 100ms;
  site.server.route("/slow", slow);
  int results = 0;
  std::optional<GuardedDownloadResult> result;
  auto cancellation = GuardedResourceLoader::load(HTTPRequest{site.url("/slow"), {}}, 1000, 3, 5,
                                                  site.testPolicy())
                          .start([&](Outcome<GuardedDownloadResult> outcome) {
                            ++results;
                            result = outcome.take();
                          });
  // Cancelled once the body is under way.
  ASSERT_TRUE(test::waitUntil([&] { return site.server.pieceBytesSent() >= 60 || result; }, 20s));
  ASSERT_FALSE(result) << "the body should still be arriving";
  cancellation->cancel();
  ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }, 20s));
  test::drainMainContext();
  EXPECT_EQ(results, 1);
  EXPECT_FALSE(result->data);
  EXPECT_TRUE(isCancellation(*result));
  EXPECT_GT(result->receivedBytes, 0);
  EXPECT_LT(result->receivedBytes, 4000);
}

TEST_F(GuardedResourceLoaderTest, ACallerCancelledBeforeTheStartGetsOneResultAndNoRequest) {
  site.server.route("/x", Response{200, {}, "x"});
  auto state = CancellationState::make();
  state->cancel();
  int results = 0;
  std::optional<GuardedDownloadResult> result;
  GuardedResourceLoader::load(HTTPRequest{site.url("/x"), {}}, 1000, 3, 5, site.testPolicy())
      .start([&](Outcome<GuardedDownloadResult> outcome) {
        ++results;
        result = outcome.take();
      }, state);
  ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }, 20s));
  test::drainMainContext();
  EXPECT_EQ(results, 1);
  EXPECT_TRUE(isCancellation(*result));
  EXPECT_EQ(site.server.requestCount(), 0u);
}

TEST(GuardedConnectionPolicy, TheDefaultRefusesEveryAutomaticResourceRangeAndTheSeamOnlyLoopback) {
  struct Case {
    const char* address;
    bool byDefault;
    bool admittingLoopback;
  };
  const Case cases[] = {
      {"93.184.216.34", true, true},  {"2606:2800:220:1::1", true, true},
      {"127.0.0.1", false, true},     {"127.8.9.10", false, true},
      {"::1", false, true},           {"::ffff:127.0.0.1", false, true},
      {"10.0.0.1", false, false},     {"192.168.1.1", false, false},
      {"169.254.169.254", false, false}, {"0.0.0.0", false, false},
      {"::", false, false},           {"fe80::1", false, false},
      {"fd00::1", false, false},      {"::ffff:10.0.0.1", false, false},
      {"100.64.0.1", false, false},   {"224.0.0.1", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (std::string(c.address).find(':') != std::string::npos) {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
      in6->sin6_family = AF_INET6;
      ASSERT_EQ(inet_pton(AF_INET6, c.address, &in6->sin6_addr), 1);
      length = sizeof *in6;
    } else {
      auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
      in4->sin_family = AF_INET;
      ASSERT_EQ(inet_pton(AF_INET, c.address, &in4->sin_addr), 1);
      length = sizeof *in4;
    }
    const auto& address = reinterpret_cast<const sockaddr&>(storage);
    EXPECT_EQ(GuardedConnectionPolicy{}.allowsAddress(address, length), c.byDefault);
    EXPECT_EQ((GuardedConnectionPolicy{true, {}}.allowsAddress(address, length)), c.admittingLoopback);
  }
  sockaddr unixAddress{};
  unixAddress.sa_family = AF_UNIX;
  EXPECT_FALSE((GuardedConnectionPolicy{true, {}}.allowsAddress(unixAddress, sizeof unixAddress)));
}

}  // namespace
}  // namespace kvn
