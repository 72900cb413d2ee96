// The capture road end to end: the browse-and-capture window's live panes (WebKitGTK under Xvfb,
// pages from a loopback server) captured by the engine's pipelines into a temporary library.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BrowseCaptureWindowFixture.hpp"
#include "KavennaApp/Browse/BrowseJavaScriptEvaluator.hpp"
#include "KavennaApp/BrowseWindow/BrowseCaptureView.hpp"
#include "KavennaApp/BrowseWindow/BrowsePaneStrip.hpp"
#include "KavennaApp/Services/CaptureSettingsStore.hpp"
#include "KVNCaptureKit/Images/CaptureImageDecoder.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "Support/FileText.hpp"
#include "Support/MemoryHungryPage.hpp"
#include "Support/MotionPage.hpp"
#include "Support/RealPointer.hpp"

namespace kvn::test {
namespace {

// A page of 4,000 points with a small badge to hide and a link to another page.
constexpr const char* roadPage =
    "<!doctype html><html><head><title>road</title><style>"
    "body{margin:0;font:16px sans-serif}"
    "#badge{position:absolute;left:10px;top:80px;width:30px;height:30px;background:#e0e}"
    ".band{height:1000px}.a{background:#3a6}.b{background:#36c}"
    "</style></head><body>"
    "<a id='link' href='/other'>other page</a><div id='badge'></div>"
    "<div class='band a'></div><div class='band b'></div>"
    "<div class='band a'></div><div class='band b'></div>"
    "</body></html>";

// Fixture for every test below. A test picks the width mode, opens a page, may swap
// `makePipeline_`, and captures. It then waits for the window to close, as after a stored success,
// or for the capture to end with the window still open, as after a failure, and compares the
// library, messages and sounds.
class BrowseCaptureRoadTest : public BrowseCaptureWindowControllerTest {
 protected:
  void SetUp() override {
    BrowseCaptureWindowControllerTest::SetUp();
    server_.route("/road", LoopbackResponse{.body = roadPage});
    // The default is every width. Tests that need fewer set their own mode before they open the
    // page.
    AppSettings::setCaptureWidthMode(AppSettings::CaptureWidthMode::all, defaults_);
  }

  // Engine pipelines changed by `alter`, with a step at each capture's start; the widths whose
  // captures started, in order.
  void alterPipelines(std::function<void(ResponsiveWidth, CaptureAttempt&)> alter,
                      std::function<void(ResponsiveWidth)> onStart = {}) {
    // Both callbacks are copied into the factory, because it is called long after this method
    // returned. The real engine still does the capture; `alter` can then rewrite the attempt it
    // produced.
    makePipeline_ = [this, alter, onStart](CapturePageAppearance appearance) {
      auto pipeline = std::make_shared<AlteredPipeline>();
      pipeline->engine = BrowseCaptureWindowController::makeEnginePipeline(appearance);
      pipeline->alter = alter;
      // The width is recorded before the extra step runs, so `started_` is complete even if that
      // step upsets the page. Nothing here clears the list: a test that captures several times
      // must do so itself.
      pipeline->onStart = [this, onStart](ResponsiveWidth width) {
        started_.push_back(width);
        // Calling an empty `std::function` throws, and the default argument is empty, hence the
        // check.
        if (onStart) onStart(width);
      };
      return pipeline;
    };
  }

  // Fits captures that end in success only. After a failed or stopped capture the window stays
  // open and this would run into its timeout; those tests use `waitUntilCaptureEnds`.
  bool waitUntilWindowCloses() {
    return waitUntil([&] { return controller().window() == nullptr; }, captureWait);
  }

  std::string roadURL() const { return server_.url("/road"); }

  // One entry for each started capture, retries included, so a width tried twice appears twice.
  std::vector<ResponsiveWidth> started_;
};

TEST_F(BrowseCaptureRoadTest, CtrlSStoresEveryWidthWithTheAdjustmentAndASecondCaptureIsUnchanged) {
  const std::string url = roadURL();
  ASSERT_TRUE(openAndWaitUntilCapturable(url));
  // The user hides the badge in the PC pane with a real click.
  browser().beginAdjustment(ResponsiveWidth::pc);
  // A fixed pause, unlike the polls around it: it gives the adjustment mode time to reach the page
  // before the click.
  runFor(std::chrono::milliseconds(500));
  // The badge covers x 10 to 40 and y 80 to 110 in the page, so (25, 95) is its centre. Changing
  // its style in `roadPage` means changing these numbers too.
  ASSERT_TRUE(RealPointer::click(browser().webPC().widget(), 25, 95));
  ASSERT_TRUE(waitUntil([&] { return browser().state().adjustmentCounts.pc() == 1; }));
  browser().endAdjustment();
  ASSERT_TRUE(waitUntil([&] { return browser().canCapture(); }));

  // A real key press, so the shortcut itself is covered; the other tests call `captureLivePanes`
  // directly.
  ASSERT_TRUE(RealPointer::keyInWindow(KVNLocalization::text("確認して取り込み"), "ctrl+s"));
  ASSERT_TRUE(waitUntilWindowCloses());
  std::vector<ItemMetadata> items = storedItems();
  ASSERT_EQ(items.size(), 1u);
  // `item` and `first` refer into `items`, which is assigned anew after the second capture.
  // Neither may be used past that point.
  const ItemMetadata& item = items.front();
  EXPECT_EQ(item.url, url);
  ASSERT_EQ(item.captures.size(), 1u);
  const CaptureGeneration& first = item.captures.front();
  EXPECT_EQ(first.captureStatus, CaptureStatus::succeeded);
  ASSERT_TRUE(first.path.has_value());
  EXPECT_TRUE(std::filesystem::is_regular_file(viewModel_->store().imageURL(item.id, *first.path)));
  ASSERT_TRUE(first.variants.has_value());
  // The PC image is the generation's own `path`; the tablet and smartphone images hang off it as
  // variants, so both places have to be checked.
  for (const ResponsiveWidth width : ResponsiveWidth::variantCases) {
    const auto variant = first.variants->variant(width);
    ASSERT_TRUE(variant && variant->path) << width.rawValue();
    EXPECT_TRUE(std::filesystem::is_regular_file(
        viewModel_->store().imageURL(item.id, *variant->path)));
  }
  ASSERT_TRUE(first.adjustments().has_value());
  // The click was made in the PC pane alone, so its one hidden region counts there and the
  // tablet's count stays at zero.
  EXPECT_EQ(first.adjustments()->pc(), 1);
  EXPECT_EQ(first.adjustments()->regions(ResponsiveWidth::pc).size(), 1u);
  EXPECT_EQ(first.adjustments()->tablet(), 0);
  // The main window selects the new item and highlights it as just captured.
  EXPECT_TRUE(waitUntil([&] { return viewModel_->selectedItemID() == item.id; }));
  EXPECT_EQ(viewModel_->recentlyCapturedItemID(), std::optional<std::string>(item.id));
  // Three is the PC width plus the two variants. The two-width and one-width tests below see other
  // numbers or texts.
  EXPECT_EQ(viewModel_->warningMessage(),
            std::optional<std::string>(KVNLocalization::text("%lld面を取り込みました。", {3})));
  EXPECT_EQ(sounds_->played, std::vector<SystemSound>{SystemSound::glass});
  EXPECT_EQ(viewModel_->incompleteWidthCaptureAlert(), std::nullopt);

  // The same page again, unchanged but for the badge, which is too small to count.
  ASSERT_TRUE(openAndWaitUntilCapturable(url));
  // The window's last message before it closed.
  std::optional<std::string> windowMessage;
  // Starts as the opposite of the expected kind, so the last check can pass only if the handler
  // really ran.
  BrowseMessageKind windowMessageKind = BrowseMessageKind::error;
  // The window is gone once the capture succeeds, so its message is collected through the signal
  // while it lives instead of being read afterwards. The handler writes to locals of this test,
  // which outlive the window because the test waits for it to close.
  BrowseModel* model = controller().browser();
  model->signalPropertyChanged().connect(
      [&windowMessage, &windowMessageKind, model](BrowseModel::Property property) {
        // The signal fires for other properties as well. Each new message overwrites the one
        // before, which leaves the last one at the end.
        if (property != BrowseModel::Property::queuedMessage) return;
        windowMessage = model->state().queuedMessage;
        windowMessageKind = model->state().queuedMessageKind;
      });
  controller().captureLivePanes(false);
  ASSERT_TRUE(waitUntilWindowCloses());
  items = storedItems();
  ASSERT_EQ(items.size(), 1u);
  // The same URL adds a second generation to the existing item; it does not make a second item.
  ASSERT_EQ(items.front().captures.size(), 2u);
  EXPECT_EQ(items.front().captures.back().changed, std::optional<bool>(false));
  const std::string unchanged = KVNLocalization::text("前回からほぼ変化はありません。");
  EXPECT_EQ(viewModel_->warningMessage(),
            std::optional<std::string>(KVNLocalization::text("%lld面を取り込みました。", {3}) +
                                       unchanged));
  // Both windows append the same "unchanged" sentence, but this one puts a space before it and the
  // main window's notice does not.
  EXPECT_EQ(windowMessage,
            std::optional<std::string>(
                KVNLocalization::text("✓ %lld面を取り込みました（PC正＋追従幅をバリアント保存）",
                                      {3}) +
                " " + unchanged));
  EXPECT_EQ(windowMessageKind, BrowseMessageKind::success);
}

// A moved page is treated differently from a failed capture: no item is stored at all, not even
// one marked as failed, since the image could belong to another page.
TEST_F(BrowseCaptureRoadTest, APageThatMovesDuringTheCaptureStoresNothing) {
  struct Case {
    const char* name;
    const char* script;
  };
  // The first script changes the URL, the second loads the same URL again. Both must be caught, so
  // comparing addresses alone would not be enough.
  const Case cases[] = {
      {"a link click", "document.getElementById('link').click(); return true;"},
      {"a reload by the page", "location.reload(); return true;"},
  };
  // Two widths, which is why the notice after the final capture counts 2.
  AppSettings::setCaptureWidthMode(AppSettings::CaptureWidthMode::pcSp, defaults_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases share one fixture. Without the reset, the second would find two sounds where one
    // is expected, and could pass on the first one's error message.
    sounds_->played.clear();
    viewModel_->setErrorMessage(std::nullopt);
    ASSERT_TRUE(openAndWaitUntilCapturable(roadURL()));
    alterPipelines({}, [&](ResponsiveWidth width) {
      // The step runs at the start of each width, and this mode has two. The guard makes the page
      // move once, in the PC pane.
      if (width != ResponsiveWidth::pc) return;
      // What the page does while the capture runs.
      Task<WebKitScriptResult> moving =
          BrowseJavaScriptEvaluator::evaluate(c.script, browser().webPC().view(), "");
      // Started and not waited for, so the page moves while the capture goes on.
      std::move(moving).start({});
    });
    controller().captureLivePanes(false);
    ASSERT_TRUE(waitUntilCaptureEnds());
    EXPECT_TRUE(storedItems().empty());
    // The checks below read the state of the window's browser, so a closed window has to end the
    // test here.
    ASSERT_NE(controller().window(), nullptr);
    EXPECT_EQ(browser().state().queuedMessage,
              std::optional<std::string>(KVNLocalization::text(
                  "取り込み中にページが移動したため、保存しませんでした。表示を確認してもう一度取り込んでください。")));
    EXPECT_EQ(browser().state().queuedMessageKind, BrowseMessageKind::error);
    EXPECT_EQ(viewModel_->errorMessage(),
              std::optional<std::string>(KVNLocalization::text(
                  "取り込み中にURLが変わったため、誤ったページへの保存を防止しました。")));
    EXPECT_EQ(sounds_->played, std::vector<SystemSound>{SystemSound::basso});
    EXPECT_FALSE(browser().state().isBusy);
    EXPECT_EQ(browser().state().capturePhase, BrowseCapturePhase::idle());
    // The refused capture left the window open; it is closed by hand so that the next case opens a
    // fresh one.
    controller().closeWindow();
  }

  // The next capture stores the page, and its notice takes the place of the red banner.
  makePipeline_ = nullptr;
  ASSERT_TRUE(openAndWaitUntilCapturable(roadURL()));
  controller().captureLivePanes(false);
  ASSERT_TRUE(waitUntilWindowCloses());
  EXPECT_EQ(storedItems().size(), 1u);
  EXPECT_EQ(viewModel_->errorMessage(), std::nullopt);
  EXPECT_EQ(viewModel_->warningMessage(),
            std::optional<std::string>(KVNLocalization::text("%lld面を取り込みました。", {2})));
}

TEST_F(BrowseCaptureRoadTest, TheCoversStopButtonStoresNothingAndTheNextPressWorks) {
  AppSettings::setCaptureWidthMode(AppSettings::CaptureWidthMode::pc, defaults_);
  ASSERT_TRUE(openAndWaitUntilCapturable(roadURL()));
  // One shared pipeline is handed out for every request, so the test can watch `started` and
  // `cancels` on the very object the capture uses.
  auto pipeline = std::make_shared<HangingPipeline>();
  makePipeline_ = [pipeline](CapturePageAppearance) { return pipeline; };
  controller().captureLivePanes(false);
  ASSERT_TRUE(waitUntil([&] { return pipeline->started; }));
  EXPECT_TRUE(browser().state().isBusy);
  EXPECT_EQ(browser().state().capturePhase,
            BrowseCapturePhase::capturing({ResponsiveWidth::pc}, 0, 1));
  // Work under way, which has not succeeded yet: no check mark beside it.
  EXPECT_EQ(browser().state().queuedMessage,
            std::optional<std::string>(KVNLocalization::text("取り込み中…（PC幅の今の表示のまま）")));
  EXPECT_EQ(browser().state().queuedMessageKind, BrowseMessageKind::progress);
  EXPECT_FALSE(controller().view()->workflowBar().statusSymbol().get_visible());
  // A second press while the capture runs does nothing.
  controller().captureLivePanes(false);

  Gtk::Button& stop = controller().view()->paneStrip().cancelButton();
  // The click point is half the button's width and height, so the button must be mapped and have a
  // size first. At width 0 the click would land on its edge.
  ASSERT_TRUE(waitUntil([&] { return stop.get_mapped() && stop.get_width() > 0; }));
  ASSERT_TRUE(RealPointer::click(GTK_WIDGET(stop.gobj()), stop.get_width() / 2.0,
                                 stop.get_height() / 2.0));
  ASSERT_TRUE(waitUntilCaptureEnds());
  // One press of the button reaches the pipeline as exactly one cancel.
  EXPECT_EQ(pipeline->cancels, 1);
  EXPECT_TRUE(storedItems().empty());
  EXPECT_EQ(browser().state().queuedMessage,
            std::optional<std::string>(KVNLocalization::text("取り込みを中止しました")));
  // A stop the user asked for is a warning, not an error: no sound is played, and the panes'
  // syncing is running again.
  EXPECT_EQ(browser().state().queuedMessageKind, BrowseMessageKind::warning);
  EXPECT_FALSE(browser().state().isBusy);
  EXPECT_FALSE(browser().syncPaused());
  EXPECT_TRUE(sounds_->played.empty());

  // The window is ready for another capture at once.
  makePipeline_ = nullptr;
  controller().captureLivePanes(false);
  ASSERT_TRUE(waitUntilWindowCloses());
  EXPECT_EQ(storedItems().size(), 1u);
}

TEST_F(BrowseCaptureRoadTest, WidthsWithoutImageAreReportedAndTheGenerationIsStillStored) {
  // With seam correction off, the alert has no reason to suggest turning it off, which is checked
  // further down.
  defaults_.setBoolean(AppSettings::seamCorrectionKey, false);
  ASSERT_TRUE(openAndWaitUntilCapturable(roadURL()));
  // The tablet's attempt claims success without an image; the smartphone's fails every time.
  alterPipelines([](ResponsiveWidth width, CaptureAttempt& attempt) {
    // Only the image goes; the status still says succeeded. This differs from the empty but
    // present image data in the test of the refusing store.
    if (width == ResponsiveWidth::tablet) attempt.imageData.reset();
    if (width == ResponsiveWidth::sp) {
      // The whole attempt is replaced, so the image the engine made is dropped along with its
      // status.
      attempt = CaptureAttempt{.status = CaptureStatus::failed,
                               .failureReason = FailureReason::timeout};
    }
  });
  controller().captureLivePanes(false);
  ASSERT_TRUE(waitUntilWindowCloses());

  const std::vector<ItemMetadata> items = storedItems();
  ASSERT_EQ(items.size(), 1u);
  const CaptureGeneration& generation = items.front().captures.back();
  // The PC capture alone decides the status of the generation. It stays succeeded although both
  // variants lack an image.
  EXPECT_EQ(generation.captureStatus, CaptureStatus::succeeded);
  // Tried widths without an image are recorded without a file.
  for (const ResponsiveWidth width : ResponsiveWidth::variantCases) {
    // A missing variant and a variant without a path both pass; what must not exist is a path to a
    // file.
    const auto variant = generation.variants ? generation.variants->variant(width) : std::nullopt;
    EXPECT_FALSE(variant && variant->path) << width.rawValue();
  }
  ASSERT_TRUE(viewModel_->incompleteWidthCaptureAlert().has_value());
  const IncompleteWidthCaptureAlert& alert = *viewModel_->incompleteWidthCaptureAlert();
  // A width counts as failed here when it has no image, whatever its attempt claimed, so the
  // tablet is listed beside the smartphone.
  EXPECT_EQ(alert.failedWidths,
            (std::vector<ResponsiveWidth>{ResponsiveWidth::tablet, ResponsiveWidth::sp}));
  EXPECT_EQ(alert.succeededWidths, std::vector<ResponsiveWidth>{ResponsiveWidth::pc});
  EXPECT_FALSE(alert.suggestsDisablingSeamCorrection);
  // The alert takes the place of the usual notice; the two are not shown together. The success
  // sound is still played.
  EXPECT_EQ(viewModel_->warningMessage(), std::nullopt);
  EXPECT_EQ(sounds_->played, std::vector<SystemSound>{SystemSound::glass});
  // The failed smartphone width ran once more alone; the tablet's "success" is not retried.
  std::map<ResponsiveWidth, int> runs;
  // Counts are compared instead of the order, as this test is about how often each width ran. A
  // width that never started would read as 0.
  for (const ResponsiveWidth width : started_) ++runs[width];
  EXPECT_EQ(runs[ResponsiveWidth::pc], 1);
  EXPECT_EQ(runs[ResponsiveWidth::tablet], 1);
  EXPECT_EQ(runs[ResponsiveWidth::sp], 2);
}

// The same single tablet failure is played in both modes. In parallel it is repaired by a retry
// and leaves no trace; one at a time it stays and raises the alert.
TEST_F(BrowseCaptureRoadTest, AWidthThatFailsInParallelIsRetriedAloneOnceAndOnlyThen) {
  struct Case {
    const char* name;
    bool parallel;
    std::vector<ResponsiveWidth> expectedStarts;
    bool tabletStored;
  };
  const Case cases[] = {
      // The tablet starts beside the others and once more alone; its retry succeeds.
      {"parallel", true,
       {ResponsiveWidth::sp, ResponsiveWidth::tablet, ResponsiveWidth::pc,
        ResponsiveWidth::tablet},
       true},
      // One width after the other in pane order, and nothing is tried twice.
      {"one at a time", false, {ResponsiveWidth::pc, ResponsiveWidth::tablet, ResponsiveWidth::sp},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    defaults_.setBoolean(AppSettings::parallelWidthCaptureKey, c.parallel);
    // Cleared for each case, because the exact order of starts is compared below and the list
    // would otherwise still hold the previous four.
    started_.clear();
    viewModel_->setIncompleteWidthCaptureAlert(std::nullopt);
    ASSERT_TRUE(openAndWaitUntilCapturable(roadURL()));
    // The counter is shared by every copy of the callback, so it keeps counting across all
    // pipelines that are made. It is new for each case, so each one fails its first tablet run.
    auto tabletRuns = std::make_shared<int>(0);
    alterPipelines([tabletRuns](ResponsiveWidth width, CaptureAttempt& attempt) {
      // The width is tested first, so other widths do not advance the counter. The first tablet
      // run sees 0 and fails; a retry sees 1 and keeps the engine's real result.
      if (width == ResponsiveWidth::tablet && (*tabletRuns)++ == 0) {
        attempt = CaptureAttempt{.status = CaptureStatus::failed,
                                 .failureReason = FailureReason::timeout};
      }
    });
    controller().captureLivePanes(false);
    ASSERT_TRUE(waitUntilWindowCloses());
    // The smallest capture goes first when widths run together.
    EXPECT_EQ(started_, c.expectedStarts);
    // Taken as a copy, so it does not depend on the list from `storedItems()` staying alive.
    const CaptureGeneration generation = storedItems().front().captures.back();
    ASSERT_TRUE(generation.variants.has_value());
    EXPECT_EQ(generation.variants->tablet && generation.variants->tablet->path, c.tabletStored);
    EXPECT_TRUE(generation.variants->sp && generation.variants->sp->path);
    // The alert appears exactly when the tablet image is missing, so a width rescued by its retry
    // is not reported.
    EXPECT_EQ(viewModel_->incompleteWidthCaptureAlert().has_value(), !c.tabletStored);
  }
}

// Without a PC image there is no success to show, yet the attempt is kept in the history with its
// reason. Compare the moved page, which stores nothing.
TEST_F(BrowseCaptureRoadTest, AFailedPCCaptureIsStoredAsFailedAndTheWindowStaysOpen) {
  AppSettings::setCaptureWidthMode(AppSettings::CaptureWidthMode::pc, defaults_);
  ASSERT_TRUE(openAndWaitUntilCapturable(roadURL()));
  alterPipelines([](ResponsiveWidth, CaptureAttempt& attempt) {
    attempt = CaptureAttempt{.status = CaptureStatus::failed,
                             .failureReason = FailureReason::timeout};
  });
  controller().captureLivePanes(false);
  ASSERT_TRUE(waitUntilCaptureEnds());
  ASSERT_NE(controller().window(), nullptr);
  const std::vector<ItemMetadata> items = storedItems();
  ASSERT_EQ(items.size(), 1u);
  ASSERT_EQ(items.front().captures.size(), 1u);
  EXPECT_EQ(items.front().captures.front().captureStatus, CaptureStatus::failed);
  EXPECT_EQ(items.front().captures.front().failureReason,
            std::optional<FailureReason>(FailureReason::timeout));
  EXPECT_EQ(browser().state().queuedMessage,
            std::optional<std::string>(
                KVNLocalization::text("キャプチャに失敗しました（撮影失敗として記録）")));
  EXPECT_EQ(sounds_->played, std::vector<SystemSound>{SystemSound::basso});
  EXPECT_TRUE(waitUntil([&] { return viewModel_->selectedItemID() == items.front().id; }));
  // The item is selected so the user sees the failure, but the highlight for a fresh capture is
  // kept for successes.
  EXPECT_EQ(viewModel_->recentlyCapturedItemID(), std::nullopt);
}

TEST_F(BrowseCaptureRoadTest, APageStoppedAtItsMemoryLimitDuringTheCaptureIsStoredAsFailed) {
  // Set before the page is opened and held by this local until the test ends, so the limit covers
  // the page's whole life.
  const ScopedWebMemoryLimit limit(smallWebMemoryLimit);
  server_.route("/hungry", LoopbackResponse{.body = memoryHungryPage()});
  AppSettings::setCaptureWidthMode(AppSettings::CaptureWidthMode::pc, defaults_);
  ASSERT_TRUE(openAndWaitUntilCapturable(server_.url("/hungry")));
  // The page loads normally and grows only once the capture starts. If it grew earlier, it might
  // never become capturable.
  alterPipelines({}, [&](ResponsiveWidth) {
    Task<WebKitScriptResult> growing =
        BrowseJavaScriptEvaluator::evaluate("grow(); return true;", browser().webPC().view(), "");
    std::move(growing).start({});
  });
  controller().captureLivePanes(false);
  ASSERT_TRUE(waitUntilCaptureEnds());
  ASSERT_NE(controller().window(), nullptr);
  const std::vector<ItemMetadata> items = storedItems();
  // If nothing was stored, the messages of both windows are printed, which tells why the capture
  // was turned away.
  ASSERT_EQ(items.size(), 1u) << browser().state().queuedMessage.value_or("-") << " / "
                              << viewModel_->errorMessage().value_or("-");
  ASSERT_EQ(items.front().captures.size(), 1u);
  EXPECT_EQ(items.front().captures.front().captureStatus, CaptureStatus::failed);
  EXPECT_EQ(browser().state().queuedMessage,
            std::optional<std::string>(
                KVNLocalization::text("キャプチャに失敗しました（撮影失敗として記録）")));
  EXPECT_EQ(sounds_->played, std::vector<SystemSound>{SystemSound::basso});
  // The pane says why its page is gone.
  ASSERT_TRUE(waitUntil([&] { return browser().paneFailure(0).has_value(); }));
  // Pane 0 is the PC pane. The failed capture and the pane's own failure are separate reports, so
  // the cause is checked here as well as in the stored item.
  EXPECT_EQ(browser().paneFailure(0)->processEnd,
            std::optional<WebKitProcessTermination>(WebKitProcessTermination::exceededMemoryLimit));
}

TEST_F(BrowseCaptureRoadTest, AStoreThatRefusesTheCaptureLeavesNothingBehind) {
  AppSettings::setCaptureWidthMode(AppSettings::CaptureWidthMode::pc, defaults_);
  ASSERT_TRUE(openAndWaitUntilCapturable(roadURL()));
  // A success without image bytes: the store refuses to write it.
  alterPipelines([](ResponsiveWidth, CaptureAttempt& attempt) { attempt.imageData->clear(); });
  controller().captureLivePanes(false);
  ASSERT_TRUE(waitUntilCaptureEnds());
  ASSERT_NE(controller().window(), nullptr);
  EXPECT_TRUE(storedItems().empty());
  // The folder may be absent or empty, both are fine. A leftover item folder would mean that the
  // refused write was not undone.
  const std::filesystem::path items = folder_ / "MyLibrary.library" / "items";
  if (std::filesystem::exists(items)) EXPECT_TRUE(std::filesystem::is_empty(items));
  EXPECT_EQ(browser().state().queuedMessage,
            std::optional<std::string>(KVNLocalization::text("取り込みに失敗しました")));
  // The server's port is known only at run time, so the expected address is put together here.
  EXPECT_EQ(viewModel_->errorMessage(),
            std::optional<std::string>(KVNLocalization::text(
                "取り込みに失敗しました（対象: %@）。",
                {"http://127.0.0.1:" + std::to_string(server_.port()) + "/road"})));
  EXPECT_EQ(sounds_->played, std::vector<SystemSound>{SystemSound::basso});
  EXPECT_FALSE(browser().state().isBusy);
}

TEST_F(BrowseCaptureRoadTest, CapturingAnotherPageDeletesTheOriginItemOnlyWhenNeverCaptured) {
  AppSettings::setCaptureWidthMode(AppSettings::CaptureWidthMode::pc, defaults_);
  const std::string origin = server_.url("/page");
  const std::string other = roadURL();
  // The origin page has only a failed capture.
  ASSERT_TRUE(openAndWaitUntilCapturable(origin));
  // The failure is recorded as an item, which gives the origin an entry in the library but no
  // successful capture.
  alterPipelines([](ResponsiveWidth, CaptureAttempt& attempt) {
    attempt = CaptureAttempt{.status = CaptureStatus::failed,
                             .failureReason = FailureReason::httpError};
  });
  controller().captureLivePanes(false);
  ASSERT_TRUE(waitUntilCaptureEnds());
  ASSERT_EQ(storedItems().size(), 1u);
  // The main window's list is polled separately, since it may show the new item later than the
  // store holds it.
  ASSERT_TRUE(waitUntil([&] { return viewModel_->items()->size() == 1; }));

  // The user goes on to another page in the window and captures it, deleting the origin.
  makePipeline_ = nullptr;
  // Loaded in the same window, so the page it was opened with remains the origin. The wait below
  // also compares the URL, because `canCapture` alone could still be speaking of the page before.
  browser().load(other);
  ASSERT_TRUE(waitUntil([&] { return browser().canCapture() && browser().webPC().url() == other; },
                        pageWait));
  EXPECT_TRUE(browser().shouldConfirmDifferentCaptureURL());
  EXPECT_NE(controller().originItemForDeletion(), nullptr);
  // `true` asks for the origin item to be deleted after a successful capture; the other tests pass
  // `false`.
  controller().captureLivePanes(true);
  ASSERT_TRUE(waitUntilWindowCloses());
  EXPECT_TRUE(waitUntil([&] { return storedItems().size() == 1; }));
  // The library held one item before this capture too, so the count alone proves little. The URL
  // shows that the new page replaced the origin.
  EXPECT_EQ(storedItems().front().url, other);
  EXPECT_EQ(viewModel_->warningMessage(),
            std::optional<std::string>(KVNLocalization::text(
                "取り込み成功。元のページ（%@）を削除しました。",
                {"http://127.0.0.1:" + std::to_string(server_.port()) + "/page"})));

  // An origin with a successful capture is kept.
  ASSERT_TRUE(openAndWaitUntilCapturable(other));
  browser().load(origin);
  ASSERT_TRUE(waitUntil(
      [&] { return browser().canCapture() && browser().webPC().url() == origin; }, pageWait));
  // The roles are swapped now: `other` is the origin and has a successful capture, so it is not
  // offered for deletion.
  EXPECT_EQ(controller().originItemForDeletion(), nullptr);
  // Deletion is requested again, yet both items remain: the request has no effect without an
  // origin that may be deleted.
  controller().captureLivePanes(true);
  ASSERT_TRUE(waitUntilWindowCloses());
  EXPECT_TRUE(waitUntil([&] { return storedItems().size() == 2; }));
}

TEST_F(BrowseCaptureRoadTest, APageTallerThanTheLimitIsStoredCutAtTheLimit) {
  AppSettings::setCaptureWidthMode(AppSettings::CaptureWidthMode::pc, defaults_);
  // The four bands of `roadPage` alone make 4,000 points, so a limit of 1,500 is sure to cut it.
  defaults_.setInteger(AppSettings::maxCaptureHeightKey, 1500);
  ASSERT_TRUE(openAndWaitUntilCapturable(roadURL()));
  controller().captureLivePanes(false);
  ASSERT_TRUE(waitUntilWindowCloses());
  const std::vector<ItemMetadata> items = storedItems();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_TRUE(items.front().capture.truncated);
  const CaptureGeneration& generation = items.front().captures.back();
  ASSERT_TRUE(generation.height && generation.scale);
  // The limit is in points and the stored height in pixels. At a scale of 2, for example, 1,500
  // points give 3,000 pixels.
  EXPECT_EQ(*generation.height, static_cast<std::int64_t>(1500 * *generation.scale));
}

// A page whose pictures fade or slide in as they come into view, captured at the three widths
// straight after it loaded, before anyone scrolled it: every picture in every stored image is
// whole and of its full colour, as after scrolling the page to its bottom and waiting. Caught in
// motion, a picture shows lighter or shifted, at the joins of the tiles and in the last rows.
TEST_F(BrowseCaptureRoadTest, PicturesThatMoveInAreStoredAtRestWhenCapturedStraightAfterLoading) {
  // The pictures are routed before either page is opened, and both kinds of page are served with
  // the same set.
  for (int n = 0; n < MotionPage::bandCount; ++n) {
    server_.route(MotionPage::picturePath(n),
                  LoopbackResponse{.contentType = "image/png", .body = MotionPage::picturePNG(n)});
  }
  for (const MotionPage::Kind kind :
       {MotionPage::Kind::fadingLazyImages, MotionPage::Kind::slidingCards}) {
    SCOPED_TRACE(MotionPage::name(kind));
    const std::string path = kind == MotionPage::Kind::fadingLazyImages ? "/fading" : "/sliding";
    server_.route(path, LoopbackResponse{.body = MotionPage::html(kind)});
    ASSERT_TRUE(openAndWaitUntilCapturable(server_.url(path)));
    controller().captureLivePanes(false);
    ASSERT_TRUE(waitUntilWindowCloses());

    // In the second round the library also holds the first page's item, so it is looked up by URL.
    // If it is missing, the empty item returned here fails the check on its captures.
    const ItemMetadata item = [&] {
      for (const ItemMetadata& stored : storedItems()) {
        if (stored.url == server_.url(path)) return stored;
      }
      return ItemMetadata{};
    }();
    ASSERT_EQ(item.captures.size(), 1u);
    const CaptureGeneration& generation = item.captures.front();
    // The PC file and the variants are gathered in one map so that every width passes the same
    // checks. A width without a file stays in the map as empty and fails, instead of being
    // skipped.
    std::map<ResponsiveWidth, std::optional<std::string>> files{{ResponsiveWidth::pc, generation.path}};
    for (const ResponsiveWidth width : ResponsiveWidth::variantCases) {
      const auto variant = generation.variants ? generation.variants->variant(width) : std::nullopt;
      files[width] = variant ? variant->path : std::nullopt;
    }
    const CaptureSettings settings = CaptureSettingsStore::read(defaults_);
    for (const auto& [width, file] : files) {
      SCOPED_TRACE(width.rawValue());
      ASSERT_TRUE(file.has_value());
      const std::string bytes = fileText(viewModel_->store().imageURL(item.id, *file));
      const auto image = CaptureImageDecoder::decode(
          std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
          {10000, 100000, 400'000'000});
      ASSERT_TRUE(image);
      const double widthPoints = settings.widths.points(width);
      // The scale is worked out from the image itself: 2,560 pixels across a width of 1,280
      // points, for example, would give 2. Probe positions in points can then be turned into
      // pixels.
      const double scale = static_cast<double>(image->width()) / widthPoints;
      // Two pixels of slack allow for rounding. A page cut short would fail here, before the
      // pictures in its last rows are looked at.
      EXPECT_GE(static_cast<double>(image->height()), MotionPage::pageHeight * scale - 2);
      int probed = 0;
      const std::vector<MotionPage::Miss> misses =
          MotionPage::probePictures(*image, widthPoints, scale, probed);
      // An empty list of misses means little if no picture was examined, so the number probed must
      // match the number of bands.
      EXPECT_EQ(probed, MotionPage::bandCount);
      for (const MotionPage::Miss& miss : misses) {
        // Not fatal, so one run lists every wrong picture at every width, with the place and
        // colour found.
        ADD_FAILURE() << "picture " << miss.band << " at (" << miss.x << ", " << miss.y
                      << ") is rgb(" << miss.found.r << "," << miss.found.g << ","
                      << miss.found.b << ")";
      }
    }
  }
}

}  // namespace
}  // namespace kvn::test
