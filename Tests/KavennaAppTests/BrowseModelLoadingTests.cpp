#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "KavennaApp/Browse/BrowseJavaScriptEvaluator.hpp"
#include "KavennaApp/Browse/BrowseModel.hpp"
#include "KavennaApp/Browse/BrowseScrollToBottomRun.hpp"
#include "KavennaApp/Browse/BrowseTypedURL.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KVNPlatform/Base/Logger.hpp"
#include "Support/BrowseModelFixture.hpp"
#include "Support/ClosedLoopbackPort.hpp"
#include "Support/LogRecorder.hpp"
#include "Support/MainLoop.hpp"

namespace kvn::test {
namespace {

using Mode = AppSettings::CaptureWidthMode;

TEST(BrowseTypedURL, TypedTextsBecomeAbsoluteURLs) {
  struct Case {
    const char* typed;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"example.com/a?b=1#c", "https://example.com/a?b=1#c"},
      {"  \n example.com \t", "https://example.com/"},
      {"http://Example.COM", "http://example.com/"},
      {"https://example.com:443/p", "https://example.com/p"},
      {"http://example.com:8080", "http://example.com:8080/"},
      // "://" anywhere means the text names its own scheme.
      {"example.com/?next=https://other.test", std::nullopt},
      {"", std::nullopt},
      {" \n ", std::nullopt},
      {"https://", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      // A user name and password never stay in the URL.
      {"http://kvn:s%40cret@example.com/p", "http://example.com/p"},
      {"kvn@example.com", "https://example.com/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(BrowseTypedURL::fromTypedText(c.typed), c.expected);
  }
  EXPECT_EQ(BrowseTypedURL::absoluteString("HTTP://A.test"), "http://a.test/");
  const auto typed = BrowseTypedURL::credential(" http://kvn:s%40cret@example.com/p ");
  ASSERT_TRUE(typed.has_value());
  EXPECT_EQ(typed->user, "kvn");
  EXPECT_EQ(typed->password, "s@cret");
  EXPECT_EQ(BrowseTypedURL::credential("kvn@example.com")->password, "");
  EXPECT_FALSE(BrowseTypedURL::credential("http://example.com/").has_value());
  EXPECT_FALSE(BrowseTypedURL::credential("javascript://kvn:x@a").has_value());
  EXPECT_EQ(BrowseTypedURL::absoluteString("not a url"), "not a url");
}

// A page whose script sends narrow windows to "/sp/" and wide ones back to "/", as sites with a
// separate smartphone version do. The smartphone pane is the only narrow one.
std::string widthRedirectPage(bool narrowVersion) {
  const std::string condition = narrowVersion ? "innerWidth >= 420" : "innerWidth < 420";
  const std::string target = narrowVersion ? "/" : "/sp/";
  return "<!doctype html><title>w</title><p>" + std::string(narrowVersion ? "sp" : "pc") +
         "</p><script>if (" + condition + ") location.replace('" + target + "');</script>";
}

class BrowseModelLoadingTest : public BrowseModelFixture {
 protected:
  // Every shown pane shows a page and the model is idle again.
  bool waitUntilIdle() {
    const bool idle = waitUntil(
        [&] {
          if (model_->state().isLoading || model_->state().isSettlingAfterLoad) return false;
          for (const auto& shown : model_->activeIndexedPanes()) {
            if (shown.pane->isLoading() || !shown.pane->hasCurrentHistoryItem()) return false;
          }
          return true;
        },
        pageWait);
    if (!idle) {
      ADD_FAILURE() << "loading " << model_->state().isLoading << " settling "
                    << model_->state().isSettlingAfterLoad;
      for (const auto& shown : model_->activeIndexedPanes()) {
        ADD_FAILURE() << shown.index << " " << shown.pane->url() << " loading "
                      << shown.pane->isLoading() << " history "
                      << shown.pane->hasCurrentHistoryItem();
      }
    }
    return idle;
  }

  // Closes the window of the panes and the model, so that the next model starts afresh.
  void closePanes() {
    if (window_) gtk_window_destroy(window_);
    window_ = nullptr;
    model_.reset();
    drainMainContext();
  }

  // Loads `typed` into fresh PC and smartphone panes that never showed a page (so that their
  // failures are retried and reported) and waits until both failed, were tried again and
  // failed once more, and the window says so; whether that happened within `wait`.
  bool loadIntoFreshPanesUntilTheyFail(const std::string& typed, std::chrono::milliseconds wait) {
    closePanes();
    BrowseModel& model = makeModel(Mode::pcSp);
    showPanes();
    model.load(typed);
    const std::string failed =
        KVNLocalization::text("読み込めなかった面があります。再読み込みをお試しください。");
    return waitUntil(
        [&] {
          return model.state().queuedMessage == failed && model.paneFailure(0) &&
                 model.paneFailure(2) && !model.state().isLoading &&
                 !model.state().isSettlingAfterLoad;
        },
        wait);
  }

  // Clicks the first link of a pane's page from a script, which the engine takes as the
  // user's click.
  void clickLink(WebKitBrowsePane& pane) {
    const auto clicked = runUntilDone(
        BrowseJavaScriptEvaluator::evaluate("document.querySelector('a').click(); return 1;",
                                            pane.view(), "kvnTestClick"),
        pageWait);
    ASSERT_TRUE(clicked.has_value());
  }
};

TEST_F(BrowseModelLoadingTest, ATypedURLLoadsThePCPaneFirstAndThenTheFollowers) {
  BrowseModel& model = makeModel(Mode::all);
  showPanes();
  const std::string page = server_.url("/page");
  model.setURLText("typed");
  model.load("  " + page + "\n");
  EXPECT_TRUE(model.state().isLoading) << "a navigation is loading from its start";
  ASSERT_TRUE(waitUntilIdle());
  EXPECT_EQ(server_.requestCount("/page"), 3u);
  for (std::size_t index = 0; index < 3; ++index) {
    EXPECT_EQ(model.pane(index).url(), page) << index;
  }
  EXPECT_EQ(model.state().urlText, page);
  EXPECT_EQ(model.state().currentURL, page);
  EXPECT_EQ(model.navigationScope().allowsNavigation(page), true);
  EXPECT_TRUE(model.canCapture());

  // Text that names no page is ignored, and the field keeps it.
  model.setURLText("not a page");
  for (const char* typed : {"", "  ", "javascript:alert(1)"}) model.load(typed);
  runFor(std::chrono::milliseconds(300));
  EXPECT_FALSE(model.state().isLoading);
  EXPECT_EQ(model.state().urlText, "not a page");
  EXPECT_EQ(server_.requestCount("/page"), 3u);
}

TEST_F(BrowseModelLoadingTest, ANewerLoadSupersedesOneStillInstallingItsGuard) {
  server_.route("/first", LoopbackResponse{.body = "<p>first</p>"});
  server_.route("/second", LoopbackResponse{.body = "<p>second</p>"});
  BrowseModel& model = makeModel(Mode::pc);
  showPanes();
  model.load(server_.url("/first"));
  model.load(server_.url("/second"));
  ASSERT_TRUE(waitUntilIdle());
  EXPECT_EQ(server_.requestCount("/first"), 0u);
  EXPECT_EQ(server_.requestCount("/second"), 1u);
  EXPECT_EQ(model.webPC().url(), server_.url("/second"));
}

TEST_F(BrowseModelLoadingTest, AWidthRedirectingSiteSettlesWithEachPaneOnItsVersion) {
  server_.route("/", LoopbackResponse{.body = widthRedirectPage(false)});
  server_.route("/sp/", LoopbackResponse{.body = widthRedirectPage(true)});
  BrowseModel& model = makeModel(Mode::all);
  showPanes();
  model.load(server_.url("/"));
  ASSERT_TRUE(waitUntil([&] { return model.webSP().url() == server_.url("/sp/"); }, pageWait));
  ASSERT_TRUE(waitUntilIdle());
  const auto pcRequests = server_.requestCount("/");
  const auto spRequests = server_.requestCount("/sp/");
  // Nothing bounces afterwards.
  runFor(std::chrono::seconds(3));
  EXPECT_EQ(server_.requestCount("/"), pcRequests);
  EXPECT_EQ(server_.requestCount("/sp/"), spRequests);
  EXPECT_EQ(model.webPC().url(), server_.url("/"));
  EXPECT_EQ(model.webTablet().url(), server_.url("/"));
  EXPECT_EQ(model.webSP().url(), server_.url("/sp/"));
  EXPECT_FALSE(model.state().isLoading);
  EXPECT_EQ(model.state().currentURL, server_.url("/"));
}

TEST_F(BrowseModelLoadingTest, ALinkTheUserFollowsInAFollowerTakesEveryShownPaneAlong) {
  server_.route("/links", LoopbackResponse{.body = "<a href='/go'>go</a>"});
  // The link's target redirects, as shortened links do.
  server_.route("/go", LoopbackResponse{.status = 302, .headers = {{"Location", "/target"}}});
  server_.route("/target", LoopbackResponse{.body = "<p>target</p>"});
  BrowseModel& model = makeModel(Mode::all);
  showPanes();
  model.load(server_.url("/links"));
  ASSERT_TRUE(waitUntilIdle());
  clickLink(model.webSP());
  const std::string target = server_.url("/target");
  ASSERT_TRUE(waitUntil(
      [&] {
        return model.webPC().url() == target && model.webTablet().url() == target &&
               model.webSP().url() == target;
      },
      pageWait));
  ASSERT_TRUE(waitUntilIdle());
  EXPECT_EQ(model.state().urlText, target);
  EXPECT_EQ(server_.requestCount("/target"), 3u);
}

TEST_F(BrowseModelLoadingTest, PropagationStopsWhenOneNavigationSeesAURLTwice) {
  // "/a" sends its first twenty visitors on to "/b", and "/b" sends every visitor back to "/a":
  // a loop, as a site that sends each width elsewhere makes one, that ends in time for the rest
  // of the test. On a busy machine the engine may pass several pages of it before the window
  // hears of the first, so the loop runs long enough to be seen whatever the pace.
  auto visits = std::make_shared<int>(0);
  server_.route("/a", [visits](const LoopbackRequest&) {
    const bool onward = ++*visits <= 20;
    return LoopbackResponse{.body = onward ? "<script>location.replace('/b')</script>"
                                           : "<p>a</p>"};
  });
  server_.route("/b", LoopbackResponse{.body = "<script>location.replace('/a')</script>"});
  BrowseModel& model = makeModel(Mode::pcSp);
  showPanes();
  model.load(server_.url("/a"));
  const std::string stopped = KVNLocalization::text(
      "このページは面ごとに別のURLへ移り続けるため、面のURLをそろえるのを止めました。");
  EXPECT_TRUE(
      waitUntil([&] { return model.state().queuedMessage == stopped; }, pageWait));
  EXPECT_EQ(model.state().queuedMessageKind, BrowseMessageKind::warning);
  // A navigation the user starts begins afresh.
  model.load(server_.url("/page"));
  EXPECT_EQ(model.state().queuedMessage, std::nullopt);
  ASSERT_TRUE(waitUntilIdle());
  EXPECT_EQ(model.webSP().url(), server_.url("/page"));
}

// A pane's load limit in the tests that wait for it: long enough for a fresh pane's first
// request to reach the server on a loaded machine. The tests wait for the events the limit
// brings about, within `failureWait`, never for the limit itself.
constexpr std::chrono::milliseconds testLoadLimit{6000};
constexpr std::chrono::milliseconds failureWait = 4 * testLoadLimit + pageWait;

TEST_F(BrowseModelLoadingTest, APaneThatFailsIsRetriedOnceThenTheUserIsAsked) {
  loadTimeout_ = testLoadLimit;
  // The first request of "/flaky" to arrive is never answered; later ones are.
  auto flakyRequests = std::make_shared<int>(0);
  server_.route("/flaky", [flakyRequests](const LoopbackRequest&) {
    return LoopbackResponse{.body = "<p>flaky</p>", .neverAnswer = ++*flakyRequests == 1};
  });
  server_.route("/silent", LoopbackResponse{.neverAnswer = true});
  BrowseModel& model = makeModel(Mode::pc);
  showPanes();

  // A server that never answers: given up at the time limit, tried once more, then the
  // message, as an error; the pane says it timed out and nothing can be captured.
  const std::string failed =
      KVNLocalization::text("読み込めなかった面があります。再読み込みをお試しください。");
  model.load(server_.url("/silent"));
  ASSERT_TRUE(waitUntil([&] { return model.state().queuedMessage == failed; }, failureWait));
  EXPECT_EQ(model.state().queuedMessageKind, BrowseMessageKind::error);
  EXPECT_TRUE(waitUntil(
      [&] { return !model.state().isLoading && !model.state().isSettlingAfterLoad; }, pageWait));
  EXPECT_EQ(model.paneStatus(model.webPC()), BrowsePaneStatus::failed);
  ASSERT_TRUE(model.paneFailure(0).has_value());
  EXPECT_EQ(model.paneFailure(0)->cause, BrowsePaneFailure::Cause::timedOut);
  EXPECT_EQ(model.paneFailure(0)->url, server_.url("/silent"));
  EXPECT_FALSE(model.canCapture());

  // A pane that fails once and then answers shows its page without a message.
  model.load(server_.url("/flaky"));
  ASSERT_TRUE(waitUntil([&] { return *flakyRequests >= 2; }, failureWait));
  ASSERT_TRUE(waitUntilIdle());
  EXPECT_EQ(model.paneStatus(model.webPC()), BrowsePaneStatus::ready);
  EXPECT_EQ(model.paneFailure(0), std::nullopt);
  EXPECT_EQ(model.state().queuedMessage, std::nullopt);
  EXPECT_TRUE(model.canCapture());
  // Tried twice at most: the first try may have been given up before its request got out.
  EXPECT_LE(server_.requestCount("/silent"), 2u);
}

// A socket listening on a free loopback port with room for `backlog` connections, and the
// port.
std::pair<int, int> listenOnLoopback(int backlog) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listener, backlog) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("loopback listener");
  }
  return {listener, ntohs(address.sin_port)};
}

// A listening socket on loopback whose queue of connections is full and never emptied: a
// connection to it is never accepted (its handshake goes unanswered), so a load through it
// never starts.
class UnacceptingListener {
 public:
  UnacceptingListener() {
    std::tie(listener_, port_) = listenOnLoopback(0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    const socklen_t length = sizeof address;
    // The one connection the queue holds fills it.
    filler_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (filler_ < 0 || connect(filler_, reinterpret_cast<sockaddr*>(&address), length) != 0) {
      throw std::runtime_error("unaccepting listener: filler");
    }
  }
  // Lets the waiting connections in at their next try, so that whoever waits for them ends.
  ~UnacceptingListener() {
    listen(listener_, 64);
    close(filler_);
    close(listener_);
  }
  UnacceptingListener(const UnacceptingListener&) = delete;
  UnacceptingListener& operator=(const UnacceptingListener&) = delete;

  int port() const { return port_; }

 private:
  int listener_ = -1;
  int filler_ = -1;
  int port_ = 0;
};

// A plain-HTTP server on loopback that answers every connection at once with an HTTP error
// and closes it, as simple development servers answer a TLS greeting they cannot read.
class PlainHTTPErrorServer {
 public:
  PlainHTTPErrorServer() {
    std::tie(listener_, port_) = listenOnLoopback(16);
    thread_ = std::thread([this] {
      for (;;) {
        const int client = accept(listener_, nullptr, nullptr);
        if (client < 0) return;
        static constexpr char answer[] =
            "HTTP/1.0 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        [[maybe_unused]] const auto sent = send(client, answer, sizeof answer - 1, MSG_NOSIGNAL);
        close(client);
      }
    });
  }
  ~PlainHTTPErrorServer() {
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
  }
  PlainHTTPErrorServer(const PlainHTTPErrorServer&) = delete;
  PlainHTTPErrorServer& operator=(const PlainHTTPErrorServer&) = delete;

  int port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST_F(BrowseModelLoadingTest, ALoadThatNeverStartsOrNeverEndsFailsAtItsOwnLimit) {
  loadTimeout_ = testLoadLimit;
  server_.route("/silent", LoopbackResponse{.neverAnswer = true});
  UnacceptingListener unaccepting;
  struct Case {
    const char* name;
    std::string url;
  };
  const Case cases[] = {
      {"accepted and never answered", server_.url("/silent")},
      {"never accepted", "http://127.0.0.1:" + std::to_string(unaccepting.port()) + "/x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(loadIntoFreshPanesUntilTheyFail(c.url, failureWait));
    BrowseModel& model = *model_;
    EXPECT_EQ(model.state().queuedMessageKind, BrowseMessageKind::error);
    for (const std::size_t index : {0u, 2u}) {
      SCOPED_TRACE(index);
      EXPECT_FALSE(model.paneIsLoading(index));
      const auto failure = model.paneFailure(index);
      ASSERT_TRUE(failure.has_value());
      EXPECT_EQ(failure->cause, BrowsePaneFailure::Cause::timedOut);
      EXPECT_EQ(failure->url, c.url);
      EXPECT_EQ(model.paneStatus(model.pane(index)), BrowsePaneStatus::failed);
    }
    EXPECT_FALSE(model.canCapture()) << "capture stays off while no shown pane shows the page";
    // A new load is not held up by the loads given up.
    model.load(server_.url("/page"));
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_TRUE(model.canCapture());
    EXPECT_EQ(model.paneFailure(0), std::nullopt);
    EXPECT_EQ(model.paneFailure(2), std::nullopt);
  }
}

TEST_F(BrowseModelLoadingTest, AFailedLoadAfterAPageKeepsEveryPaneOnTheFailedAddress) {
  loadTimeout_ = testLoadLimit;
  server_.route("/silent", LoopbackResponse{.neverAnswer = true});
  struct Case {
    const char* name;
    std::string url;
    BrowsePaneFailure::Cause cause;
  };
  const Case cases[] = {
      // Given up by the window at its time limit.
      {"never answered", server_.url("/silent"), BrowsePaneFailure::Cause::timedOut},
      // Reported by the engine.
      {"refused", "http://127.0.0.1:" + std::to_string(closedLoopbackPort()) + "/x",
       BrowsePaneFailure::Cause::connectionRefused},
  };
  BrowseModel& model = makeModel(Mode::pcSp);
  showPanes();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model.load(server_.url("/page"));
    ASSERT_TRUE(waitUntilIdle());
    const auto pageRequests = server_.requestCount("/page");
    const auto bothFailed = [&] {
      return model.paneFailure(0) && model.paneFailure(2) && !model.state().isLoading &&
             !model.state().isSettlingAfterLoad;
    };
    // Both panes failed, or the window went back to the earlier page.
    const auto settled = [&] {
      return bothFailed() || server_.requestCount("/page") > pageRequests ||
             model.state().urlText != c.url;
    };
    model.setURLText(c.url);
    model.load(c.url);
    ASSERT_TRUE(waitUntil(settled, failureWait));
    for (int attempt = 0; attempt < 2; ++attempt) {
      SCOPED_TRACE(attempt == 0 ? "after the load" : "after reloading");
      ASSERT_TRUE(bothFailed());
      for (const std::size_t index : {0u, 2u}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(model.paneStatus(model.pane(index)), BrowsePaneStatus::failed);
        EXPECT_EQ(model.paneFailure(index)->url, c.url);
        EXPECT_EQ(model.paneFailure(index)->cause, c.cause);
      }
      EXPECT_EQ(model.state().urlText, c.url) << "the address field keeps the failed address";
      EXPECT_EQ(model.captureTargetURL(), c.url);
      EXPECT_FALSE(model.canCapture());
      EXPECT_EQ(server_.requestCount("/page"), pageRequests) << "no pane went back to the page";
      if (attempt == 1) break;
      // Reload tries the failed address again in every shown pane.
      const auto silentRequests = server_.requestCount("/silent");
      model.reload();
      EXPECT_FALSE(model.paneFailure(0).has_value());
      EXPECT_FALSE(model.paneFailure(2).has_value());
      ASSERT_TRUE(waitUntil(settled, failureWait));
      if (c.cause == BrowsePaneFailure::Cause::timedOut) {
        EXPECT_GE(server_.requestCount("/silent"), silentRequests + 1);
      }
    }
  }
}

TEST_F(BrowseModelLoadingTest, AFailedPaneSaysWhichAddressItTriedAndWhy) {
  PlainHTTPErrorServer developmentServer;
  const std::string plainHTTP = "127.0.0.1:" + std::to_string(developmentServer.port()) + "/x";
  const std::string refused =
      "http://127.0.0.1:" + std::to_string(closedLoopbackPort()) + "/x";
  // A name the egress proxy finds no address for.
  const std::string unresolved = "http://nowhere.test/x";
  struct Case {
    // As typed into the address field.
    std::string typed;
    std::string tried;
    BrowsePaneFailure::Cause cause;
    bool hintsPlainHTTP;
    // The GIO error the egress proxy's answer reaches the pane as, worded by GIO's SOCKS5
    // client: the pane shows the reason alone and the log keeps the engine's words. None for a
    // failure of another kind, whose words the pane shows.
    std::optional<int> proxyAnswer;
  };
  const Case cases[] = {
      // Typed without a scheme, the address gets "https://"; the plain-HTTP server on this
      // machine speaks no TLS.
      {plainHTTP, "https://" + plainHTTP, BrowsePaneFailure::Cause::secureConnection, true,
       std::nullopt},
      {refused, refused, BrowsePaneFailure::Cause::connectionRefused, false,
       G_IO_ERROR_CONNECTION_REFUSED},
      {unresolved, unresolved, BrowsePaneFailure::Cause::unreachable, false,
       G_IO_ERROR_HOST_UNREACHABLE},
  };
  LogRecorder log;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    ASSERT_TRUE(loadIntoFreshPanesUntilTheyFail(c.typed, failureWait));
    BrowseModel& model = *model_;
    EXPECT_EQ(model.state().queuedMessageKind, BrowseMessageKind::error);
    for (const std::size_t index : {0u, 2u}) {
      SCOPED_TRACE(index);
      const auto failure = model.paneFailure(index);
      ASSERT_TRUE(failure.has_value());
      EXPECT_EQ(failure->url, c.tried);
      EXPECT_EQ(failure->cause, c.cause) << failure->detail;
      EXPECT_FALSE(failure->detail.empty());
      EXPECT_EQ(failure->hint().has_value(), c.hintsPlainHTTP);
      EXPECT_EQ(failure->shownDetail().has_value(), !c.proxyAnswer) << failure->detail;
      EXPECT_EQ(model.paneStatus(model.pane(index)), BrowsePaneStatus::failed);
      if (c.proxyAnswer) {
        EXPECT_TRUE(log.contains(KVNLocalization::text(
            "取り込みブラウザ: ページを読み込めませんでした: %@（%@ %lld: %@）",
            {LogPrivacy::url(c.tried), g_quark_to_string(G_IO_ERROR), *c.proxyAnswer,
             LogPrivacy::value(failure->detail)})));
      }
    }
    EXPECT_FALSE(model.canCapture());
  }
  // A plain-HTTP address typed with "http://" loads.
  server_.route("/x", LoopbackResponse{.body = "<p>x</p>"});
  BrowseModel& model = *model_;
  model.load("http://127.0.0.1:" + std::to_string(server_.port()) + "/x");
  ASSERT_TRUE(waitUntilIdle());
  EXPECT_TRUE(model.canCapture());
  EXPECT_EQ(model.paneStatus(model.webSP()), BrowsePaneStatus::ready);
}

TEST_F(BrowseModelLoadingTest, CaptureWaitsForEveryShownPaneToShowThePage) {
  loadTimeout_ = testLoadLimit;
  // The first request is answered (the PC pane's, shown alone); later ones are not.
  auto requests = std::make_shared<int>(0);
  server_.route("/half", [requests](const LoopbackRequest&) {
    return LoopbackResponse{.body = "<p>half</p>", .neverAnswer = ++*requests > 1};
  });
  BrowseModel& model = makeModel(Mode::pc);
  showPanes();
  // A pane that never loaded anything.
  installGuard();
  EXPECT_FALSE(model.canCapture());

  model.load(server_.url("/half"));
  ASSERT_TRUE(waitUntilIdle());
  EXPECT_TRUE(model.canCapture());
  // The smartphone pane, shown now, loads the page and never gets it.
  model.setPaneConfiguration(Mode::pcSp);
  EXPECT_FALSE(model.canCapture());
  ASSERT_TRUE(waitUntil(
      [&] {
        return model.paneFailure(2).has_value() && !model.state().isLoading &&
               !model.state().isSettlingAfterLoad;
      },
      failureWait));
  EXPECT_EQ(model.paneStatus(model.webPC()), BrowsePaneStatus::ready);
  EXPECT_EQ(model.paneStatus(model.webSP()), BrowsePaneStatus::failed);
  ASSERT_TRUE(model.captureTargetURL().has_value());
  EXPECT_FALSE(model.canCapture());

  // Hiding the failed pane leaves the PC pane alone, which shows the page.
  model.setPaneConfiguration(Mode::pc);
  ASSERT_TRUE(waitUntil(
      [&] { return !model.state().isLoading && !model.state().isSettlingAfterLoad; }, pageWait));
  EXPECT_TRUE(model.canCapture());
  // Shown again, it loads the page once more instead of counting its failure as the page.
  const int before = *requests;
  model.setPaneConfiguration(Mode::pcSp);
  EXPECT_TRUE(waitUntil([&] { return *requests > before; }, pageWait));
  EXPECT_FALSE(model.canCapture());
}

TEST_F(BrowseModelLoadingTest, ScrollingToTheBottomWarnsOfPanesThatShowNoPage) {
  loadTimeout_ = testLoadLimit;
  // The first request is answered (the PC pane's, shown alone); later ones are not.
  auto requests = std::make_shared<int>(0);
  server_.route("/half", [requests](const LoopbackRequest&) {
    return LoopbackResponse{.body = longPage(3000), .neverAnswer = ++*requests > 1};
  });
  BrowseModel& model = makeModel(Mode::pc);
  showPanes();
  const std::string notLoaded = BrowseScrollToBottomRun::panesNotLoadedMessage();
  std::vector<std::pair<std::string, BrowseMessageKind>> messages;
  model.signalPropertyChanged().connect([&](BrowseModel::Property property) {
    if (property == BrowseModel::Property::queuedMessage && model.state().queuedMessage) {
      messages.emplace_back(*model.state().queuedMessage, model.state().queuedMessageKind);
    }
  });
  const auto idle = [&] {
    return !model.state().isLoading && !model.state().isSettlingAfterLoad &&
           !model.state().isScrollingToBottom;
  };

  // The PC pane shows the page; the smartphone pane, shown now, never gets it, also when it is
  // tried again.
  const std::string failed =
      KVNLocalization::text("読み込めなかった面があります。再読み込みをお試しください。");
  model.load(server_.url("/half"));
  ASSERT_TRUE(waitUntilIdle());
  model.setPaneConfiguration(Mode::pcSp);
  ASSERT_TRUE(waitUntil(
      [&] { return model.state().queuedMessage == failed && model.paneFailure(2) && idle(); },
      failureWait));
  messages.clear();
  // The PC pane is scrolled to the bottom alone, and the run ends with a warning.
  model.scrollActivePanesToBottom();
  ASSERT_TRUE(model.state().isScrollingToBottom);
  ASSERT_TRUE(waitUntil(idle, pageWait));
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], std::pair(BrowseScrollToBottomRun::runningMessage(),
                                   BrowseMessageKind::progress));
  EXPECT_EQ(messages[1], std::pair(notLoaded, BrowseMessageKind::warning));
  EXPECT_GT(model.lastMax(0), 0);

  // With no shown pane showing the page, nothing runs.
  const std::string refused = "http://127.0.0.1:" + std::to_string(closedLoopbackPort()) + "/x";
  model.load(refused);
  ASSERT_TRUE(waitUntil(
      [&] { return model.paneFailure(0).has_value() && model.paneFailure(2).has_value() && idle(); },
      failureWait));
  messages.clear();
  model.scrollActivePanesToBottom();
  EXPECT_FALSE(model.state().isScrollingToBottom);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], std::pair(notLoaded, BrowseMessageKind::warning));
}

TEST_F(BrowseModelLoadingTest, ReloadBackAndForwardActOnEveryShownPane) {
  BrowseModel& model = makeModel(Mode::pcSp);
  showPanes();
  // Reloading panes that never showed a page loads the URL field's page.
  installGuard();
  model.setURLText(server_.url("/page"));
  model.reload();
  EXPECT_TRUE(model.state().isLoading);
  ASSERT_TRUE(waitUntil([&] { return model.webSP().url() == server_.url("/page"); }, pageWait));
  ASSERT_TRUE(waitUntilIdle());
  EXPECT_EQ(model.webPC().url(), server_.url("/page"));

  model.load(server_.url("/long"));
  ASSERT_TRUE(waitUntil([&] { return model.webSP().url() == server_.url("/long"); }, pageWait));
  ASSERT_TRUE(waitUntilIdle());
  ASSERT_TRUE(waitUntil([&] { return model.state().canGoBack; }, pageWait));
  const auto longRequests = server_.requestCount("/long");
  model.reload();
  ASSERT_TRUE(waitUntilIdle());
  EXPECT_EQ(server_.requestCount("/long"), longRequests + 2);

  model.goBack();
  ASSERT_TRUE(waitUntil(
      [&] {
        return model.webPC().url() == server_.url("/page") &&
               model.webSP().url() == server_.url("/page");
      },
      pageWait));
  ASSERT_TRUE(waitUntilIdle());
  EXPECT_TRUE(model.state().canGoForward);
  model.goForward();
  ASSERT_TRUE(waitUntil(
      [&] {
        return model.webPC().url() == server_.url("/long") &&
               model.webSP().url() == server_.url("/long");
      },
      pageWait));
}

TEST_F(BrowseModelLoadingTest, ANewNavigationStopsScrollingToTheBottom) {
  BrowseModel& model = makeModel(Mode::pc);
  showPanes();
  model.load(server_.url("/long"));
  ASSERT_TRUE(waitUntilIdle());
  model.scrollActivePanesToBottom();
  ASSERT_TRUE(model.state().isScrollingToBottom);
  model.load(server_.url("/page"));
  EXPECT_FALSE(model.state().isScrollingToBottom);
  ASSERT_TRUE(waitUntilIdle());
  EXPECT_FALSE(model.state().isScrollingToBottom);
}

TEST_F(BrowseModelLoadingTest, AFailedLinkOrReloadTakesTheSuccessMessageAway) {
  loadTimeout_ = testLoadLimit;
  server_.route("/silent", LoopbackResponse{.neverAnswer = true});
  server_.route("/links", LoopbackResponse{.body = "<a href='/silent'>go</a>"});
  // Answers until the test makes it fall silent, as a server that went down.
  auto silent = std::make_shared<bool>(false);
  server_.route("/fading", [silent](const LoopbackRequest&) {
    return LoopbackResponse{.body = longPage(3000), .neverAnswer = *silent};
  });
  BrowseModel& model = makeModel(Mode::pcSp);
  showPanes();
  const auto pcFailed = [&] {
    return model.paneFailure(0).has_value() && !model.state().isLoading &&
           !model.state().isSettlingAfterLoad;
  };

  // "Loaded for tablet as well", then a link that fails.
  model.load(server_.url("/links"));
  ASSERT_TRUE(waitUntilIdle());
  model.setPaneConfiguration(Mode::all);
  ASSERT_TRUE(waitUntilIdle());
  ASSERT_EQ(model.state().queuedMessage, KVNLocalization::text("タブレットを追加で読み込みました。"));
  clickLink(model.webPC());
  ASSERT_TRUE(waitUntil(pcFailed, failureWait)) << "the link did not fail";
  EXPECT_EQ(model.state().queuedMessage, std::nullopt);

  // "Loaded to the bottom", then a reload that fails.
  model.load(server_.url("/fading"));
  ASSERT_TRUE(waitUntilIdle());
  model.scrollActivePanesToBottom();
  const std::string atBottom =
      BrowseScrollToBottomRun::message(BrowseScrollToBottomRun::Ending::atBottom);
  ASSERT_TRUE(waitUntil([&] { return model.state().queuedMessage == atBottom; }, pageWait));
  *silent = true;
  model.reload();
  ASSERT_TRUE(waitUntil(pcFailed, failureWait)) << "the reload did not fail";
  EXPECT_EQ(model.state().queuedMessage, std::nullopt);
}

TEST_F(BrowseModelLoadingTest, WidthModesShowLoadAndHideFollowerPanes) {
  server_.route("/slow", LoopbackResponse{.body = "<p>slow</p>",
                                          .delay = std::chrono::milliseconds(8000)});
  BrowseModel& model = makeModel(Mode::pc);
  showPanes();
  model.load(server_.url("/page"));
  ASSERT_TRUE(waitUntilIdle());
  ASSERT_EQ(server_.requestCount("/page"), 1u);

  struct Step {
    Mode mode;
    const char* message;  // none: the message stays as it was
    std::size_t requestsAfter;
  };
  const Step steps[] = {
      {Mode::all, "スマホ/タブレットを追加で読み込みました。", 3},
      {Mode::all, nullptr, 3},
      {Mode::pcSp, "タブレットを非表示にしました。この取り込みには含めません。", 3},
      {Mode::all, "タブレットを再表示しました。", 3},
      {Mode::pc, "スマホ/タブレットを非表示にしました。この取り込みには含めません。", 3},
      {Mode::pcSp, "スマホを再表示しました。", 3},
      {Mode::pc, "スマホ/タブレットを非表示にしました。この取り込みには含めません。", 3},
      {Mode::all, "スマホ/タブレットを再表示しました。", 3},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.mode.rawValue()));
    const auto before = model.state().queuedMessage;
    model.setPaneConfiguration(step.mode);
    EXPECT_EQ(model.paneConfiguration(), step.mode);
    EXPECT_EQ(model.state().queuedMessage,
              step.message ? std::optional(KVNLocalization::text(step.message)) : before);
    EXPECT_EQ(model.state().queuedMessageKind, BrowseMessageKind::success);
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(server_.requestCount("/page"), step.requestsAfter);
  }

  // A pane hidden while it loads stops loading, and the window no longer waits for it.
  model.setPaneConfiguration(Mode::pcSp);
  model.webSP().load(server_.url("/slow"));
  ASSERT_TRUE(waitUntil([&] { return model.state().isLoading; }, pageWait));
  // Once the request is under way (the engine ignores a stop before the load has begun).
  ASSERT_TRUE(waitUntil([&] { return server_.requestCount("/slow") == 1; }, pageWait));
  runFor(std::chrono::milliseconds(300));
  model.setPaneConfiguration(Mode::pc);
  EXPECT_TRUE(waitUntil([&] { return !model.state().isLoading; }, pageWait));
  EXPECT_TRUE(waitUntil([&] { return !model.webSP().isLoading(); }, pageWait));
  EXPECT_TRUE(model.variantPanes().empty());
}

}  // namespace
}  // namespace kvn::test

namespace kvn::test {
namespace {

TEST(BrowseModelLogin, OnlyThePagesOwnOriginMayAskForAPassword) {
  const auto challenge = [](const char* protocol, const char* host, std::int64_t port) {
    return WebKitAuthenticationChallenge{
        .protocolName = protocol, .host = host, .port = port, .method = "basic"};
  };
  struct Case {
    WebKitAuthenticationChallenge challenge;
    const char* page;
    bool asks;
  };
  const Case cases[] = {
      {challenge("https", "shop.test", 443), "https://shop.test/cart", true},
      {challenge("https", "shop.test", 443), "https://SHOP.test:443/", true},
      {challenge("http", "127.0.0.1", 8080), "http://127.0.0.1:8080/a", true},
      // A frame or resource of another host, port or scheme.
      {challenge("https", "ads.test", 443), "https://shop.test/", false},
      {challenge("https", "shop.test", 8443), "https://shop.test/", false},
      {challenge("http", "shop.test", 80), "https://shop.test/", false},
      {challenge("https", "shop.test", 443), "", false},
      {challenge("https", "shop.test", 443), "about:blank", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(BrowseModel::isPageOrigin(c.challenge, c.page), c.asks);
  }
}

}  // namespace
}  // namespace kvn::test
