#include <atomic>
#include <optional>
#include <set>

#include "WebTestSupport.hpp"

#include "KVNCaptureKit/Engine/CapturePageAppearancePolicy.hpp"
#include "KVNCaptureKit/Engine/CapturePipeline.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KVNPlatform/Base/Logger.hpp"
#include "KVNPlatform/WebKit/WebKitView.hpp"
#include "Support/FreshProcess.hpp"
#include "Support/LogRecorder.hpp"
#include "Support/MemoryHungryPage.hpp"

namespace kvn::test {
namespace {

const char* const plainPage =
    "<!doctype html><html><head><title>Loopback page</title></head>"
    "<body style='margin:0;background:#fff'>"
    "<div id='red' style='position:absolute;left:0;top:0;width:200px;height:100px;"
    "background:rgb(255,0,0)'></div>"
    "<div style='position:absolute;left:200px;top:100px;width:200px;height:100px;"
    "background:rgb(0,0,255)'></div>"
    "<script>var pageSecret = 42; document.body.dataset.shared = 'yes';</script>"
    "</body></html>";

class CaptureHiddenWebViewTest : public ::testing::Test {
 protected:
  LoopbackServer server;
  void SetUp() override { server.route("/", LoopbackResponse{.body = plainPage}); }
};

TEST_F(CaptureHiddenWebViewTest, RunsScriptsInTheCaptureWorldOverThePagesDocument) {
  LoadedPage page(server, "/");
  ASSERT_TRUE(page.view);
  // The page's globals are not the capture world's; the document is shared.
  EXPECT_EQ(evaluate(*page.view, "typeof pageSecret"), JSON("undefined"));
  EXPECT_EQ(evaluate(*page.view, "document.body.dataset.shared"), JSON("yes"));
  // The capture world's globals last from one script to the next.
  evaluate(*page.view, "window.__kvnProbe = {n: 7}; 1");
  EXPECT_EQ(evaluate(*page.view, "window.__kvnProbe.n"), JSON(7));
  // Undefined is absent; structured values keep their kinds.
  EXPECT_EQ(evaluate(*page.view, "undefined"), std::nullopt);
  EXPECT_EQ(evaluate(*page.view, "({y: 3, maxY: 10.5, ok: true, list: [1, null]})"),
            JSON({{"y", 3}, {"maxY", 10.5}, {"ok", true}, {"list", {1, nullptr}}}));
  EXPECT_EQ(page.view->title(), "Loopback page");
  EXPECT_EQ(page.view->url(), server.url("/"));
}

TEST_F(CaptureHiddenWebViewTest, ReportsScriptErrorsAndOutOfRangeNumbers) {
  LoadedPage page(server, "/");
  struct Case {
    const char* script;
    bool webViewError;  // else the value policy's error
  };
  const Case cases[] = {
      {"throw new Error('boom')", true},
      {"(function(){ return -1; })()", false},
      {"NaN", false},
      {"({a: [1, 2, -0.5]})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    auto outcome = runUntilDone(CaptureWebViewCalls::evaluateJavaScript(c.script, *page.view, false),
                                engineWait);
    ASSERT_TRUE(outcome);
    ASSERT_TRUE(outcome->error);
    bool isWebViewError = false;
    try {
      std::rethrow_exception(outcome->error);
    } catch (const WebViewCallError&) {
      isWebViewError = true;
    } catch (...) {
    }
    EXPECT_EQ(isWebViewError, c.webViewError);
  }
}

TEST_F(CaptureHiddenWebViewTest, HiddenWindowIsTransparentUndecoratedAndStillSnapshots) {
  LoadedPage page(server, "/");
  auto* platform = page.host->platformView().get();
  ASSERT_TRUE(platform && platform->window());
  GtkWidget* window = GTK_WIDGET(platform->window());
  EXPECT_TRUE(gtk_widget_get_mapped(window));
  // The least opacity GTK still draws (an 8-bit alpha of 1), so that the page gets rendering
  // updates; see HiddenWebViewRenderingTests.
  EXPECT_LE(gtk_widget_get_opacity(window), 1.0 / 255);
  EXPECT_FALSE(gtk_window_get_decorated(platform->window()));
  EXPECT_FALSE(gtk_widget_has_focus(GTK_WIDGET(platform->webView())));
  EXPECT_FALSE(gtk_window_is_active(platform->window()));
  EXPECT_FALSE(gtk_widget_get_can_target(window));

  const auto image = snapshot(*page.view, {0, 0, 800, 600}, 800);
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width(), 800);
  ASSERT_EQ(image->height(), 600);
  EXPECT_TRUE(near(pixel(*image, 100, 50), {255, 0, 0}));
  EXPECT_TRUE(near(pixel(*image, 300, 150), {0, 0, 255}));
  EXPECT_TRUE(near(pixel(*image, 600, 400), {255, 255, 255}));
  // A rectangle of the viewport is cut from it.
  const auto part = snapshot(*page.view, {200, 100, 200, 100}, 200);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->width(), 200);
  EXPECT_TRUE(near(pixel(*part, 10, 10), {0, 0, 255}));
  EXPECT_TRUE(near(pixel(*part, 190, 90), {0, 0, 255}));
}

TEST_F(CaptureHiddenWebViewTest, TeardownClosesTheWindowAndLaterCallsFail) {
  const int before = WebKitView::liveHiddenWindowCount();
  LoadedPage page(server, "/");
  EXPECT_EQ(WebKitView::liveHiddenWindowCount(), before + 1);
  page.host->teardown();
  EXPECT_EQ(WebKitView::liveHiddenWindowCount(), before);
  EXPECT_FALSE(page.host->platformView());
  // The steps may still hold the web view: its calls complete, with an error.
  auto outcome = runUntilDone(CaptureWebViewCalls::evaluateJavaScript("1", *page.view, false), engineWait);
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->error);
  auto shot = runUntilDone(CaptureWebViewCalls::takeSnapshot(*page.view, {0, 0, 10, 10}, 10), engineWait);
  ASSERT_TRUE(shot);
  EXPECT_TRUE(shot->error);
  // A second teardown, and one without a view, change nothing.
  page.host->teardown();
  CaptureHiddenWebView idle;
  idle.teardown();
}

// A capture that ends on a failed load tears its web view down while the waiting step resumes,
// which is inside WebKit's own emission of the failure: the view must outlive that emission.
// The child runs with GLib's criticals fatal, so a view freed too early ends it. The load is
// given a temporary scope: the waiting step keeps its own copy, since it starts after the
// expression that made it.
TEST(CaptureHiddenWebViewLifetime, TeardownFromInsideAFailedLoadLeavesNothingDangling) {
  const auto result = FreshProcess::run(
      "CaptureHiddenWebViewLifetimeChild.TeardownFromInsideAFailedLoad",
      {{"G_DEBUG", "fatal-criticals"}});
  EXPECT_TRUE(result.passed) << result.output;
}

TEST(CaptureHiddenWebViewLifetimeChild, TeardownFromInsideAFailedLoad) {
  if (!FreshProcess::isChild()) GTEST_SKIP() << "runs in a fresh process";
  LoopbackServer server;
  server.route("/missing", LoopbackResponse{.status = 404, .body = "<p>gone</p>"});
  server.route("/broken", LoopbackResponse{.status = 500, .body = "<p>broken</p>"});
  for (const char* path : {"/missing", "/broken"}) {
    SCOPED_TRACE(path);
    auto host = std::make_shared<CaptureHiddenWebView>();
    host->makeWebView(400, 300, CapturePageAppearance::system, 1, {});
    const std::string url = server.url(path);
    std::optional<Outcome<void>> outcome;
    auto waiting = host->loadAndWait(url, CaptureNavigationScope(url), pageLimitSeconds);
    auto cancellation = std::move(waiting).start([&](Outcome<void> result) {
      outcome = std::move(result);
      host->teardown();
      host.reset();
    });
    const auto deadline = std::chrono::steady_clock::now() + engineWait;
    while (!outcome && std::chrono::steady_clock::now() < deadline) {
      g_main_context_iteration(nullptr, TRUE);
    }
    ASSERT_TRUE(outcome);
    ASSERT_TRUE(outcome->error);
    EXPECT_THROW(
        try { std::rethrow_exception(outcome->error); } catch (const CaptureInternalError& error) {
          EXPECT_EQ(error.caseValue(), CaptureInternalError::Case::httpError);
          throw;
        },
        CaptureInternalError);
    runFor(std::chrono::milliseconds(300));
  }
}

// A prepared view is taken by the next makeWebView once its empty page has loaded, and used for
// that capture only; one that is not ready by then is closed and a new view made instead; one
// whose content process ends while it waits is closed at once.
TEST_F(CaptureHiddenWebViewTest, PreparedViewIsTakenOnceReadyAndUsedOnce) {
  struct Case {
    const char* name;
    bool waitUntilReady;
    bool contentProcessEnds;
    bool taken;
  };
  const Case cases[] = {
      {"ready", true, false, true},
      {"not ready yet", false, false, false},
      {"content process ended", true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = WebKitView::liveHiddenWindowCount();
    CaptureHiddenWebView host;
    host.setRenderScale(1);
    host.prepareWebView(400, 300, 1);
    EXPECT_EQ(WebKitView::liveHiddenWindowCount(), before + 1);
    // A second preparation keeps the view already prepared.
    const std::shared_ptr<WebKitView> prepared = host.preparedPlatformView();
    host.prepareWebView(400, 300, 1);
    EXPECT_EQ(host.preparedPlatformView(), prepared);
    if (c.waitUntilReady) ASSERT_TRUE(waitUntil([&] { return host.hasPreparedWebView(); }, engineWait));
    if (c.contentProcessEnds) {
      webkit_web_view_terminate_web_process(prepared->webView());
      ASSERT_TRUE(waitUntil([&] { return !host.preparedPlatformView(); }, engineWait));
      EXPECT_TRUE(prepared->isClosed());
      EXPECT_EQ(WebKitView::liveHiddenWindowCount(), before);
    }

    auto view = host.makeWebView(800, 600, CapturePageAppearance::system, 1, {});
    EXPECT_EQ(host.platformView() == prepared, c.taken);
    EXPECT_EQ(prepared->isClosed(), !c.taken);
    EXPECT_FALSE(host.preparedPlatformView());
    EXPECT_FALSE(host.hasPreparedWebView());
    EXPECT_EQ(WebKitView::liveHiddenWindowCount(), before + 1);
    ASSERT_EQ(load(host, server.url("/")), LoadResult::finished);
    const auto image = snapshot(*view, {0, 0, 800, 600}, 800);
    ASSERT_TRUE(image);
    EXPECT_TRUE(near(pixel(*image, 100, 50), {255, 0, 0}));
    EXPECT_TRUE(near(pixel(*image, 300, 150), {0, 0, 255}));

    // The view goes with its capture; the next one is another view.
    host.teardown();
    EXPECT_TRUE(prepared->isClosed());
    EXPECT_EQ(WebKitView::liveHiddenWindowCount(), before);
    host.makeWebView(800, 600, CapturePageAppearance::system, 1, {});
    EXPECT_NE(host.platformView(), prepared);
  }
}

// A prepared view that is never used is closed with its host, ready or not, and with a pipeline
// that prepared it. The child runs with GLib's criticals fatal.
TEST(CaptureHiddenWebViewLifetime, UnusedPreparedViewsCloseCleanly) {
  const auto result = FreshProcess::run("CaptureHiddenWebViewLifetimeChild.UnusedPreparedViews",
                                        {{"G_DEBUG", "fatal-criticals"}});
  EXPECT_TRUE(result.passed) << result.output;
}

TEST(CaptureHiddenWebViewLifetimeChild, UnusedPreparedViews) {
  if (!FreshProcess::isChild()) GTEST_SKIP() << "runs in a fresh process";
  const int before = WebKitView::liveHiddenWindowCount();
  for (const bool ready : {false, true}) {
    SCOPED_TRACE(ready ? "ready" : "not ready");
    {
      auto host = std::make_shared<CaptureHiddenWebView>();
      host->prepareWebView(400, 300, 1);
      if (ready) ASSERT_TRUE(waitUntil([&] { return host->hasPreparedWebView(); }, engineWait));
    }
    EXPECT_EQ(WebKitView::liveHiddenWindowCount(), before);
    {
      CapturePipeline pipeline(nullptr, CapturePageAppearance::light);
      pipeline.prepareHiddenWebView(ResponsiveWidth::sp, CaptureSettings{});
      if (ready) {
        ASSERT_TRUE(waitUntil([&] { return pipeline.hasPreparedHiddenWebView(); }, engineWait));
      }
    }
    EXPECT_EQ(WebKitView::liveHiddenWindowCount(), before);
    runFor(std::chrono::milliseconds(300));
  }
}

TEST_F(CaptureHiddenWebViewTest, LoadOutcomes) {
  server.route("/missing", LoopbackResponse{.status = 404, .body = "<p>gone</p>"});
  server.route("/broken", LoopbackResponse{.status = 500, .body = "<p>broken</p>"});
  server.route("/silent", LoopbackResponse{.neverAnswer = true});
  server.route("/slow", LoopbackResponse{.body = plainPage, .delay = std::chrono::milliseconds(300)});
  server.route("/binary", LoopbackResponse{.contentType = "application/octet-stream", .body = "\x01\x02"});
  server.route("/attachment",
               LoopbackResponse{.body = "<p>x</p>",
                                .headers = {{"Content-Disposition", "attachment; filename=x.html"}}});
  LoopbackServer other;
  other.route("/", LoopbackResponse{.body = plainPage});
  server.route("/away", LoopbackResponse{.status = 302, .body = "",
                                         .headers = {{"Location", other.url("/")}}});
  server.route("/here", LoopbackResponse{.status = 302, .body = "", .headers = {{"Location", "/"}}});

  // A port that nobody listens on: a server that was stopped.
  std::string refused;
  {
    LoopbackServer gone;
    refused = gone.url("/");
  }
  struct Case {
    std::string url;
    double timeout;
    LoadResult expected;
  };
  const Case cases[] = {
      {server.url("/"), pageLimitSeconds, LoadResult::finished},
      {server.url("/slow"), pageLimitSeconds, LoadResult::finished},
      {server.url("/here"), pageLimitSeconds, LoadResult::finished},
      {server.url("/missing"), pageLimitSeconds, LoadResult::httpError},
      {server.url("/broken"), pageLimitSeconds, LoadResult::httpError},
      {server.url("/silent"), 1, LoadResult::timeout},
      {refused, pageLimitSeconds, LoadResult::renderError},
      // A body WebKit cannot show would become a download: refused instead. One it can show
      // is shown even when the server calls it an attachment; nothing is downloaded.
      {server.url("/binary"), pageLimitSeconds, LoadResult::renderError},
      {server.url("/attachment"), pageLimitSeconds, LoadResult::finished},
      // The scope of 127.0.0.1 on this port does not cover another port.
      {server.url("/away"), pageLimitSeconds, LoadResult::renderError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    CaptureHiddenWebView host;
    host.setRenderScale(1);
    host.makeWebView(400, 300, CapturePageAppearance::system, 1, {});
    const auto result = load(host, c.url, c.timeout);
    EXPECT_EQ(name(result), std::string(name(c.expected)));
    EXPECT_EQ(host.httpErrorDetected(), c.expected == LoadResult::httpError);
    EXPECT_FALSE(host.isWaitingForNavigation());
  }
  EXPECT_EQ(other.requestCount("/"), 0u);
}

TEST_F(CaptureHiddenWebViewTest, PagesCannotOpenWindowsDialogsOrDownloads) {
  server.route("/file.bin", LoopbackResponse{.contentType = "application/octet-stream",
                                             .body = std::string(1000, 'x')});
  server.route("/popup", LoopbackResponse{.body = "<p>popup</p>"});
  server.route("/busy", LoopbackResponse{.body = R"(<!doctype html><body><script>
      alert('hello');
      var confirmed = confirm('sure?');
      var answer = prompt('name?', 'default');
      document.body.dataset.result = JSON.stringify([confirmed, answer]);
      window.open('/popup', '_blank');
      var a = document.createElement('a'); a.href = '/popup'; a.target = '_blank';
      document.body.appendChild(a); a.click();
      var d = document.createElement('a'); d.href = '/file.bin'; d.download = 'file.bin';
      document.body.appendChild(d); d.click();
      </script></body>)"});
  WebKitNetworkSession* session = webkit_network_session_new_ephemeral();
  std::atomic<int> downloads{0};
  const auto handler = g_signal_connect(session, "download-started",
                                        G_CALLBACK(+[](WebKitNetworkSession*, WebKitDownload*, gpointer count) {
                                          ++*static_cast<std::atomic<int>*>(count);
                                        }),
                                        &downloads);
  {
    GList* before = gtk_window_list_toplevels();
    const auto windowsBefore = g_list_length(before);
    g_list_free(before);
    CaptureHiddenWebView host(session);
    host.setRenderScale(1);
    auto view = host.makeWebView(400, 300, CapturePageAppearance::system, 1, {});
    ASSERT_EQ(load(host, server.url("/busy")), LoadResult::finished);
    runFor(std::chrono::milliseconds(700));
    // The dialogs answered themselves: confirm cancelled, prompt without text.
    EXPECT_EQ(evaluate(*view, "document.body.dataset.result"), JSON("[false,null]"));
    GList* after = gtk_window_list_toplevels();
    EXPECT_EQ(g_list_length(after), windowsBefore + 1);  // only the hidden view's own window
    g_list_free(after);
    EXPECT_EQ(server.requestCount("/popup"), 0u);
    // A download the page starts is cancelled as it starts; the page stays where it was.
    EXPECT_EQ(view->url(), server.url("/busy"));
  }
  g_signal_handler_disconnect(session, handler);
  g_object_unref(session);
  EXPECT_LE(downloads.load(), 1);
}

TEST_F(CaptureHiddenWebViewTest, AnswersAuthenticationFromTheCredentialLookupOnly) {
  int challenges = 0;
  server.route("/private", LoopbackResponder([&](const LoopbackRequest& request) {
                 // "kvn:secret" in Base64.
                 if (request.header("authorization") == "Basic a3ZuOnNlY3JldA==") {
                   return LoopbackResponse{.body = "<title>inside</title>"};
                 }
                 ++challenges;
                 return LoopbackResponse{.status = 401,
                                         .body = "<p>login</p>",
                                         .headers = {{"WWW-Authenticate", "Basic realm=\"Lab\""}}};
               }));
  struct Case {
    std::optional<WebKitCredential> stored;
    LoadResult expected;
    int lookups;
  };
  const Case cases[] = {
      {WebKitCredential{"kvn", "secret"}, LoadResult::finished, 1},
      // No stored credential: the server's 401 is loaded, no prompt.
      {std::nullopt, LoadResult::httpError, 1},
      // A wrong credential is used once; the retry is not answered from the cache again.
      {WebKitCredential{"kvn", "wrong"}, LoadResult::httpError, 1},
  };
  for (const auto& c : cases) {
    CaptureHiddenWebView host;
    host.setRenderScale(1);
    int lookups = 0;
    std::optional<WebKitAuthenticationChallenge> seen;
    host.credentialLookup = [&](const WebKitAuthenticationChallenge& challenge) {
      ++lookups;
      seen = challenge;
      return c.stored;
    };
    host.makeWebView(400, 300, CapturePageAppearance::system, 1, {});
    const auto result = load(host, server.url("/private"));
    EXPECT_EQ(name(result), std::string(name(c.expected)));
    EXPECT_EQ(lookups, c.lookups);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->method, "basic");
    EXPECT_EQ(seen->host, "127.0.0.1");
    EXPECT_EQ(seen->port, server.port());
    EXPECT_EQ(seen->realm, std::optional<std::string>("Lab"));
    EXPECT_EQ(seen->protocolName, "http");
    EXPECT_EQ(seen->previousFailureCount, 0);
  }
  EXPECT_GE(challenges, 3);
}

TEST_F(CaptureHiddenWebViewTest, EndedContentProcessFailsTheLoadAndTellsTheOwner) {
  server.route("/silent", LoopbackResponse{.neverAnswer = true});
  CaptureHiddenWebView host;
  host.setRenderScale(1);
  bool ended = false;
  host.makeWebView(400, 300, CapturePageAppearance::system, 1, [&] { ended = true; });
  ASSERT_EQ(load(host, server.url("/")), LoadResult::finished);
  std::optional<Outcome<void>> outcome;
  auto cancellation = host.loadAndWait(server.url("/silent"), CaptureNavigationScope(server.url("/")), 20)
                          .start([&](Outcome<void> o) { outcome = std::move(o); });
  runFor(std::chrono::milliseconds(300));
  webkit_web_view_terminate_web_process(host.platformView()->webView());
  const auto deadline = std::chrono::steady_clock::now() + engineWait;
  while ((!outcome || !ended) && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, FALSE);
  }
  ASSERT_TRUE(outcome);
  ASSERT_TRUE(outcome->error);
  EXPECT_THROW(
      {
        try {
          std::rethrow_exception(outcome->error);
        } catch (const CaptureInternalError& e) {
          EXPECT_EQ(e.caseValue(), CaptureInternalError::Case::renderError);
          throw;
        }
      },
      CaptureInternalError);
  EXPECT_TRUE(ended);
}

// The hidden view's page runs under the web processes' memory limit: one that allocates without
// end is stopped there, and the view's owner is told, as for any other end of the process; the
// capture log says it was the memory limit, which the failed attempt's "render-error" cannot. WebKit
// stops a page that yields now and then itself, unless the memory watcher, which looks from
// outside the process, is first; only the watcher can stop one that never yields.
TEST_F(CaptureHiddenWebViewTest, APageThatAllocatesWithoutEndIsStoppedAtTheLimit) {
  const ScopedWebMemoryLimit limit(smallWebMemoryLimit);
  server.route("/hungry", LoopbackResponse{.body = memoryHungryPage()});
  struct Case {
    const char* name;
    const char* script;
    std::set<WebKitWebProcessTerminationReason> reasons;
  };
  const Case cases[] = {
      {"a page that yields", "grow()",
       {WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT, WEBKIT_WEB_PROCESS_TERMINATED_BY_API}},
      {"a page that never yields", "hog(768)", {WEBKIT_WEB_PROCESS_TERMINATED_BY_API}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::LogRecorder log;
    CaptureHiddenWebView host;
    host.setRenderScale(1);
    bool ended = false;
    host.makeWebView(400, 300, CapturePageAppearance::system, 1, [&] { ended = true; });
    ASSERT_EQ(load(host, server.url("/hungry")), LoadResult::finished);
    std::optional<WebKitWebProcessTerminationReason> reason;
    const auto recordReason = +[](WebKitWebView*, WebKitWebProcessTerminationReason value,
                                  gpointer data) {
      *static_cast<std::optional<WebKitWebProcessTerminationReason>*>(data) = value;
    };
    WebKitWebView* webView = host.platformView()->webView();
    const gulong handler =
        g_signal_connect(webView, "web-process-terminated", G_CALLBACK(recordReason), &reason);
    host.platformView()->evaluateJavaScript(c.script, "", [](Outcome<WebKitScriptResult>) {});
    ASSERT_TRUE(waitUntil([&] { return ended; }, engineWait));
    ASSERT_TRUE(reason.has_value());
    EXPECT_TRUE(c.reasons.contains(*reason)) << *reason;
    EXPECT_TRUE(log.contains(KVNLocalization::text(
        "ページが使えるメモリの上限を超えたため、取り込みを止めました（render-error）: %@",
        {LogPrivacy::url(server.url("/hungry"))})));
    g_signal_handler_disconnect(webView, handler);
  }
}

// A page that is stopped at the memory limit while it still loads ends the load with an error
// that names the memory limit; a capture that ends on it still fails as "render-error", the only
// reason the stored records know.
TEST_F(CaptureHiddenWebViewTest, APageStoppedAtTheLimitWhileItLoadsEndsTheLoadNamingTheLimit) {
  const ScopedWebMemoryLimit limit(smallWebMemoryLimit);
  // The image is never answered, so the load is still waited for when the page has taken its
  // memory.
  server.route("/never", LoopbackResponse{.neverAnswer = true});
  server.route("/hog", LoopbackResponse{.body = "<!doctype html><body><script>" +
                                                memoryHungryScript() +
                                                "setTimeout(() => hog(768), 0);</script>"
                                                "<img src='/never'></body>"});
  CaptureHiddenWebView host;
  host.setRenderScale(1);
  host.makeWebView(400, 300, CapturePageAppearance::system, 1, {});
  const LoadResult result = load(host, server.url("/hog"));
  EXPECT_EQ(result, LoadResult::memoryLimit) << name(result);
  EXPECT_EQ(CaptureInternalError(CaptureInternalError::Case::memoryLimit).failureReason(),
            FailureReason::renderError);
}

TEST_F(CaptureHiddenWebViewTest, PageAppearanceReachesPrefersColorScheme) {
  const auto darkQuery = "matchMedia('(prefers-color-scheme: dark)').matches";
  struct Case {
    CapturePageAppearance appearance;
    bool dark;
  };
  const Case cases[] = {{CapturePageAppearance::dark, true},
                        {CapturePageAppearance::light, false},
                        {CapturePageAppearance::dark, true}};
  for (const auto& c : cases) {
    LoadedPage page(server, "/", 400, 300, 1, c.appearance);
    EXPECT_EQ(evaluate(*page.view, darkQuery), JSON(c.dark)) << c.appearance.rawValue();
    page.host->teardown();
  }
  // After the capture the desktop's own setting is back (light under Xvfb).
  LoadedPage after(server, "/", 400, 300, 1, CapturePageAppearance::system);
  EXPECT_EQ(evaluate(*after.view, darkQuery), JSON(false));
  // The switch reaches a page that is already loaded.
  CapturePageAppearancePolicy::apply(CapturePageAppearance::dark);
  runFor(std::chrono::milliseconds(100));
  EXPECT_EQ(evaluate(*after.view, darkQuery), JSON(true));
  CapturePageAppearancePolicy::apply(CapturePageAppearance::system);
  runFor(std::chrono::milliseconds(100));
  EXPECT_EQ(evaluate(*after.view, darkQuery), JSON(false));
}

}  // namespace
}  // namespace kvn::test
