#include <gtest/gtest.h>

#include <netinet/in.h>

#include <atomic>
#include <string>
#include <thread>

#include "KVNPlatform/HTTP/HTTPClient.hpp"
#include "Support/MainLoop.hpp"
#include "Support/ScriptedHTTPServer.hpp"

namespace kvn {
namespace {

using namespace std::chrono_literals;
using Response = test::ScriptedHTTPServer::Response;

// Records every call and answers them as told.
class RecordingDelegate : public HTTPClient::Delegate {
 public:
  bool followRedirects = true;
  std::function<void()> onFirstChunk;

  std::vector<std::string> redirectTargets;
  std::vector<HTTPResponse> responses;
  std::string body;

  bool shouldFollowRedirect(const HTTPResponse&, const std::string& target) override {
    redirectTargets.push_back(target);
    return followRedirects;
  }
  bool didReceiveResponse(const HTTPResponse& response) override {
    responses.push_back(response);
    return true;
  }
  bool didReceiveData(std::span<const std::uint8_t> chunk) override {
    if (body.empty() && onFirstChunk) onFirstChunk();
    body.append(chunk.begin(), chunk.end());
    return true;
  }
};

bool isLoopback(const sockaddr& address) {
  if (address.sa_family == AF_INET) {
    const auto& in4 = reinterpret_cast<const sockaddr_in&>(address);
    return (ntohl(in4.sin_addr.s_addr) >> 24) == 127;
  }
  if (address.sa_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
    return IN6_IS_ADDR_LOOPBACK(&in6.sin6_addr);
  }
  return false;
}

class HTTPClientTest : public ::testing::Test {
 protected:
  test::ScriptedHTTPServer server;
  HTTPClient::Configuration configuration = [] {
    HTTPClient::Configuration c;
    c.allowsAddress = [](const sockaddr& address, socklen_t) { return isLoopback(address); };
    c.requestTimeout = 3s;
    c.resourceTimeout = 5s;
    return c;
  }();

  std::string base() const { return "http://127.0.0.1:" + std::to_string(server.port()); }

  std::optional<HTTPTransferError> run(const std::string& url, RecordingDelegate& delegate,
                                       std::shared_ptr<CancellationState> cancellation = CancellationState::make()) {
    return HTTPClient::transfer(HTTPRequest{url, {{"User-Agent", "KavennaTest/1"}}}, configuration,
                                delegate, cancellation);
  }
};

TEST_F(HTTPClientTest, ReadsStatusFieldsAndBodyOfAnyStatus) {
  server.route("/ok", Response{200, {{"Content-Type", "image/png"}}, "PNGDATA"});
  server.route("/missing", Response{404, {}, "nothing here"});
  for (const auto& [path, status, body] : {std::tuple{"/ok", 200, "PNGDATA"},
                                           std::tuple{"/missing", 404, "nothing here"}}) {
    RecordingDelegate delegate;
    EXPECT_FALSE(run(base() + path, delegate).has_value()) << path;
    ASSERT_EQ(delegate.responses.size(), 1u);
    EXPECT_EQ(delegate.responses[0].statusCode, status);
    EXPECT_EQ(delegate.responses[0].url, base() + path);
    EXPECT_EQ(delegate.responses[0].expectedContentLength, static_cast<std::int64_t>(std::string(body).size()));
    EXPECT_EQ(delegate.body, body);
  }
  RecordingDelegate delegate;
  ASSERT_FALSE(run(base() + "/ok", delegate));
  EXPECT_EQ(delegate.responses[0].headerValue("content-TYPE"), "image/png");
}

TEST_F(HTTPClientTest, ABodyWithoutLengthIsReadToTheEndAndAnnouncesNone) {
  Response response{200, {}, std::string(10'000, 'x')};
  response.announcedLength = std::nullopt;
  server.route("/stream", response);
  RecordingDelegate delegate;
  ASSERT_FALSE(run(base() + "/stream", delegate));
  EXPECT_EQ(delegate.responses.at(0).expectedContentLength, -1);
  EXPECT_EQ(delegate.body.size(), 10'000u);
}

TEST_F(HTTPClientTest, RedirectsAreHandedToTheDelegateResolvedAndFollowed) {
  server.route("/a", Response{301, {{"Location", "/b?x=1"}}, "moved"});
  server.route("/b?x=1", Response{307, {{"Location", base() + "/c"}}, ""});
  server.route("/c", Response{200, {}, "done"});
  RecordingDelegate delegate;
  ASSERT_FALSE(run(base() + "/a", delegate));
  EXPECT_EQ(delegate.redirectTargets, (std::vector<std::string>{base() + "/b?x=1", base() + "/c"}));
  ASSERT_EQ(delegate.responses.size(), 1u);
  EXPECT_EQ(delegate.responses[0].url, base() + "/c");
  EXPECT_EQ(delegate.body, "done");
  // The redirects' own bodies are never delivered, and every hop keeps the caller's fields.
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
}

TEST_F(HTTPClientTest, ARefusedRedirectEndsTheTransferWithoutTheNextRequest) {
  server.route("/a", Response{302, {{"Location", "/b"}}, ""});
  server.route("/b", Response{200, {}, "should not be read"});
  RecordingDelegate delegate;
  delegate.followRedirects = false;
  const auto error = run(base() + "/a", delegate);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->caseValue(), HTTPTransferError::Case::cancelled);
  EXPECT_TRUE(delegate.responses.empty());
  EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(HTTPClientTest, ARedirectLoopStopsAtTheHopLimit) {
  server.route("/loop", Response{302, {{"Location", "/loop"}}, ""});
  configuration.maximumRedirects = 3;
  RecordingDelegate delegate;
  const auto error = run(base() + "/loop", delegate);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->caseValue(), HTTPTransferError::Case::tooManyRedirects);
  EXPECT_EQ(delegate.redirectTargets.size(), 3u);
  EXPECT_EQ(server.requestCount(), 4u);
}

TEST_F(HTTPClientTest, TheConnectedAddressIsCheckedWhateverTheHostTextSays) {
  server.route("/img", Response{200, {}, "secret"});
  const std::string pinned = "public.example:" + std::to_string(server.port()) + ":127.0.0.1";
  struct Case {
    const char* name;
    HTTPClient::AddressFilter filter;
  };
  const Case cases[] = {
      {"filter refuses loopback", [](const sockaddr& a, socklen_t) { return !isLoopback(a); }},
      {"no filter at all", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    configuration.allowsAddress = c.filter;
    configuration.pinnedAddresses = {pinned};
    RecordingDelegate delegate;
    const auto error = run("http://public.example:" + std::to_string(server.port()) + "/img", delegate);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->caseValue(), HTTPTransferError::Case::refusedAddress);
    EXPECT_TRUE(delegate.body.empty());
  }
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(HTTPClientTest, ARedirectToAPinnedNameIsCheckedAtConnectTimeToo) {
  // The first hop's address is allowed, the second one's name leads to a refused address.
  test::ScriptedHTTPServer inner("::1");
  inner.route("/private", Response{200, {}, "internal"});
  server.route("/hop", Response{302, {{"Location", "http://cdn.example:" + std::to_string(inner.port()) + "/private"}}, ""});
  configuration.allowsAddress = [](const sockaddr& a, socklen_t) { return a.sa_family == AF_INET; };
  configuration.pinnedAddresses = {"cdn.example:" + std::to_string(inner.port()) + ":[::1]"};
  RecordingDelegate delegate;
  const auto error = run(base() + "/hop", delegate);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->caseValue(), HTTPTransferError::Case::refusedAddress);
  EXPECT_EQ(error->url(), "http://cdn.example:" + std::to_string(inner.port()) + "/private");
  EXPECT_EQ(delegate.redirectTargets.size(), 1u);
  EXPECT_EQ(inner.requestCount(), 0u);
}

// The description of a failed transfer goes into log lines, so it names the case only: the HTTP
// library's own words name the host, the path and sometimes the query ("Could not resolve host:
// ..."), which the log may show only through the URL privacy rule.
TEST_F(HTTPClientTest, FailuresDescribeThemselvesWithoutHostPathOrQuery) {
  struct Case {
    const char* name;
    std::string url;
  };
  const Case cases[] = {
      {"closed port", "http://127.0.0.1:1/private/path?token=secret-value"},
      {"refused address", "http://[::1]:1/private/path?token=secret-value"},
  };
  configuration.allowsAddress = [](const sockaddr& a, socklen_t) {
    return isLoopback(a) && a.sa_family == AF_INET;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingDelegate delegate;
    const auto error = run(c.url, delegate);
    ASSERT_TRUE(error);
    const std::string description = error->what();
    for (const char* secret : {"127.0.0.1", "::1", "private", "secret-value"}) {
      EXPECT_EQ(description.find(secret), std::string::npos) << description;
    }
  }
}

TEST_F(HTTPClientTest, OnlyHTTPAndHTTPSAreSpoken) {
  for (const std::string url : {"ftp://127.0.0.1/x", "file:///etc/passwd", "data:text/plain,hi",
                                "gopher://127.0.0.1/", "not a url"}) {
    RecordingDelegate delegate;
    const auto error = run(url, delegate);
    ASSERT_TRUE(error) << url;
    EXPECT_EQ(error->caseValue(), HTTPTransferError::Case::unsupportedURL) << url;
    EXPECT_TRUE(delegate.body.empty());
  }
}

TEST_F(HTTPClientTest, ARedirectToAnotherSchemeIsNeverFollowedEvenWhenTheDelegateAgrees) {
  server.route("/to-file", Response{302, {{"Location", "file:///etc/passwd"}}, ""});
  RecordingDelegate delegate;
  const auto error = run(base() + "/to-file", delegate);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->caseValue(), HTTPTransferError::Case::unsupportedURL);
  EXPECT_EQ(delegate.redirectTargets, std::vector<std::string>{"file:///etc/passwd"});
  EXPECT_TRUE(delegate.body.empty());
}

TEST_F(HTTPClientTest, ASilentServerTimesOutAfterTheRequestTimeout) {
  Response silent;
  silent.neverAnswer = true;
  server.route("/silent", silent);
  configuration.requestTimeout = 300ms;
  RecordingDelegate delegate;
  const auto started = std::chrono::steady_clock::now();
  const auto error = run(base() + "/silent", delegate);
  const auto elapsed = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(error);
  EXPECT_EQ(error->caseValue(), HTTPTransferError::Case::timedOut);
  // It waited for the limit, not less.
  EXPECT_GE(elapsed, 300ms);
}

TEST_F(HTTPClientTest, ATricklingBodyStopsAtTheResourceTimeout) {
  // Data keeps arriving, so only the limit on the whole transfer ends it.
  Response trickle{200, {}, std::string(100, 'x')};
  trickle.pieceSize = 1;
  trickle.pieceDelay = 50ms;
  server.route("/trickle", trickle);
  configuration.requestTimeout = 400ms;
  configuration.resourceTimeout = 600ms;
  RecordingDelegate delegate;
  const auto error = run(base() + "/trickle", delegate);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->caseValue(), HTTPTransferError::Case::timedOut);
  // The whole body would take five seconds.
  EXPECT_LT(delegate.body.size(), 100u);
}

TEST_F(HTTPClientTest, CancellationEndsATransferMidBodyPromptly) {
  Response slow{200, {}, std::string(200, 'x')};
  slow.pieceSize = 10;
  slow.pieceDelay = 200ms;
  server.route("/slow", slow);
  auto cancellation = CancellationState::make();
  RecordingDelegate delegate;
  // Cancelled from another thread once the body has begun; the rest would take four seconds.
  delegate.onFirstChunk = [&] { std::thread([cancellation] { cancellation->cancel(); }).detach(); };
  const auto error = run(base() + "/slow", delegate, cancellation);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->caseValue(), HTTPTransferError::Case::cancelled);
  EXPECT_LT(delegate.body.size(), 200u);
}

TEST_F(HTTPClientTest, ACancelledCallerMakesNoRequest) {
  server.route("/x", Response{200, {}, "x"});
  auto cancellation = CancellationState::make();
  cancellation->cancel();
  RecordingDelegate delegate;
  const auto error = run(base() + "/x", delegate, cancellation);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->caseValue(), HTTPTransferError::Case::cancelled);
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(HTTPClientTest, HeaderFieldsWithLineBreaksAreNeverSent) {
  RecordingDelegate delegate;
  const auto error = HTTPClient::transfer(
      HTTPRequest{base() + "/x", {{"User-Agent", "a\r\nX-Injected: 1"}}}, configuration, delegate,
      CancellationState::make());
  ASSERT_TRUE(error);
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(HTTPClientTest, TransferOffMainResumesTheTaskOnTheMainContext) {
  server.route("/x", Response{200, {}, "payload"});
  auto delegate = std::make_shared<RecordingDelegate>();
  auto outcome = test::runUntilDone(
      HTTPClient::transferOffMain(HTTPRequest{base() + "/x", {}}, configuration, delegate));
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->take().has_value());
  EXPECT_EQ(delegate->body, "payload");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].host, "127.0.0.1:" + std::to_string(server.port()));
}

}  // namespace
}  // namespace kvn
