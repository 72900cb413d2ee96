#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include "KavennaApp/Browse/BrowseJavaScriptEvaluator.hpp"
#include "KavennaApp/Browse/BrowseJavaScriptTimeoutError.hpp"
#include "KavennaApp/Browse/BrowseModel.hpp"
#include "KavennaApp/Browse/BrowseScrollBridgeBoundary.hpp"
#include "KavennaApp/Browse/BrowseScrollSync.hpp"
#include "KavennaApp/Browse/BrowseScrollToBottomRun.hpp"
#include "KVNPlatform/WebKit/WebKitContentFilter.hpp"
#include "Support/BrowseModelFixture.hpp"
#include "Support/GtkInit.hpp"
#include "Support/LoopbackServer.hpp"
#include "Support/MainLoop.hpp"
#include "Support/RealPointer.hpp"
#include "Support/TestEgress.hpp"

namespace kvn::test {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// How long a test waits for an evaluation before it counts as hung: the evaluator's limit and a
// margin for a loaded machine.
constexpr auto evaluationLimit = BrowseJavaScriptEvaluator::timeout + std::chrono::seconds(30);

const std::string scrollWorld(BrowseScrollBridgeBoundary::contentWorld);

unsigned toplevelCount() { return g_list_model_get_n_items(gtk_window_get_toplevels()); }

// The outcome of one evaluation and how long it took.
struct Evaluation {
  std::optional<Outcome<WebKitScriptResult>> outcome;
  std::chrono::milliseconds took{};

  bool timedOut() const { return failedWith<BrowseJavaScriptTimeoutError>(); }
  bool cancelled() const { return failedWith<CancellationError>(); }
  template <typename E>
  bool failedWith() const {
    if (!outcome || !outcome->error) return false;
    try {
      std::rethrow_exception(outcome->error);
    } catch (const E&) {
      return true;
    } catch (...) {
      return false;
    }
  }
  WebKitScriptResult value() const {
    if (!outcome) {
      ADD_FAILURE() << "the evaluation never ended";
      return std::nullopt;
    }
    try {
      return Outcome<WebKitScriptResult>(*outcome).take();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "the evaluation failed: " << e.what();
      return std::nullopt;
    }
  }
};

Evaluation evaluate(WebKitBrowsePane& pane, const std::string& script,
                    const std::string& world = scrollWorld) {
  const auto start = Clock::now();
  Evaluation evaluation;
  // Waits past the evaluator's own limit, so that a hang of the evaluator fails the test.
  evaluation.outcome = runUntilDone(BrowseJavaScriptEvaluator::evaluate(script, pane.view(), world),
                                    evaluationLimit);
  evaluation.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  return evaluation;
}

class BrowseModelWebTest : public BrowseModelFixture {};

TEST_F(BrowseModelWebTest, NothingLoadsBeforeTheNetworkGuardIsInstalled) {
  BrowseModel& model = makeModel();
  model.webPC().load(server_.url("/page"));
  // The model passes the PC pane's address to the other panes on a later turn; the engine asks
  // about each navigation once the pane's web process runs, and the model, without its guard,
  // refuses them all. A load asked for before those answers came could meet one of them.
  drainMainContext();
  const auto panes = model.activeIndexedPanes();
  const bool heldBack = waitUntil(
      [&] {
        return std::none_of(panes.begin(), panes.end(),
                            [](const auto& shown) { return shown.pane->isLoading(); });
      },
      pageWait);
  ASSERT_TRUE(heldBack) << "the loads before the guard did not end:"
                        << describePanes(panes, "/page");
  EXPECT_EQ(server_.requestCount("/page"), 0u);
  for (const auto& shown : panes) {
    EXPECT_FALSE(shown.pane->hasCurrentHistoryItem()) << "pane " << shown.index;
  }

  installGuard();
  loadShownPanes("/page");
  EXPECT_EQ(server_.requestCount("/page"), 3u);
  EXPECT_EQ(model.paneStatus(model.webSP()), BrowsePaneStatus::ready);
  EXPECT_TRUE(waitUntil([&] { return model.state().currentURL == server_.url("/page"); }));
  EXPECT_EQ(model.state().urlText, server_.url("/page"));
  EXPECT_EQ(model.captureTargetURL(), server_.url("/page"));
  // Loading ends with a short settling phase, during which nothing is captured.
  EXPECT_TRUE(waitUntil([&] { return !model.state().isLoading; }));
  EXPECT_TRUE(waitUntil([&] { return !model.state().isSettlingAfterLoad; }));
  EXPECT_TRUE(model.canCapture());
}

TEST_F(BrowseModelWebTest, PublishedStateMirrorsThePCPane) {
  BrowseModel& model = makeModel(AppSettings::CaptureWidthMode::pcSp);
  // Shared with the handler, which the model still calls when the fixture tears it down.
  const auto announcedList = std::make_shared<std::vector<BrowseModel::Property>>();
  const auto& announced = *announcedList;
  model.signalPropertyChanged().connect(
      [announcedList](BrowseModel::Property p) { announcedList->push_back(p); });
  installGuard();
  const std::string page = server_.url("/page");
  const std::string longPageURL = server_.url("/long");

  // A follower's page becomes the current URL only while the PC pane has reported none, and
  // never the URL field's text.
  model.webSP().load(longPageURL);
  ASSERT_TRUE(waitUntil([&] { return model.state().currentURL == longPageURL; }, pageWait));
  EXPECT_EQ(model.state().urlText, "");

  model.webPC().load(page);
  ASSERT_TRUE(waitUntil(
      [&] { return model.state().currentURL == page && !model.state().isLoading; }, pageWait));
  EXPECT_EQ(model.state().urlText, page);
  EXPECT_FALSE(model.state().canGoBack);
  model.webPC().load(longPageURL);
  ASSERT_TRUE(waitUntil([&] { return model.state().canGoBack && !model.state().isLoading; },
                        pageWait));
  EXPECT_EQ(model.state().urlText, longPageURL);
  EXPECT_FALSE(model.state().canGoForward);
  model.webPC().goBack();
  ASSERT_TRUE(waitUntil([&] { return model.state().canGoForward && !model.state().isLoading; },
                        pageWait));
  EXPECT_EQ(model.state().currentURL, page);
  EXPECT_FALSE(model.state().canGoBack);
  using Property = BrowseModel::Property;
  for (const auto property : {Property::isLoading, Property::canGoBack, Property::canGoForward,
                              Property::currentURL, Property::urlText}) {
    EXPECT_NE(std::find(announced.begin(), announced.end(), property), announced.end())
        << static_cast<int>(property);
  }
}

TEST_F(BrowseModelWebTest, EvaluatorConvertsValuesAndPassesOnScriptErrors) {
  BrowseModel& model = makeModel(AppSettings::CaptureWidthMode::pc);
  installGuard();
  loadShownPanes("/page");
  struct Case {
    const char* script;
    std::optional<json> expected;
  };
  const Case cases[] = {
      {"return 1 + 1;", json(2)},
      {"return 0.25;", json(0.25)},
      {"return {y: 5, list: [1, 'x', true, null], nested: {a: -0.5}};",
       json::parse(R"({"y": 5, "list": [1, "x", true, null], "nested": {"a": -0.5}})")},
      {"return Promise.resolve('later');", json("later")},
      {"await new Promise(r => setTimeout(r, 50)); return document.title;", json("page")},
      {"window.scrollTo(0, 0);", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(evaluate(model.webPC(), c.script).value(), c.expected);
  }
  const Evaluation thrown = evaluate(model.webPC(), "throw new Error('boom');");
  // The page's error, not the evaluator's time limit.
  EXPECT_TRUE(thrown.failedWith<WebKitCallError>());
  // The bridge's world is apart from the page's: page globals are not seen there.
  ASSERT_EQ(evaluate(model.webPC(), "window.pageGlobal = 7; return 1;", "").value(), json(1));
  EXPECT_EQ(evaluate(model.webPC(), "return typeof window.pageGlobal;").value(), json("undefined"));
}

TEST_F(BrowseModelWebTest, EvaluatorGivesUpAfterItsLimitOnPagesThatNeverAnswer) {
  BrowseModel& model = makeModel(AppSettings::CaptureWidthMode::pcSp);
  installGuard();
  loadShownPanes("/page");
  struct Case {
    const char* name;
    WebKitBrowsePane* pane;
    const char* script;
  };
  // The endless loop blocks its page for good, so it runs last.
  const Case cases[] = {
      // Kept reachable from the page: the engine ends the call early with an error of its own
      // once garbage collection takes a promise that nothing refers to.
      {"a promise that never settles", &model.webPC(),
       "return window.kvnNeverSettles = new Promise(() => {});"},
      {"a script that never ends", &model.webSP(), "while (true) {}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Evaluation evaluation = evaluate(*c.pane, c.script);
    EXPECT_TRUE(evaluation.timedOut());
    EXPECT_GE(evaluation.took, BrowseJavaScriptEvaluator::timeout - std::chrono::milliseconds(50));
  }
  // The endless loop would keep its web process busy until the model goes.
  webkit_web_view_terminate_web_process(model.webSP().webView());
}

TEST_F(BrowseModelWebTest, EvaluatorEndsAtOnceWhenCancelled) {
  BrowseModel& model = makeModel(AppSettings::CaptureWidthMode::pc);
  installGuard();
  loadShownPanes("/page");
  WebKitView& view = model.webPC().view();

  // Cancelled while the page keeps it waiting for ever: only the cancellation ends it.
  std::optional<Outcome<WebKitScriptResult>> outcome;
  auto cancellation = BrowseJavaScriptEvaluator::evaluate("return new Promise(() => {});", view,
                                                          scrollWorld)
                          .start([&](Outcome<WebKitScriptResult> o) { outcome = std::move(o); });
  runFor(std::chrono::milliseconds(100));
  EXPECT_FALSE(outcome.has_value());
  cancellation->cancel();
  ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, pageWait));
  EXPECT_TRUE(Evaluation{outcome}.cancelled());

  // Cancelled before it starts: the script never runs.
  outcome.reset();
  auto cancelled = CancellationState::make();
  cancelled->cancel();
  auto never = BrowseJavaScriptEvaluator::evaluate("window.kvnRan = true; return 1;", view,
                                                   scrollWorld);
  std::move(never).start([&](Outcome<WebKitScriptResult> o) { outcome = std::move(o); }, cancelled);
  ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, pageWait));
  EXPECT_TRUE(Evaluation{outcome}.cancelled());
  EXPECT_EQ(evaluate(model.webPC(), "return typeof window.kvnRan;").value(), json("undefined"));
}

TEST_F(BrowseModelWebTest, ScrollBridgeReportsEachPanesPosition) {
  BrowseModel& model = makeModel();
  // The bridge is looked at alone: synchronisation would make the other panes scroll too.
  model.setScrollSyncEnabled(false);
  std::vector<std::pair<std::size_t, BrowseScrollMetrics>> reports;
  model.signalScrollReported().connect([&](std::size_t index, const BrowseScrollMetrics& metrics) {
    reports.emplace_back(index, metrics);
  });
  showPanes();
  installGuard();
  loadShownPanes("/long");
  // Every pane reports once on its own after loading, with the range it can scroll.
  ASSERT_TRUE(waitUntil(
      [&] { return model.lastMax(0) > 0 && model.lastMax(1) > 0 && model.lastMax(2) > 0; },
      pageWait));
  for (std::size_t index = 0; index < 3; ++index) {
    SCOPED_TRACE(index);
    // The page is 6,000 points long and each view 500 high.
    EXPECT_NEAR(model.lastMax(index), 5500, 1);
  }

  // The page's own scripts cannot reach the model's handlers, so they cannot fake a report.
  EXPECT_EQ(evaluate(model.webPC(),
                     "const h = window.webkit && window.webkit.messageHandlers;"
                     "return [typeof (h && h.kvnScroll), typeof (h && h.kvnAdjustment)];",
                     "")
                .value(),
            json::parse(R"(["undefined", "undefined"])"));
  EXPECT_EQ(
      evaluate(model.webPC(), "return typeof window.webkit.messageHandlers.kvnScroll;").value(),
      json("object"));

  reports.clear();
  ASSERT_TRUE(evaluate(model.webPC(), "window.scrollTo(0, 2750); return 1;").outcome);
  ASSERT_TRUE(waitUntil([&] {
    return std::any_of(reports.begin(), reports.end(),
                       [](const auto& r) { return r.first == 0 && r.second.offset == 2750; });
  }));
  for (const auto& [index, metrics] : reports) {
    EXPECT_EQ(index, 0u) << "only the scrolled pane reports";
    if (metrics.offset == 2750) EXPECT_NEAR(metrics.fraction, 0.5, 0.001);
  }

  // A burst of scrolls within one frame gives at most one report per frame, the last position
  // (the scroll event the engine itself sends after the burst may fall into the next frame).
  reports.clear();
  ASSERT_TRUE(evaluate(model.webSP(),
                       "for (let y = 100; y <= 1000; y += 100) {"
                       "  window.scrollTo(0, y); window.dispatchEvent(new Event('scroll'));"
                       "} return 1;")
                  .outcome);
  const auto smartphoneReports = [&] {
    std::vector<double> offsets;
    for (const auto& [index, metrics] : reports) {
      if (index == 2) offsets.push_back(metrics.offset);
    }
    return offsets;
  };
  ASSERT_TRUE(waitUntil([&] { return !smartphoneReports().empty(); }));
  runFor(std::chrono::milliseconds(300));
  const std::vector<double> offsets = smartphoneReports();
  EXPECT_LE(offsets.size(), 2u);
  for (const double offset : offsets) EXPECT_EQ(offset, 1000);
}

// A long page whose length depends on the pane's width (6,000, 9,000 and 12,000 points at the
// fixture's 640, 480 and 390 point wide panes), so that each pane has a range of its own.
std::string widthDependentLongPage() {
  return "<!doctype html><html><head><meta name=viewport content='width=device-width'><style>"
         "div{height:6000px}@media (max-width:500px){div{height:9000px}}"
         "@media (max-width:420px){div{height:12000px}}</style></head>"
         "<body style='margin:0'><div>long</div></body></html>";
}

// A page that grows by 200 points every 40 ms, as an endless feed does.
std::string growingPage() {
  return "<!doctype html><html><head><meta name=viewport content='width=device-width'></head>"
         "<body style='margin:0'><div id=c style='height:3000px'></div><script>"
         "setInterval(function(){var c=document.getElementById('c');"
         "c.style.height=(c.offsetHeight+200)+'px';},40);</script></body></html>";
}

TEST_F(BrowseModelWebTest, ShownPanesFollowAScrollByFractionWithoutEchoes) {
  // The model's clock stands still unless the test moves it.
  Clock::time_point clock = Clock::now();
  now_ = [&clock] { return clock; };
  server_.route("/responsive", LoopbackResponse{.body = widthDependentLongPage()});
  BrowseModel& model = makeModel();
  std::array<double, 3> latest{-1, -1, -1};
  model.signalScrollReported().connect(
      [&](std::size_t index, const BrowseScrollMetrics& metrics) { latest[index] = metrics.offset; });
  showPanes();
  installGuard();
  loadShownPanes("/responsive");
  const std::array<double, 3> maxima{5500, 8500, 11500};
  ASSERT_TRUE(waitUntil(
      [&] {
        for (std::size_t index = 0; index < 3; ++index) {
          if (model.lastMax(index) != maxima[index]) return false;
        }
        return true;
      },
      pageWait));

  // The panes' own reports after loading (on load and once more shortly after) are followed
  // too and open echo windows; let them pass before the test scrolls.
  runFor(std::chrono::milliseconds(700));
  clock += std::chrono::seconds(1);

  // PC halfway down: the tablet and smartphone panes go halfway down their own ranges.
  ASSERT_TRUE(evaluate(model.webPC(), "window.scrollTo(0, 2750); return 1;").outcome);
  ASSERT_TRUE(waitUntil([&] { return latest[1] == 4250 && latest[2] == 5750; }, pageWait))
      << latest[0] << " " << latest[1] << " " << latest[2];

  // Within the echo window the followers' reports, and even a scroll of a follower, move no
  // other pane.
  ASSERT_TRUE(evaluate(model.webTablet(), "window.scrollTo(0, 8500); return 1;").outcome);
  ASSERT_TRUE(waitUntil([&] { return latest[1] == 8500; }));
  runFor(std::chrono::milliseconds(300));
  EXPECT_EQ(latest[0], 2750);
  EXPECT_EQ(latest[2], 5750);

  // Once the window has passed, the tablet pane leads in turn.
  clock += BrowseScrollSync::echoSuppression + std::chrono::milliseconds(1);
  ASSERT_TRUE(evaluate(model.webTablet(), "window.scrollTo(0, 2125); return 1;").outcome);
  ASSERT_TRUE(waitUntil([&] { return latest[0] == 1375 && latest[2] == 2875; }, pageWait));

  // With the switch off the panes go their own ways, still recording their ranges.
  model.setScrollSyncEnabled(false);
  clock += std::chrono::seconds(1);
  ASSERT_TRUE(evaluate(model.webPC(), "window.scrollTo(0, 5500); return 1;").outcome);
  ASSERT_TRUE(waitUntil([&] { return latest[0] == 5500; }));
  runFor(std::chrono::milliseconds(300));
  EXPECT_EQ(latest[1], 2125);
  EXPECT_EQ(latest[2], 2875);
}

TEST_F(BrowseModelWebTest, ScrollToBottomOfAGrowingPageStopsAtTheLimitAndWarns) {
  // A short pause keeps the 45 passes within a few seconds; the page still grows between them.
  pause_ = [](std::chrono::milliseconds) { return sleepFor(std::chrono::milliseconds(100)); };
  server_.route("/growing", LoopbackResponse{.body = growingPage()});
  BrowseModel& model = makeModel();
  showPanes();
  installGuard();
  loadShownPanes("/growing");
  ASSERT_TRUE(waitUntil([&] { return !model.state().isLoading; }));
  std::vector<std::string> messages;
  model.signalPropertyChanged().connect([&](BrowseModel::Property property) {
    if (property == BrowseModel::Property::queuedMessage && model.state().queuedMessage)
      messages.push_back(*model.state().queuedMessage);
  });

  model.scrollActivePanesToBottom();
  EXPECT_TRUE(model.state().isScrollingToBottom);
  EXPECT_TRUE(model.syncPaused());
  ASSERT_TRUE(waitUntil([&] { return !model.state().isScrollingToBottom; }, std::chrono::seconds(60)));
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0], BrowseScrollToBottomRun::runningMessage());
  EXPECT_EQ(messages[1], BrowseScrollToBottomRun::infiniteScrollWarning());
  EXPECT_EQ(messages[2],
            BrowseScrollToBottomRun::message(BrowseScrollToBottomRun::Ending::limitReached));
  EXPECT_TRUE(model.state().likelyInfiniteScroll);
  EXPECT_FALSE(model.syncPaused());
}

TEST_F(BrowseModelWebTest, ScrollToBottomEndsWithTheMessageOfHowItEnded) {
  pause_ = [](std::chrono::milliseconds) { return sleepFor(std::chrono::milliseconds(100)); };
  // Two paths, so that the second run loads a page anew rather than the one already shown.
  server_.route("/growing", LoopbackResponse{.body = growingPage()});
  server_.route("/growing-again", LoopbackResponse{.body = growingPage()});
  BrowseModel& model = makeModel();
  showPanes();
  installGuard();
  struct Case {
    const char* path;
    // Called while the run goes on; none lets it end by itself.
    void (BrowseModel::*stop)();
    std::string expected;
  };
  const Case cases[] = {
      {"/long", nullptr,
       BrowseScrollToBottomRun::message(BrowseScrollToBottomRun::Ending::atBottom)},
      {"/page", nullptr,
       BrowseScrollToBottomRun::message(BrowseScrollToBottomRun::Ending::atBottom)},
      {"/growing", &BrowseModel::stopScrollToBottom, BrowseScrollToBottomRun::stoppedMessage()},
      {"/growing-again", &BrowseModel::stopScrollToBottomAsInfiniteScroll,
       BrowseScrollToBottomRun::stoppedAsInfiniteScrollMessage()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    loadShownPanes(c.path);
    ASSERT_TRUE(waitUntil([&] { return !model.state().isLoading; }));
    model.scrollActivePanesToBottom();
    ASSERT_TRUE(model.state().isScrollingToBottom);
    if (c.stop) {
      runFor(std::chrono::milliseconds(500));
      (model.*c.stop)();
      EXPECT_FALSE(model.state().isScrollingToBottom);
      EXPECT_FALSE(model.syncPaused());
    }
    EXPECT_TRUE(waitUntil([&] { return model.state().queuedMessage == c.expected; }, pageWait))
        << model.state().queuedMessage.value_or("(none)");
    EXPECT_FALSE(model.state().isScrollingToBottom);
  }
  // Nothing starts while a capture runs.
  model.setIsBusy(true);
  model.scrollActivePanesToBottom();
  EXPECT_FALSE(model.state().isScrollingToBottom);
}

TEST_F(BrowseModelWebTest, PagesCannotActWithoutTheUser) {
  server_.route("/attachment",
                LoopbackResponse{
                    .contentType = "text/plain",
                    .body = "file contents",
                    .headers = {{"Content-Disposition", "attachment; filename=\"a.txt\""}}});
  server_.route("/binary", LoopbackResponse{.contentType = "application/octet-stream",
                                            .body = std::string(2048, '\x01')});
  BrowseModel& model = makeModel(AppSettings::CaptureWidthMode::pc);
  showPanes();
  installGuard();
  loadShownPanes("/page");
  // Every download the session starts, and every file one of them creates.
  struct Downloads {
    int started = 0;
    int files = 0;
  } downloads;
  WebKitNetworkSession* session = webkit_web_view_get_network_session(model.webPC().webView());
  const gulong downloadHandler = g_signal_connect(
      session, "download-started",
      G_CALLBACK(+[](WebKitNetworkSession*, WebKitDownload* download, Downloads* seen) {
        ++seen->started;
        g_signal_connect_swapped(download, "created-destination",
                                 G_CALLBACK(+[](Downloads* seen) { ++seen->files; }), seen);
      }),
      &downloads);
  const unsigned windows = toplevelCount();
  const std::string page = server_.url("/page");

  struct Case {
    const char* name;
    // Run in the page's own world, as the page's scripts run.
    const char* script;
    std::optional<json> expected;
    // A path the page asks for that must be fetched (the download would come from it).
    const char* fetched = nullptr;
    // A path that must never be fetched (a window that would have opened).
    const char* neverFetched = nullptr;
    // The engine starts a download of its own, which the pane cancels before it writes a file.
    bool startsDownload = false;
  };
  const Case cases[] = {
      {"a link with a blank target",
       "const a = document.createElement('a'); a.href = '/blank'; a.target = '_blank';"
       "document.body.appendChild(a); a.click(); return 'clicked';",
       json("clicked"), nullptr, "/blank"},
      {"window.open", "return window.open('/opened') === null;", json(true), nullptr, "/opened"},
      {"an attachment", "location.href = '/attachment'; return 'asked';", json("asked"),
       "/attachment"},
      {"an undisplayable type", "location.href = '/binary'; return 'asked';", json("asked"),
       "/binary"},
      {"a link to download",
       "const a = document.createElement('a'); a.href = '/attachment'; a.download = 'a.txt';"
       "document.body.appendChild(a); a.click(); return 'clicked';",
       json("clicked"), nullptr, nullptr, true},
      {"alert, confirm and prompt",
       "return [alert('a'), confirm('b'), prompt('c', 'd')];", json::parse("[null, false, null]")},
      {"print", "window.print(); return 'printed';", json("printed")},
      {"notifications", "return await Notification.requestPermission();", json("denied")},
      {"geolocation",
       "return await new Promise(r => navigator.geolocation.getCurrentPosition("
       "() => r('granted'), e => r('refused ' + e.code)));",
       json("refused 1")},
      {"the camera",
       "if (!navigator.mediaDevices) return 'refused';"
       "try { await navigator.mediaDevices.getUserMedia({video: true}); return 'granted'; }"
       "catch (e) { return 'refused'; }",
       json("refused")},
      {"full screen",
       "try { await document.documentElement.requestFullscreen(); return 'full'; }"
       "catch (e) { return document.fullscreenElement === null ? 'refused' : 'full'; }",
       json("refused")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int startedBefore = downloads.started;
    const Evaluation evaluation = evaluate(model.webPC(), c.script, "");
    // A dialog the engine showed would keep the script waiting until the time-out.
    EXPECT_EQ(evaluation.value(), c.expected);
    if (c.fetched) {
      EXPECT_TRUE(waitUntil([&] { return server_.requestCount(c.fetched) == 1; }, pageWait));
    }
    runFor(std::chrono::milliseconds(400));
    if (c.neverFetched) EXPECT_EQ(server_.requestCount(c.neverFetched), 0u);
    EXPECT_EQ(toplevelCount(), windows) << "a window opened";
    EXPECT_FALSE(gtk_window_is_fullscreen(window_));
    EXPECT_EQ(model.webPC().url(), page);
    if (c.startsDownload) {
      EXPECT_TRUE(waitUntil([&] { return downloads.started > startedBefore; }, pageWait));
      runFor(std::chrono::milliseconds(400));
    } else {
      EXPECT_EQ(downloads.started, startedBefore);
    }
    EXPECT_EQ(downloads.files, 0) << "a file was written";
  }
  g_signal_handler_disconnect(session, downloadHandler);

  // A colour input asks for a chooser only when the user clicks it: a real click.
  const Evaluation placed = evaluate(
      model.webPC(),
      "const i = document.createElement('input'); i.type = 'color'; i.value = '#102030';"
      "i.style = 'position:fixed;left:0;top:0;width:120px;height:60px';"
      "i.addEventListener('click', () => { window.kvnClicked = true; });"
      "document.body.appendChild(i); return i.value;",
      "");
  ASSERT_EQ(placed.value(), json("#102030"));
  ASSERT_TRUE(RealPointer::click(model.webPC().widget(), 40, 20));
  ASSERT_TRUE(waitUntil(
      [&] {
        return evaluate(model.webPC(), "return window.kvnClicked === true;", "").value() ==
               json(true);
      },
      pageWait));
  runFor(std::chrono::milliseconds(400));
  EXPECT_EQ(toplevelCount(), windows) << "a colour chooser opened";
  EXPECT_EQ(evaluate(model.webPC(), "return document.querySelector('input').value;", "").value(),
            json("#102030"));
}

TEST_F(BrowseModelWebTest, AuthenticationIsAnsweredByTheModelNeverByAWebKitDialog) {
  server_.route("/private", [](const LoopbackRequest& request) {
    if (request.header("authorization") == "Basic a3ZuOnNlY3JldA==") {
      return LoopbackResponse{.body = "<title>inside</title>"};
    }
    return LoopbackResponse{.status = 401,
                            .body = "<title>denied</title>",
                            .headers = {{"WWW-Authenticate", "Basic realm=\"shop\""}}};
  });
  std::vector<WebKitAuthenticationChallenge> challenges;
  model_ = std::make_unique<BrowseModel>(BrowseModel::Configuration{
      .widthMode = AppSettings::CaptureWidthMode::pc,
      .egress = egress_.egress,
      .applyPageAppearance = [](CapturePageAppearance) {},
      .authenticate =
          [&](const WebKitAuthenticationChallenge& challenge,
              WebKitBrowsePane::AuthenticationAnswer answer) {
            challenges.push_back(challenge);
            answer(WebKitCredential{.user = "kvn", .password = "secret"});
          },
  });
  showPanes();
  installGuard();
  const unsigned windows = toplevelCount();
  model_->webPC().load(server_.url("/private"));
  ASSERT_TRUE(waitUntil([&] { return model_->webPC().view().title() == "inside"; }, pageWait));
  ASSERT_EQ(challenges.size(), 1u);
  EXPECT_EQ(challenges.front().method, "basic");
  EXPECT_EQ(challenges.front().realm, "shop");
  EXPECT_EQ(challenges.front().host, "127.0.0.1");
  EXPECT_EQ(challenges.front().previousFailureCount, 0);
  EXPECT_EQ(server_.requestCount("/private"), 2u);
  EXPECT_EQ(toplevelCount(), windows);
}

TEST_F(BrowseModelWebTest, WithoutALoginPromptChallengesAreCancelled) {
  server_.route("/private",
                LoopbackResponse{.status = 401,
                                 .body = "<title>denied</title>",
                                 .headers = {{"WWW-Authenticate", "Basic realm=\"shop\""}}});
  BrowseModel& model = makeModel(AppSettings::CaptureWidthMode::pc);
  showPanes();
  installGuard();
  const unsigned windows = toplevelCount();
  model.webPC().load(server_.url("/private"));
  ASSERT_TRUE(waitUntil(
      [&] { return server_.requestCount("/private") >= 1 && !model.webPC().isLoading(); },
      pageWait));
  runFor(std::chrono::milliseconds(300));
  EXPECT_EQ(server_.requestCount("/private"), 1u);
  EXPECT_EQ(toplevelCount(), windows) << "a login dialog opened";
}

TEST_F(BrowseModelWebTest, PageAppearanceIsAppliedOncePerChange) {
  BrowseModel& model = makeModel();
  const auto announcedCount = std::make_shared<int>(0);
  const int& announced = *announcedCount;
  model.signalPropertyChanged().connect([announcedCount](BrowseModel::Property property) {
    if (property == BrowseModel::Property::pageAppearance) ++*announcedCount;
  });
  model.setPageAppearance(CapturePageAppearance::dark);
  model.setPageAppearance(CapturePageAppearance::dark);
  model.setPageAppearance(CapturePageAppearance::system);
  const std::vector<CapturePageAppearance> expected{
      CapturePageAppearance::system, CapturePageAppearance::dark, CapturePageAppearance::system};
  EXPECT_EQ(appliedAppearances_, expected);
  EXPECT_EQ(announced, 2);
  EXPECT_EQ(model.state().pageAppearance, CapturePageAppearance::system);
}

TEST_F(BrowseModelWebTest, PanesFollowTheWidthMode) {
  struct Case {
    AppSettings::CaptureWidthMode mode;
    std::vector<std::size_t> active;
    std::vector<ResponsiveWidth> variants;
  };
  const Case cases[] = {
      {AppSettings::CaptureWidthMode::pc, {0}, {}},
      {AppSettings::CaptureWidthMode::pcSp, {0, 2}, {ResponsiveWidth::sp}},
      {AppSettings::CaptureWidthMode::all,
       {0, 1, 2},
       {ResponsiveWidth::tablet, ResponsiveWidth::sp}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode.rawValue()));
    BrowseModel& model = makeModel(c.mode);
    std::vector<std::size_t> active;
    for (const auto& shown : model.activeIndexedPanes()) {
      active.push_back(shown.index);
      EXPECT_EQ(shown.pane, &model.pane(shown.index));
    }
    EXPECT_EQ(active, c.active);
    std::vector<ResponsiveWidth> variants;
    for (const auto& variant : model.variantPanes()) {
      variants.push_back(variant.width);
      EXPECT_EQ(variant.web,
                variant.width == ResponsiveWidth::tablet ? &model.webTablet() : &model.webSP());
    }
    EXPECT_EQ(variants, c.variants);
    EXPECT_EQ(model.paneConfiguration(), c.mode);
  }
}

TEST_F(BrowseModelWebTest, TeardownLeavesNoLiveWebView) {
  BrowseModel& model = makeModel();
  installGuard();
  loadShownPanes("/long");
  int reports = 0;
  model.signalScrollReported().connect([&](std::size_t, const BrowseScrollMetrics&) { ++reports; });
  GWeakRef views[3];
  for (std::size_t index = 0; index < 3; ++index) {
    g_weak_ref_init(&views[index], model.pane(index).webView());
  }
  model.invalidateObservations();
  // A page that scrolls after the teardown reaches nothing.
  const Evaluation late = evaluate(model.webPC(), "window.scrollTo(0, 500); return 1;");
  EXPECT_TRUE(late.failedWith<WebKitCallError>());
  runFor(std::chrono::milliseconds(700));
  EXPECT_EQ(reports, 0);
  const auto installAfter =
      runUntilDone(model.installNetworkGuard(CaptureNavigationScope()), pageWait);
  ASSERT_TRUE(installAfter.has_value());
  EXPECT_NE(installAfter->error, nullptr);

  model_.reset();
  drainMainContext();
  for (auto& view : views) {
    GObject* alive = static_cast<GObject*>(g_weak_ref_get(&view));
    EXPECT_EQ(alive, nullptr);
    if (alive) g_object_unref(alive);
    g_weak_ref_clear(&view);
  }
}

}  // namespace
}  // namespace kvn::test
