#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include "KavennaApp/Browse/BrowseModel.hpp"
#include "KavennaApp/BrowseController/BrowseCaptureWindowController.hpp"
#include "KavennaApp/BrowseController/BrowseCaptureWindowSize.hpp"
#include "KavennaApp/BrowseWindow/BrowseCaptureView.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/Services/AppSettings.hpp"
#include "KavennaApp/Widgets/FrameMemory.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KVNPlatform/Base/GLibPtr.hpp"
#include "KVNPlatform/Defaults/UserDefaults.hpp"
#include "BrowseCaptureWindowFixture.hpp"
#include "Support/BrowseModelFixture.hpp"
#include "Support/GtkInit.hpp"
#include "Support/LoopbackServer.hpp"
#include "Support/MainLoop.hpp"
#include "Support/MemoryHungryPage.hpp"
#include "Support/RealPointer.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/TemporaryRuleListStore.hpp"
#include "Support/TestEgress.hpp"

namespace kvn::test {
namespace {

// The geometry of the display's first monitor; false without one.
bool firstMonitorGeometry(GdkRectangle& geometry) {
  GdkDisplay* display = gdk_display_get_default();
  const GObjectPtr<GdkMonitor> monitor(
      static_cast<GdkMonitor*>(g_list_model_get_item(gdk_display_get_monitors(display), 0)));
  if (!monitor) return false;
  gdk_monitor_get_geometry(monitor.get(), &geometry);
  return true;
}

using Size = BrowseCaptureWindowSize;

TEST(BrowseCaptureWindowSize, NewWindowTakesAShareOfTheWorkareaAndAtLeastTheMinimum) {
  struct Case {
    Size workarea;
    Size expected;
    // The width the shown panes need.
    int panesWidth = 0;
  };
  const Case cases[] = {
      {{1000, 875}, {860, 700}},
      {{1280, 800}, {1100, 640}},
      // 0.86 × 1366 = 1174.76 and 0.8 × 767 = 613.6 are rounded down.
      {{1366, 767}, {1174, 613}},
      {{3840, 2160}, {3302, 1728}},
      {{500, 360}, {460, 320}},
      {{300, 200}, {460, 320}},
      {{0, 0}, {460, 320}},
      // Panes narrower than the share leave it; wider ones widen the window up to the work area
      // less its margin; the height stays the share.
      {{1920, 1200}, {1651, 960}, 1312},
      {{1920, 1200}, {1718, 960}, 1718},
      {{1920, 1200}, {1856, 960}, 2502},
      {{1280, 800}, {1216, 640}, 1718},
      {{300, 200}, {460, 320}, 1718},
  };
  for (const Case& c : cases) {
    const Size size = Size::initial(c.workarea, c.panesWidth);
    const std::string name = std::to_string(c.workarea.width) + "x" +
                             std::to_string(c.workarea.height) + " for panes " +
                             std::to_string(c.panesWidth);
    EXPECT_EQ(size.width, c.expected.width) << name;
    EXPECT_EQ(size.height, c.expected.height) << name;
  }
}

TEST(BrowseCaptureWindowSize, OpenWindowShrinksToTheWorkareaLessItsMarginButNotBelowTheMinimum) {
  struct Case {
    Size current;
    Size workarea;
    Size expected;
  };
  const Case cases[] = {
      // Fits: unchanged, also when it touches the margin exactly.
      {{900, 600}, {1280, 800}, {900, 600}},
      {{1216, 736}, {1280, 800}, {1216, 736}},
      // Larger than the work area less 64 in one or both dimensions: shrunk there only.
      {{1500, 600}, {1280, 800}, {1216, 600}},
      {{900, 790}, {1280, 800}, {900, 736}},
      {{2000, 2000}, {1280, 800}, {1216, 736}},
      // Smaller than the minimum: raised to it.
      {{200, 100}, {1280, 800}, {460, 320}},
      // A work area too small for the margin: the minimum wins.
      {{900, 700}, {480, 350}, {460, 320}},
  };
  for (const Case& c : cases) {
    const Size size = Size::fitted(c.current, c.workarea);
    EXPECT_EQ(size, c.expected) << c.current.width << "x" << c.current.height << " on "
                                << c.workarea.width << "x" << c.workarea.height << " gives "
                                << size.width << "x" << size.height;
  }
}

TEST_F(BrowseCaptureWindowControllerTest, URLWithSpacesIsCapturedTrimmedButShownAndLoadedAsGiven) {
  const std::string url = server_.url("/page");
  const std::string given = "  " + url + " \n";
  controller().open(*viewModel_, given, std::nullopt);
  ASSERT_NE(controller().window(), nullptr);
  EXPECT_EQ(controller().captureStartURL(), std::optional<std::string>(url));
  EXPECT_EQ(browser().state().urlText, given);
  EXPECT_TRUE(waitUntilShown(url));
  EXPECT_EQ(browser().paneConfiguration(), AppSettings::CaptureWidthMode::pc);
  EXPECT_EQ(std::string(controller().window()->get_title()), KVNLocalization::text("確認して取り込み"));
  // The window is not one of the application's, and its frames keep their memory all the same.
  EXPECT_TRUE(keepsFrameMemoryInPlace(*controller().window()));
}

TEST_F(BrowseCaptureWindowControllerTest, OpeningTheOpenWindowWithoutURLClearsTheTargetOnly) {
  const std::string url = server_.url("/page");
  controller().open(*viewModel_, url, std::nullopt);
  ASSERT_TRUE(waitUntilShown(url));
  Gtk::Window* window = controller().window();
  BrowseModel* model = controller().browser();
  const std::size_t requests = server_.requestCount("/page");

  controller().open(*viewModel_, std::nullopt, std::nullopt);
  EXPECT_EQ(controller().window(), window);
  EXPECT_EQ(controller().browser(), model);
  EXPECT_EQ(controller().captureStartURL(), std::nullopt);
  runFor(std::chrono::milliseconds(300));
  EXPECT_EQ(browser().webPC().url(), url);
  EXPECT_EQ(browser().state().urlText, url);
  EXPECT_EQ(server_.requestCount("/page"), requests);

  // A URL re-targets the open window.
  const std::string other = server_.url("/other");
  controller().open(*viewModel_, other, "re-targeted");
  EXPECT_EQ(controller().window(), window);
  EXPECT_EQ(controller().captureStartURL(), std::optional<std::string>(other));
  EXPECT_EQ(browser().state().queuedMessage, std::optional<std::string>("re-targeted"));
  EXPECT_TRUE(waitUntilShown(other));
}

TEST_F(BrowseCaptureWindowControllerTest, MessageWithoutURLOnANewWindowIsShownWithoutLoading) {
  AppSettings::setCapturePageAppearance(CapturePageAppearance::dark, defaults_);
  controller().open(*viewModel_, std::nullopt, "a message");
  ASSERT_NE(controller().window(), nullptr);
  EXPECT_EQ(browser().state().queuedMessage, std::optional<std::string>("a message"));
  EXPECT_EQ(controller().captureStartURL(), std::nullopt);
  EXPECT_EQ(browser().state().pageAppearance, CapturePageAppearance::dark);
  runFor(std::chrono::milliseconds(300));
  EXPECT_EQ(browser().webPC().url(), "");
  EXPECT_FALSE(browser().state().isLoading);
  EXPECT_TRUE(server_.requests().empty());

  // The new window is sized from the monitor's work area (the whole screen under Xvfb, which
  // reserves nothing for panels) and may not shrink below the minimum.
  GdkRectangle geometry{};
  ASSERT_TRUE(firstMonitorGeometry(geometry));
  const Size expected = Size::initial({geometry.width, geometry.height});
  int width = 0;
  int height = 0;
  controller().window()->get_default_size(width, height);
  EXPECT_EQ(width, expected.width);
  EXPECT_EQ(height, expected.height);
  controller().window()->get_size_request(width, height);
  EXPECT_EQ(width, Size::minimumWidth);
  EXPECT_EQ(height, Size::minimumHeight);
}

TEST_F(BrowseCaptureWindowControllerTest, ANewWindowShowsItsPanesWholeWhereTheScreenAllows) {
  GdkRectangle geometry{};
  ASSERT_TRUE(firstMonitorGeometry(geometry));
  struct Case {
    AppSettings::CaptureWidthMode mode;
    // Whether the screen holds the panes side by side (Xvfb's screen is 1920 wide).
    bool fits;
  };
  const Case cases[] = {
      {AppSettings::CaptureWidthMode::pc, true},
      {AppSettings::CaptureWidthMode::pcSp, true},
      {AppSettings::CaptureWidthMode::all, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode.rawValue()));
    AppSettings::setCaptureWidthMode(c.mode, defaults_);
    controller().open(*viewModel_, std::nullopt, std::nullopt);
    ASSERT_NE(controller().window(), nullptr);
    Gtk::Window& window = *controller().window();
    BrowsePaneStrip& strip = controller().view()->paneStrip();
    Gtk::Widget& pc = strip.column(ResponsiveWidth::pc);
    const auto horizontal = strip.scroller().get_hadjustment();
    // The window as shown, with its panes laid out.
    ASSERT_TRUE(waitUntil([&] {
      return window.get_mapped() && pc.get_width() > 0 && horizontal->get_page_size() > 0;
    }));
    const int needed = BrowsePaneStrip::panesContentWidth(browser().state());
    const Size share = Size::initial({geometry.width, geometry.height});
    if (c.fits) {
      // The PC pane, last in the row, ends inside the strip: nothing to scroll sideways.
      EXPECT_LE(horizontal->get_upper(), horizontal->get_page_size());
      graphene_rect_t bounds;
      ASSERT_TRUE(gtk_widget_compute_bounds(pc.gobj(), GTK_WIDGET(strip.scroller().gobj()),
                                            &bounds));
      EXPECT_LE(bounds.origin.x + bounds.size.width,
                static_cast<float>(strip.scroller().get_width()));
      EXPECT_EQ(window.get_width(), std::max(share.width, needed));
    } else {
      // As wide as the screen allows; the strip scrolls to the rest.
      EXPECT_EQ(window.get_width(), geometry.width - Size::horizontalScreenMargin);
      EXPECT_GT(horizontal->get_upper(), horizontal->get_page_size());
    }
    EXPECT_EQ(window.get_height(), share.height);
    window.close();
    ASSERT_EQ(controller().window(), nullptr);
    drainMainContext();
  }
}

TEST_F(BrowseCaptureWindowControllerTest, ReopeningFitsTheWindowToTheWorkarea) {
  controller().open(*viewModel_, std::nullopt, std::nullopt);
  ASSERT_NE(controller().window(), nullptr);
  GdkRectangle geometry{};
  ASSERT_TRUE(firstMonitorGeometry(geometry));

  // Raising a small window to the minimum is left to the size table: the window's content
  // asks for more than the minimum itself, and the toolkit records that as the window's size.
  struct Case {
    Size before;
    Size after;
  };
  const Case cases[] = {
      {{geometry.width * 2, geometry.height * 2}, {geometry.width - 64, geometry.height - 64}},
      {{800, 500}, {800, 500}},
  };
  for (const Case& c : cases) {
    // A hidden window keeps the size it is given until it is shown again.
    controller().window()->hide();
    controller().window()->set_default_size(c.before.width, c.before.height);
    controller().open(*viewModel_, std::nullopt, std::nullopt);
    int width = 0;
    int height = 0;
    controller().window()->get_default_size(width, height);
    EXPECT_EQ(width, c.after.width) << c.before.width << "x" << c.before.height;
    EXPECT_EQ(height, c.after.height) << c.before.width << "x" << c.before.height;
  }
}

TEST_F(BrowseCaptureWindowControllerTest, WhileCapturingTheWindowRefusesANewTarget) {
  const std::string url = server_.url("/page");
  controller().open(*viewModel_, url, std::nullopt);
  ASSERT_TRUE(waitUntilShown(url));
  auto pipeline = std::make_shared<HangingPipeline>();
  makePipeline_ = [pipeline](CapturePageAppearance) { return pipeline; };
  controller().captureLivePanes(false);
  ASSERT_TRUE(waitUntil([&] { return pipeline->started; }));
  ASSERT_TRUE(controller().isCapturing());

  controller().open(*viewModel_, server_.url("/other"), "dropped");
  EXPECT_EQ(browser().state().queuedMessage,
            std::optional<std::string>(KVNLocalization::text(
                "取り込み中のため対象を切り替えられません。取り込みの完了後にもう一度お試しください。")));
  EXPECT_EQ(browser().state().queuedMessageKind, BrowseMessageKind::warning);
  EXPECT_EQ(controller().captureStartURL(), std::optional<std::string>(url));
  EXPECT_EQ(browser().state().urlText, url);
  runFor(std::chrono::milliseconds(300));
  EXPECT_EQ(server_.requestCount("/other"), 0u);
  EXPECT_EQ(browser().webPC().url(), url);
}

TEST_F(BrowseCaptureWindowControllerTest, TheOtherURLQuestionSaysTheOriginalStaysQueuedOnlyIfItIs) {
  for (const char* path : {"/waiting", "/captured", "/new"}) {
    server_.route(path, LoopbackResponse{.body = "<!doctype html><title>origin</title><p>origin"});
  }
  // In the library: a page waiting for capture, and one captured before (a failed capture, which
  // leaves nothing waiting). "/new" is not in the library, as a page opened from the Capture
  // menu or another program may not be.
  viewModel_->store().registerCaptureWaiting(server_.url("/waiting"), now());
  viewModel_->store().ingest(server_.url("/captured"),
                             CaptureAttempt{.status = CaptureStatus::failed,
                                            .failureReason = FailureReason::httpError});
  viewModel_->reload();
  ASSERT_TRUE(waitUntil([&] { return viewModel_->items()->size() == 2; }));
  const std::string other = server_.url("/other");
  struct Case {
    const char* path;
    bool staysQueued;
  };
  const Case cases[] = {{"/waiting", true}, {"/captured", false}, {"/new", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string origin = server_.url(c.path);
    ASSERT_TRUE(openAndWaitUntilCapturable(origin));
    browser().load(other);
    ASSERT_TRUE(waitUntil(
        [&] { return browser().canCapture() && browser().webPC().url() == other; }, pageWait));
    controller().view()->requestCapture();
    Gtk::MessageDialog* dialog = controller().view()->differentURLConfirmation();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(
        dialog->property_secondary_text().get_value().raw(),
        KVNLocalization::text(
            c.staysQueued
                ? "最初に開いたURLとは別のURLを表示しています。リダイレクトされた可能性があります。\n\n最初: "
                  "%@\n現在: %@\n\n取り込むと現在のURLを新しいページとして保存します。元のページは撮影待ちに残るため、不要な場合は削除してください。"
                : "最初に開いたURLとは別のURLを表示しています。リダイレクトされた可能性があります。\n\n最初: "
                  "%@\n現在: %@\n\n取り込むと現在のURLを新しいページとして保存します。",
            {origin, other}));
    dialog->response(Gtk::ResponseType::CANCEL);
    controller().closeWindow();
    drainMainContext();
  }
}

TEST_F(BrowseCaptureWindowControllerTest, ClosingCancelsTheCaptureAndTheNextWindowStartsAfresh) {
  server_.route("/cookie", LoopbackResponse{.body = "<!doctype html><p>cookie",
                                            .headers = {{"Set-Cookie", "kvn=first; Path=/"}}});
  const std::string cookieURL = server_.url("/cookie");
  const std::string url = server_.url("/page");
  AppSettings::setCaptureWidthMode(AppSettings::CaptureWidthMode::pcSp, defaults_);
  controller().open(*viewModel_, cookieURL, std::nullopt);
  ASSERT_TRUE(waitUntilShown(cookieURL));
  // The window's own session keeps the cookie while the window is open.
  ASSERT_TRUE(openAndWaitUntilCapturable(url));
  EXPECT_EQ(lastCookieFor("/page"), std::optional<std::string>("kvn=first"));

  // A capture of two widths at once that never ends by itself.
  const auto pipelines = std::vector{std::make_shared<HangingPipeline>(),
                                     std::make_shared<HangingPipeline>()};
  auto next = std::make_shared<std::size_t>(0);
  makePipeline_ = [pipelines, next](CapturePageAppearance) { return pipelines.at((*next)++); };
  controller().captureLivePanes(false);
  ASSERT_TRUE(waitUntil([&] { return pipelines[0]->started && pipelines[1]->started; }));
  const auto task = controller().captureTask();
  ASSERT_NE(task, nullptr);

  controller().window()->close();
  EXPECT_EQ(controller().window(), nullptr);
  EXPECT_EQ(controller().browser(), nullptr);
  EXPECT_EQ(controller().view(), nullptr);
  EXPECT_TRUE(task->isCancelled());
  for (const auto& pipeline : pipelines) EXPECT_EQ(pipeline->cancels, 1);
  EXPECT_FALSE(controller().isCapturing());
  EXPECT_EQ(controller().captureTask(), nullptr);
  EXPECT_TRUE(controller().activePipelines().empty());
  EXPECT_EQ(controller().captureStartURL(), std::nullopt);
  drainMainContext();
  // The cancelled capture stored nothing.
  runFor(std::chrono::milliseconds(300));
  EXPECT_TRUE(storedItems().empty());

  // The next window has a new, empty model in a new session: no cookie from before.
  controller().open(*viewModel_, url, std::nullopt);
  ASSERT_NE(controller().window(), nullptr);
  EXPECT_EQ(browser().state().queuedMessage, std::nullopt);
  ASSERT_TRUE(waitUntilShown(url));
  EXPECT_EQ(lastCookieFor("/page"), std::optional<std::string>(""));
  // Closing again, with nothing running, is as harmless; so is closing without a window.
  controller().window()->close();
  EXPECT_EQ(controller().window(), nullptr);
  controller().closeWindow();
}

TEST_F(BrowseCaptureWindowControllerTest, ClosingTheWindowEndsItsWebProcessesAtOnce) {
  server_.route("/hungry", LoopbackResponse{.body = memoryHungryPage()});
  AppSettings::setCaptureWidthMode(AppSettings::CaptureWidthMode::all, defaults_);
  const std::string url = server_.url("/hungry");
  ASSERT_TRUE(openAndWaitUntilCapturable(url));
  // Every pane's page spins in a loop that never yields, which no page closes by itself.
  std::vector<WebKitProcess> processes;
  for (std::size_t index = 0; index < 3; ++index) {
    WebKitBrowsePane& pane = browser().pane(index);
    ASSERT_TRUE(waitUntil([&] { return !pane.watchedView().processes().empty(); })) << index;
    const auto reported = pane.watchedView().processes();
    processes.insert(processes.end(), reported.begin(), reported.end());
    startHog(pane.view(), 16);
  }
  ASSERT_TRUE(webProcessRuns(processes.back()));

  controller().window()->close();
  ASSERT_EQ(controller().browser(), nullptr);
  EXPECT_TRUE(waitUntil([&] { return std::ranges::none_of(processes, webProcessRuns); }));
}

TEST_F(BrowseCaptureWindowControllerTest, CtrlWClosesTheWindowAndStopsTheCaptureAsClosingDoes) {
  const std::string url = server_.url("/page");
  controller().open(*viewModel_, url, std::nullopt);
  ASSERT_TRUE(waitUntilShown(url));
  const std::string title = KVNLocalization::text("確認して取り込み");
  // Ctrl+W reaches the window also while its page has the keyboard focus.
  GtkWidget* page = browser().webPC().widget();
  ASSERT_TRUE(waitUntil([&] { return gtk_widget_get_mapped(page); }));
  ASSERT_TRUE(RealPointer::click(page, 100, 100));
  ASSERT_TRUE(waitUntil([&] { return gtk_widget_has_focus(page); }));
  auto pipeline = std::make_shared<HangingPipeline>();
  makePipeline_ = [pipeline](CapturePageAppearance) { return pipeline; };
  controller().captureLivePanes(false);
  ASSERT_TRUE(waitUntil([&] { return pipeline->started; }));
  const auto task = controller().captureTask();
  ASSERT_NE(task, nullptr);

  ASSERT_TRUE(RealPointer::keyInWindow(title, "ctrl+w"));
  ASSERT_TRUE(waitUntil([&] { return controller().window() == nullptr; }));
  EXPECT_EQ(controller().browser(), nullptr);
  EXPECT_TRUE(task->isCancelled());
  EXPECT_EQ(pipeline->cancels, 1);
  EXPECT_FALSE(controller().isCapturing());
  drainMainContext();
  runFor(std::chrono::milliseconds(300));
  EXPECT_TRUE(storedItems().empty());
}

TEST_F(BrowseCaptureWindowControllerTest, RefusingWriteGateOpensNoWindow) {
  viewModel_->enterReadOnlyMode("read only");
  controller().open(*viewModel_, server_.url("/page"), "a message");
  EXPECT_EQ(controller().window(), nullptr);
  EXPECT_EQ(controller().browser(), nullptr);
  runFor(std::chrono::milliseconds(200));
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(BrowseCaptureWindowControllerTest, BringingToFrontWaitsForTheNextTurnAndOutlivesNothing) {
  controller().open(*viewModel_, std::nullopt, std::nullopt);
  ASSERT_NE(controller().window(), nullptr);
  controller().window()->hide();
  controller().activateApplicationAndBringCaptureToFront();
  EXPECT_FALSE(controller().window()->get_visible());
  EXPECT_TRUE(waitUntil([&] { return controller().window()->get_visible(); }));

  // A request left pending when the controller goes does nothing.
  controller().activateApplicationAndBringCaptureToFront();
  controller_.reset();
  drainMainContext();
}

}  // namespace
}  // namespace kvn::test
