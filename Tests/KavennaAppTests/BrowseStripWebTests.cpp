// The browse window's panes as the user sees them: a strip in mode "all" in a shown window,
// against a loopback server, loading through the model as the window does.

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include "KavennaApp/Browse/BrowseJavaScriptEvaluator.hpp"
#include "KavennaApp/Browse/BrowseModel.hpp"
#include "KavennaApp/Browse/BrowseScrollBridgeBoundary.hpp"
#include "KavennaApp/Browse/BrowseScrollToBottomRun.hpp"
#include "KavennaApp/BrowseWindow/BrowseNavigationRow.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "Support/BrowseStripHarness.hpp"
#include "Support/ClosedLoopbackPort.hpp"
#include "Support/GtkInit.hpp"
#include "Support/MainLoop.hpp"
#include "Support/MemoryHungryPage.hpp"
#include "Support/RealPointer.hpp"

namespace kvn::test {
namespace {

using Harness = BrowseStripHarness;
constexpr auto pageWait = Harness::pageWait;

std::string tallPage() {
  return "<!doctype html><html><head><meta name=viewport content='width=device-width'></head>"
         "<body style='margin:0'><div style='height:8000px;background:linear-gradient(#fff,#333)'>"
         "<a href='/blank' target='_blank'>blank</a></div></body></html>";
}

// Runs a script in the page's own world and gives its result, or none when it failed.
std::optional<WebKitScriptResult> run(WebKitBrowsePane& pane, const std::string& script,
                                      const std::string& world = "") {
  auto outcome = runUntilDone(BrowseJavaScriptEvaluator::evaluate(script, pane.view(), world),
                              pageWait);
  if (!outcome || outcome->error) return std::nullopt;
  return outcome->take();
}

double scrollOffset(WebKitBrowsePane& pane) {
  const auto value = run(pane, "return window.scrollY;");
  return value && *value && (*value)->is_number() ? (*value)->get<double>() : -1;
}

class BrowseStripWebTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { initGtk(); }
};

TEST_F(BrowseStripWebTest, PanesLoadAndFollowTheScrollOfThePCPane) {
  Harness::Options options;
  options.windowWidth = 1900;
  Harness harness(options);
  harness.server().route("/tall", LoopbackResponse{.body = tallPage()});
  BrowseModel& model = harness.model();
  ASSERT_TRUE(harness.showPage("/tall"));
  const std::array<int, 3> widths{1280, 768, 390};
  for (std::size_t index = 0; index < 3; ++index) {
    EXPECT_EQ(gtk_widget_get_width(model.pane(index).widget()), widths[index]) << index;
  }
  ASSERT_TRUE(waitUntil(
      [&] { return model.lastMax(0) > 0 && model.lastMax(1) > 0 && model.lastMax(2) > 0; },
      pageWait));
  // The panes' own reports after loading pass before the test scrolls.
  runFor(std::chrono::milliseconds(1200));

  // PC halfway down its range: the tablet and smartphone panes go halfway down theirs.
  const double pcHalf = model.lastMax(0) / 2;
  ASSERT_TRUE(run(model.webPC(), "window.scrollTo(0, " + std::to_string(pcHalf) + "); return 1;"));
  for (std::size_t index = 1; index < 3; ++index) {
    const double half = model.lastMax(index) / 2;
    EXPECT_TRUE(waitUntil(
        [&] {
          const double offset = scrollOffset(model.pane(index));
          return offset >= half - 1 && offset <= half + 1;
        },
        pageWait))
        << index << " at " << scrollOffset(model.pane(index)) << " of " << model.lastMax(index);
  }
}

TEST_F(BrowseStripWebTest, ScrollingAGrowingPageToTheBottomEndsWithTheWarning) {
  Harness::Options options;
  // A short pause keeps the passes within a few seconds; the page still grows between them.
  options.pause = [](std::chrono::milliseconds) {
    return sleepFor(std::chrono::milliseconds(100));
  };
  Harness harness(options);
  harness.server().route(
      "/growing",
      LoopbackResponse{
          .body = "<!doctype html><body style='margin:0'><div id=c style='height:3000px'></div>"
                  "<script>setInterval(function(){var c=document.getElementById('c');"
                  "c.style.height=(c.offsetHeight+200)+'px';},40);</script></body>"});
  BrowseModel& model = harness.model();
  ASSERT_TRUE(harness.showPage("/growing"));
  model.scrollActivePanesToBottom();
  ASSERT_TRUE(model.state().isScrollingToBottom);
  EXPECT_TRUE(waitUntil([&] { return model.state().likelyInfiniteScroll; }, std::chrono::seconds(60)));
  ASSERT_TRUE(
      waitUntil([&] { return !model.state().isScrollingToBottom; }, std::chrono::seconds(60)));
  EXPECT_EQ(model.state().queuedMessage,
            BrowseScrollToBottomRun::message(BrowseScrollToBottomRun::Ending::limitReached));
  EXPECT_EQ(model.state().queuedMessageKind, BrowseMessageKind::warning);
  EXPECT_TRUE(model.state().likelyInfiniteScroll);
}

TEST_F(BrowseStripWebTest, WhatAPageAsksForWithoutTheUserShowsNothing) {
  Harness harness;
  harness.server().route("/tall", LoopbackResponse{.body = tallPage()});
  harness.server().route(
      "/attachment",
      LoopbackResponse{.contentType = "text/plain",
                       .body = "file contents",
                       .headers = {{"Content-Disposition", "attachment; filename=\"a.txt\""}}});
  BrowseModel& model = harness.model();
  ASSERT_TRUE(harness.showPage("/tall"));
  const unsigned windows = g_list_model_get_n_items(gtk_window_get_toplevels());
  const std::string page = harness.server().url("/tall");
  for (const auto& shown : model.activeIndexedPanes()) {
    SCOPED_TRACE(shown.index);
    WebKitBrowsePane& pane = *shown.pane;
    ASSERT_TRUE(run(pane, "document.querySelector('a').click(); return 1;"));
    ASSERT_TRUE(run(pane, "alert('a'); window.print(); return 1;"));
    ASSERT_TRUE(run(pane, "location.href = '/attachment'; return 1;"));
  }
  ASSERT_TRUE(waitUntil([&] { return harness.server().requestCount("/attachment") == 3; },
                        pageWait));
  runFor(std::chrono::milliseconds(300));
  // The refused attachment counts as a load that ended: the panes settle again.
  ASSERT_TRUE(waitUntil(
      [&] { return !model.state().isLoading && !model.state().isSettlingAfterLoad; }, pageWait));
  EXPECT_EQ(harness.server().requestCount("/blank"), 0u);
  EXPECT_EQ(g_list_model_get_n_items(gtk_window_get_toplevels()), windows);
  for (const auto& shown : model.activeIndexedPanes()) {
    EXPECT_EQ(shown.pane->url(), page) << shown.index;
    EXPECT_EQ(model.paneStatus(*shown.pane), BrowsePaneStatus::ready) << shown.index;
  }
}

// Runs the main loop until the window has drawn `count` more frames; whether it did in time.
bool waitForFrames(Gtk::Window& window, int count) {
  auto drawn = std::make_shared<int>(0);
  const guint tick = window.add_tick_callback([drawn](const Glib::RefPtr<Gdk::FrameClock>&) {
    ++*drawn;
    return true;
  });
  const bool reached = waitUntil([&] { return *drawn >= count; }, pageWait);
  window.remove_tick_callback(tick);
  return reached;
}

TEST_F(BrowseStripWebTest, ClickingIntoAPaneLeavesTheStripWhereItIs) {
  // Narrower than the panes, so the strip could scroll to the PC pane on the right.
  Harness::Options options;
  options.windowWidth = 1400;
  options.windowHeight = 700;
  Harness harness(options);
  harness.server().route(
      "/form",
      LoopbackResponse{.body = "<!doctype html><body style='margin:0'>"
                               "<input id=field style='width:300px;height:40px'>"
                               "<p><a href='#part'>part</a></p>"
                               "<div style='height:3000px'></div><p id=part>part</p></body>"});
  BrowseModel& model = harness.model();
  ASSERT_TRUE(harness.showPage("/form"));
  Gtk::ScrolledWindow& scroller = harness.strip().scroller();
  const auto horizontal = scroller.get_hadjustment();
  const auto vertical = scroller.get_vadjustment();
  ASSERT_TRUE(waitUntil([&] {
    return horizontal->get_upper() > horizontal->get_page_size() && vertical->get_page_size() > 0;
  }));
  ASSERT_EQ(horizontal->get_value(), 0);
  ASSERT_EQ(vertical->get_value(), 0);

  // The PC pane begins near the window's right edge; its field and its link are clicked there
  // (the field at the pane's top left, the link below it), then the smartphone pane's field.
  struct Click {
    const char* name;
    std::size_t pane;
    double x;
    double y;
  };
  const Click clicks[] = {
      {"the PC pane's field", 0, 40, 20},
      {"the PC pane's link", 0, 12, 62},
      {"the smartphone pane's field", 2, 40, 20},
  };
  for (const Click& click : clicks) {
    SCOPED_TRACE(click.name);
    GtkWidget* pane = model.pane(click.pane).widget();
    ASSERT_TRUE(RealPointer::click(pane, click.x, click.y));
    ASSERT_TRUE(waitUntil([&] { return gtk_widget_has_focus(pane); }, pageWait));
    // A strip that follows the focus moves within these frames.
    ASSERT_TRUE(waitForFrames(harness.window(), 30));
    EXPECT_EQ(horizontal->get_value(), 0);
    EXPECT_EQ(vertical->get_value(), 0);
  }
  // The link's target is in the page, so the PC pane scrolled within itself, not the strip.
  EXPECT_TRUE(waitUntil([&] { return scrollOffset(model.webPC()) > 0; }, pageWait));
}

TEST_F(BrowseStripWebTest, AFailedPaneShowsTheAddressItTriedAndWhy) {
  Harness::Options options;
  options.widthMode = AppSettings::CaptureWidthMode::pcSp;
  options.windowWidth = 1900;
  Harness harness(options);
  harness.server().route("/", LoopbackResponse{.body = tallPage()});
  BrowseModel& model = harness.model();
  // Typed without a scheme, an address of this machine is opened as "https://"; nothing
  // listens there.
  const std::string typed = "127.0.0.1:" + std::to_string(closedLoopbackPort()) + "/";
  model.load(typed);
  ASSERT_TRUE(waitUntil(
      [&] {
        return model.state().queuedMessage && model.paneFailure(0) && model.paneFailure(2) &&
               !model.state().isLoading && !model.state().isSettlingAfterLoad;
      },
      pageWait));
  for (const ResponsiveWidth width : {ResponsiveWidth::pc, ResponsiveWidth::sp}) {
    SCOPED_TRACE(std::string(width.rawValue()));
    BrowsePaneColumn& column = harness.strip().column(width);
    const auto failure = model.paneFailure(width == ResponsiveWidth::pc ? 0 : 2);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(column.look().status, BrowsePaneStatus::failed);
    EXPECT_EQ(column.statusLabel().get_text().raw(), label(BrowsePaneStatus::failed));
    EXPECT_TRUE(column.failurePanel().get_mapped());
    EXPECT_EQ(column.failureAddressLabel().get_text().raw(), "https://" + typed);
    EXPECT_EQ(column.failureReasonLabel().get_text().raw(), failure->reason());
    EXPECT_TRUE(column.failureHintLabel().get_visible());
  }

  // The page of a server that answers loads, and the panes show it.
  ASSERT_TRUE(harness.showPage("/"));
  for (const ResponsiveWidth width : {ResponsiveWidth::pc, ResponsiveWidth::sp}) {
    EXPECT_FALSE(harness.strip().column(width).failurePanel().get_visible());
  }
}

// A link followed in one pane to a server that has stopped meanwhile is the window's navigation,
// as a typed address is: every shown pane names the address that failed and why, the address
// field keeps it, and Reload tries that address again rather than the page shown before.
TEST_F(BrowseStripWebTest, AFailedLinkInOnePaneIsTheWindowsAddressInEveryPane) {
  struct Case {
    const char* name;
    std::size_t clickedPane;
  };
  const Case cases[] = {{"a link in the PC pane", 0}, {"a link in the smartphone pane", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness::Options options;
    options.content = Harness::Content::windowView;
    options.widthMode = AppSettings::CaptureWidthMode::pcSp;
    options.windowWidth = 1900;
    Harness harness(options);
    LoopbackServer& server = harness.server();
    server.route("/", LoopbackResponse{.body = "<!doctype html><body style='margin:0'>"
                                               "<a href='/next' style='display:block;"
                                               "width:300px;height:80px'>next</a></body>"});
    server.route("/next", LoopbackResponse{.body = "<p>next</p>"});
    BrowseModel& model = harness.model();
    ASSERT_TRUE(harness.showPage("/"));
    ASSERT_TRUE(harness.waitUntilShownPanesPainted());
    const std::string failed = server.url("/next");
    server.stopListening();

    // Every shown pane's last load failed on `url`, and the window has stopped loading.
    const auto everyPaneFailedOn = [&](const std::string& url) {
      if (model.state().isLoading || model.state().isSettlingAfterLoad) return false;
      for (const auto& shown : model.activeIndexedPanes()) {
        const auto failure = model.paneFailure(shown.index);
        if (!failure || failure->url != url) return false;
      }
      return true;
    };
    ASSERT_TRUE(RealPointer::click(model.pane(c.clickedPane).widget(), 40, 30));
    ASSERT_TRUE(waitUntil([&] { return everyPaneFailedOn(failed); }, pageWait));
    drainMainContext();
    for (const ResponsiveWidth width : {ResponsiveWidth::pc, ResponsiveWidth::sp}) {
      SCOPED_TRACE(std::string(width.rawValue()));
      BrowsePaneColumn& column = harness.strip().column(width);
      const auto failure = model.paneFailure(width == ResponsiveWidth::pc ? 0 : 2);
      ASSERT_TRUE(failure.has_value());
      EXPECT_EQ(failure->cause, model.paneFailure(c.clickedPane)->cause);
      EXPECT_EQ(column.look().status, BrowsePaneStatus::failed);
      EXPECT_EQ(column.statusLabel().get_text().raw(), label(BrowsePaneStatus::failed));
      EXPECT_TRUE(column.failurePanel().get_mapped());
      EXPECT_EQ(column.failureAddressLabel().get_text().raw(), failed);
      EXPECT_EQ(column.failureReasonLabel().get_text().raw(), failure->reason());
    }
    BrowseNavigationRow& navigation = harness.view().navigationRow();
    EXPECT_EQ(navigation.addressField().get_text().raw(), failed);
    EXPECT_FALSE(model.canCapture());

    const std::uint64_t starts = model.loadStarts(0);
    ASSERT_TRUE(RealPointer::click(GTK_WIDGET(navigation.reloadButton().gobj()), 8, 8));
    ASSERT_TRUE(waitUntil(
        [&] { return model.loadStarts(0) > starts && everyPaneFailedOn(failed); }, pageWait));
    EXPECT_EQ(navigation.addressField().get_text().raw(), failed);
  }
}

TEST_F(BrowseStripWebTest, APaneWhosePageProcessEndsShowsWhyAndTheWindowSaysSo) {
  const ScopedWebMemoryLimit limit(smallWebMemoryLimit);
  Harness::Options options;
  options.widthMode = AppSettings::CaptureWidthMode::pc;
  Harness harness(options);
  BrowseModel& model = harness.model();
  struct Case {
    const char* name;
    const char* path;
    std::function<void(WebKitBrowsePane&)> end;
    WebKitProcessTermination expected;
  };
  const Case cases[] = {
      {"a page that allocates without end", "/hungry",
       [](WebKitBrowsePane& pane) { ASSERT_TRUE(run(pane, "grow(); return 1;")); },
       WebKitProcessTermination::exceededMemoryLimit},
      // WebKit's own check runs on the page's main loop, which this page never lets run.
      {"a page that allocates in a loop that never yields", "/hog",
       [](WebKitBrowsePane& pane) { startHog(pane.view(), 768); },
       WebKitProcessTermination::exceededMemoryLimit},
      {"a process that is killed", "/killed",
       [](WebKitBrowsePane& pane) { webkit_web_view_terminate_web_process(pane.webView()); },
       WebKitProcessTermination::terminatedByAPI},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness.server().route(c.path, LoopbackResponse{.body = memoryHungryPage()});
    ASSERT_TRUE(harness.showPage(c.path));
    EXPECT_TRUE(model.canCapture());
    c.end(model.webPC());
    ASSERT_TRUE(waitUntil([&] { return model.paneFailure(0).has_value(); }, pageWait));
    EXPECT_EQ(model.paneFailure(0)->processEnd, c.expected);
    EXPECT_EQ(model.paneFailure(0)->url, harness.server().url(c.path));
    drainMainContext();
    BrowsePaneColumn& column = harness.strip().column(ResponsiveWidth::pc);
    EXPECT_EQ(column.look().status, BrowsePaneStatus::failed);
    EXPECT_TRUE(column.failurePanel().get_mapped());
    EXPECT_EQ(column.failureReasonLabel().get_text().raw(),
              BrowsePaneFailure::processEndReason(c.expected));
    EXPECT_EQ(model.state().queuedMessage,
              KVNLocalization::text("読み込めなかった面があります。再読み込みをお試しください。"));
    EXPECT_EQ(model.state().queuedMessageKind, BrowseMessageKind::error);
    // A page that would only take the memory again is not loaded again by itself, and the
    // window captures nothing from it.
    EXPECT_FALSE(model.canCapture());
    EXPECT_FALSE(model.webPC().isLoading());
  }
}

TEST_F(BrowseStripWebTest, AnEndedNetworkProcessFailsOnlyTheLoadsUnderWayAndEveryWindowSaysSo) {
  const ScopedWebMemoryLimit limit(smallWebMemoryLimit);
  struct Case {
    const char* name;
    // Ends the network process while the PC pane of `loading` shows the hungry page.
    std::function<void(Harness& loading)> end;
    WebKitProcessTermination expected;
    std::chrono::milliseconds wait;
  };
  const Case cases[] = {
      {"ended from outside the application, by WebKit or a crash",
       [](Harness&) { ASSERT_GT(killNetworkProcesses(), 0); },
       WebKitProcessTermination::networkProcessEnded, pageWait},
      // The Cache API's storage is held by the network process, which the application's limit
      // bounds. The process grows only as fast as it writes each response to disk, which the
      // other writers of a busy machine slow down: it got past the limit after 15-20 s on two
      // loaded cores, and not within 45 s while a build ran beside.
      {"filled by a page past the application's limit",
       [](Harness& loading) {
         ASSERT_TRUE(run(loading.model().webPC(), "fillCache(); return 1;"));
       },
       WebKitProcessTermination::networkProcessExceededMemoryLimit, 3 * pageWait},
      // The network process carries every page's WebSockets, and holds what a page sends until
      // the server reads it: this server never does.
      {"filled through a WebSocket whose server never reads",
       [](Harness& loading) {
         LoopbackServer& server = loading.server();
         server.route("/socket", LoopbackResponse{.acceptWebSocketAndStopReading = true});
         const std::string url =
             "ws://" + server.host() + ":" + std::to_string(server.port()) + "/socket";
         ASSERT_TRUE(run(loading.model().webPC(), "fillSocket('" + url + "'); return 1;"));
       },
       WebKitProcessTermination::networkProcessExceededMemoryLimit, pageWait},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One window shows a page in its PC pane and loads one that is never answered in its
    // smartphone pane; the other shows a page.
    Harness::Options loadingOptions;
    loadingOptions.widthMode = AppSettings::CaptureWidthMode::pcSp;
    // The load that is never answered is not given up meanwhile.
    loadingOptions.loadTimeout = 10 * c.wait;
    Harness loading(loadingOptions);
    Harness::Options loadedOptions;
    loadedOptions.widthMode = AppSettings::CaptureWidthMode::pc;
    Harness loaded(loadedOptions);
    for (Harness* harness : {&loading, &loaded}) {
      harness->server().route("/page", LoopbackResponse{.body = memoryHungryPage()});
      ASSERT_TRUE(harness->showPage("/page"));
    }
    loading.server().route("/never", LoopbackResponse{.neverAnswer = true});
    BrowseModel& model = loading.model();
    model.webSP().load(loading.server().url("/never"));
    ASSERT_TRUE(waitUntil(
        [&] { return loading.server().requestCount("/never") > 0 && model.paneIsLoading(2); },
        pageWait));

    c.end(loading);
    const std::string notice = BrowsePaneFailure::processEndReason(c.expected);
    ASSERT_TRUE(waitUntil(
        [&] {
          return model.state().queuedMessage == notice &&
                 loaded.model().state().queuedMessage == notice &&
                 model.paneStatus(model.webSP()) == BrowsePaneStatus::failed;
        },
        c.wait))
        << model.state().queuedMessage.value_or("") << " / "
        << loaded.model().state().queuedMessage.value_or("") << " / smartphone pane "
        << label(model.paneStatus(model.webSP()));
    drainMainContext();
    // The load under way failed, and its pane says why.
    EXPECT_EQ(model.paneFailure(2)->processEnd, c.expected);
    EXPECT_EQ(model.paneFailure(2)->url, loading.server().url("/never"));
    BrowsePaneColumn& failed = loading.strip().column(ResponsiveWidth::sp);
    EXPECT_TRUE(failed.failurePanel().get_mapped());
    EXPECT_EQ(failed.failureReasonLabel().get_text().raw(), notice);
    // The pages that had loaded stay, and may be captured.
    EXPECT_EQ(model.paneFailure(0), std::nullopt);
    EXPECT_TRUE(model.paneShowsLoadedPage(0));
    EXPECT_FALSE(loading.strip().column(ResponsiveWidth::pc).failurePanel().get_mapped());
    EXPECT_EQ(loaded.model().paneFailure(0), std::nullopt);
    EXPECT_FALSE(loaded.strip().column(ResponsiveWidth::pc).failurePanel().get_mapped());
    EXPECT_TRUE(loaded.model().canCapture());
    EXPECT_EQ(loaded.model().state().queuedMessageKind, BrowseMessageKind::error);
  }
}

TEST_F(BrowseStripWebTest, ThePanesOfAWindowShareOneMemoryBudget) {
  const ScopedWebMemoryLimit limit(smallWebMemoryLimit);
  Harness harness;
  BrowseModel& model = harness.model();
  harness.server().route("/hungry", LoopbackResponse{.body = memoryHungryPage()});
  ASSERT_TRUE(harness.showPage("/hungry"));
  // Each pane alone stays well below the limit; the three together do not.
  const auto held = (smallWebMemoryLimit.megabytes / 2) + 16;
  // Not awaited: the watcher may end a pane's process before its script returns.
  for (std::size_t index = 0; index < 3; ++index) {
    model.pane(index).view().evaluateJavaScript("hold(" + std::to_string(held) + ")", "",
                                                [](Outcome<WebKitScriptResult>) {});
  }
  const auto endedForMemory = [&] {
    for (std::size_t index = 0; index < 3; ++index) {
      const auto failure = model.paneFailure(index);
      if (failure && failure->processEnd == WebKitProcessTermination::exceededMemoryLimit) {
        return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(waitUntil(endedForMemory, pageWait));
}

TEST_F(BrowseStripWebTest, AFailingPaneIsRetriedOnceAndAWidthRedirectSettles) {
  Harness::Options options;
  // Short enough that the unanswered first load soon times out, long enough that the retry's
  // real load finishes on a loaded machine.
  options.loadTimeout = std::chrono::milliseconds(10000);
  Harness harness(options);
  LoopbackServer& server = harness.server();
  // The first request of "/flaky" is never answered; later ones are.
  auto flakyRequests = std::make_shared<int>(0);
  server.route("/flaky", [flakyRequests](const LoopbackRequest&) {
    return LoopbackResponse{.body = "<p>flaky</p>", .neverAnswer = ++*flakyRequests == 1};
  });
  // Narrow windows are sent to "/sp/" and wide ones back to "/"; only the smartphone pane is
  // narrow.
  server.route("/", LoopbackResponse{.body = "<p>pc</p><script>if (innerWidth < 500) "
                                             "location.replace('/sp/');</script>"});
  server.route("/sp/", LoopbackResponse{.body = "<p>sp</p><script>if (innerWidth >= 500) "
                                                "location.replace('/');</script>"});
  BrowseModel& model = harness.model();

  ASSERT_TRUE(harness.showPage("/flaky"));
  EXPECT_EQ(server.requestCount("/flaky"), 4u) << "the PC pane twice, each follower once";
  EXPECT_EQ(model.state().queuedMessage, std::nullopt);

  model.load(server.url("/"));
  ASSERT_TRUE(waitUntil(
      [&] {
        return model.webSP().url() == server.url("/sp/") && !model.state().isLoading &&
               !model.state().isSettlingAfterLoad;
      },
      pageWait));
  const auto requests = server.requestCount("/") + server.requestCount("/sp/");
  runFor(std::chrono::seconds(2));
  EXPECT_EQ(server.requestCount("/") + server.requestCount("/sp/"), requests);
  EXPECT_EQ(model.webPC().url(), server.url("/"));
  EXPECT_EQ(model.webTablet().url(), server.url("/"));
  EXPECT_EQ(model.webSP().url(), server.url("/sp/"));
}

// Keeps the reports of a pane's web processes from its memory watch while it lives, as a
// package without the web process extension does.
class WithoutReporter {
 public:
  explicit WithoutReporter(WebKitBrowsePane& pane)
      : webView_(pane.webView()), watch_(const_cast<WebKitWatchedView*>(&pane.watchedView())) {
    EXPECT_EQ(
        g_signal_handlers_block_matched(webView_, match, reports(), 0, nullptr, nullptr, watch_),
        1u);
  }
  ~WithoutReporter() {
    g_signal_handlers_unblock_matched(webView_, match, reports(), 0, nullptr, nullptr, watch_);
  }
  WithoutReporter(const WithoutReporter&) = delete;
  WithoutReporter& operator=(const WithoutReporter&) = delete;

 private:
  static constexpr auto match =
      static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA);
  static guint reports() {
    return g_signal_lookup("user-message-received", WEBKIT_TYPE_WEB_VIEW);
  }

  WebKitWebView* webView_;
  WebKitWatchedView* watch_;
};

// Without its reporter a pane's web process counts against the application's limit only, and
// the memory watcher ends it there without WebKit, which calls that a crash: the pane names the
// memory limit all the same. Another pane without its reporter, which the application then ends
// through WebKit, says that, not the memory limit.
TEST_F(BrowseStripWebTest, APaneWithoutItsReporterNamesTheMemoryLimitWhenTheApplicationEndsItsPage) {
  const ScopedWebMemoryLimit limit(smallWebMemoryLimit);
  Harness harness;
  BrowseModel& model = harness.model();
  std::vector<std::unique_ptr<WithoutReporter>> unreported;
  for (std::size_t index = 0; index < 3; ++index) {
    unreported.push_back(std::make_unique<WithoutReporter>(model.pane(index)));
  }
  harness.server().route("/hungry", LoopbackResponse{.body = memoryHungryPage()});
  ASSERT_TRUE(harness.showPage("/hungry"));
  struct Case {
    const char* name;
    std::size_t index;
    ResponsiveWidth width;
    std::function<void(WebKitBrowsePane&)> end;
    const char* text;
  };
  const Case cases[] = {
      {"a page that never yields, past the application's limit", 0, ResponsiveWidth::pc,
       [](WebKitBrowsePane& pane) { startHog(pane.view(), 768); },
       "ページが使えるメモリの上限を超えたため、ページを止めました。"},
      {"a page the application ends through WebKit just after", 1, ResponsiveWidth::tablet,
       [](WebKitBrowsePane& pane) { webkit_web_view_terminate_web_process(pane.webView()); },
       "ページを表示するプロセスが終了しました。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(model.pane(c.index).watchedView().processes().empty());
    c.end(model.pane(c.index));
    ASSERT_TRUE(waitUntil([&] { return model.paneFailure(c.index).has_value(); }, pageWait));
    drainMainContext();
    EXPECT_EQ(harness.strip().column(c.width).failureReasonLabel().get_text().raw(),
              KVNLocalization::text(c.text));
  }
}

}  // namespace
}  // namespace kvn::test
