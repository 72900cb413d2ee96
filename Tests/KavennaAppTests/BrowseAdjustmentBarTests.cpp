#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "KavennaApp/Browse/BrowseModel.hpp"
#include "KavennaApp/BrowseWindow/BrowseAdjustmentBar.hpp"
#include "KavennaApp/BrowseWindow/BrowseCaptureView.hpp"
#include "Support/BrowseStripHarness.hpp"
#include "Support/GtkInit.hpp"
#include "Support/MainLoop.hpp"
#include "Support/RealPointer.hpp"

namespace kvn::test {
namespace {

using Harness = BrowseStripHarness;
using Mode = AppSettings::CaptureWidthMode;

// A page whose top is a sticky header and the rest a long body.
constexpr const char* headerPage =
    "<!doctype html><html><head><meta name=viewport content='width=device-width'></head>"
    "<body style='margin:0'><header style='position:sticky;top:0;height:80px;"
    "background:#246'>header</header><div style='height:3000px'>body</div></body></html>";

// The whole browse window on a loopback page.
class BrowseAdjustmentBarTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { initGtk(); }

  std::unique_ptr<Harness> openWindow(Mode mode, int width = 1900) {
    Harness::Options options;
    options.content = Harness::Content::windowView;
    options.widthMode = mode;
    options.windowWidth = width;
    auto harness = std::make_unique<Harness>(options);
    harness->server().route("/header", LoopbackResponse{.body = headerPage});
    EXPECT_TRUE(harness->showPage("/header"));
    return harness;
  }
};

TEST_F(BrowseAdjustmentBarTest, UndoAndResetFollowTheCountOfTheWidthAdjusted) {
  auto harness = openWindow(Mode::all);
  BrowseModel& model = harness->model();
  BrowseCaptureView& view = harness->view();
  BrowseAdjustmentBar& bar = view.adjustmentBar();
  EXPECT_FALSE(bar.get_visible());

  g_signal_emit_by_name(view.workflowBar().pageAdjustmentButton().gobj(), "clicked");
  ASSERT_TRUE(model.isAdjusting(ResponsiveWidth::pc));
  EXPECT_TRUE(bar.get_visible());
  EXPECT_FALSE(view.workflowBar().get_visible());
  EXPECT_FALSE(view.guidanceBar().get_visible());
  EXPECT_TRUE(bar.targetButton(0).get_active());
  EXPECT_TRUE(bar.targetButton(1).get_visible());
  EXPECT_FALSE(bar.undoButton().get_sensitive());
  EXPECT_FALSE(bar.resetButton().get_sensitive());

  // A real click on the sticky header hides it: undo and reset come alive.
  runFor(std::chrono::milliseconds(500));
  ASSERT_TRUE(RealPointer::click(model.webPC().widget(), 200, 40));
  ASSERT_TRUE(waitUntil([&] { return model.activeAdjustmentCount() == 1; }, Harness::pageWait));
  EXPECT_TRUE(bar.undoButton().get_sensitive());
  EXPECT_TRUE(bar.resetButton().get_sensitive());

  // The smartphone pane has nothing hidden: its count alone decides.
  bar.targetButton(2).set_active(true);
  EXPECT_TRUE(model.isAdjusting(ResponsiveWidth::sp));
  EXPECT_FALSE(bar.undoButton().get_sensitive());
  bar.targetButton(0).set_active(true);
  EXPECT_TRUE(bar.undoButton().get_sensitive());
  g_signal_emit_by_name(bar.undoButton().gobj(), "clicked");
  EXPECT_TRUE(waitUntil([&] { return model.activeAdjustmentCount() == 0; }, Harness::pageWait));
  EXPECT_FALSE(bar.undoButton().get_sensitive());

  // Escape ends adjustment mode, and the workflow and guidance bars return.
  ASSERT_TRUE(RealPointer::key("Escape"));
  ASSERT_TRUE(waitUntil([&] { return !model.state().activeAdjustmentWidth; }, Harness::pageWait));
  EXPECT_FALSE(bar.get_visible());
  EXPECT_TRUE(view.workflowBar().get_visible());
  EXPECT_TRUE(view.guidanceBar().get_visible());
}

TEST_F(BrowseAdjustmentBarTest, TheTargetChoiceOffersTheShownWidthsOnly) {
  struct Case {
    Mode mode;
    bool pcOnlyLabel;
    bool tabletOffered;
  };
  const Case cases[] = {
      {Mode::pc, true, false},
      {Mode::pcSp, false, false},
      {Mode::all, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode.rawValue()));
    auto harness = openWindow(c.mode);
    harness->model().beginAdjustment(ResponsiveWidth::pc);
    BrowseAdjustmentBar& bar = harness->view().adjustmentBar();
    EXPECT_EQ(bar.targetLabel().get_visible(), c.pcOnlyLabel);
    EXPECT_EQ(bar.targetButton(0).is_visible(), !c.pcOnlyLabel);
    EXPECT_EQ(bar.targetButton(1).is_visible(), c.tabletOffered);
    EXPECT_EQ(bar.targetButton(2).is_visible(), !c.pcOnlyLabel);
  }
}

TEST_F(BrowseAdjustmentBarTest, ANarrowWindowStacksTheBarWithCompactButtons) {
  auto harness = openWindow(Mode::all, 700);
  harness->model().beginAdjustment(ResponsiveWidth::pc);
  BrowseAdjustmentBar& bar = harness->view().adjustmentBar();
  ASSERT_TRUE(waitUntil([&] { return !bar.isWide(); }, std::chrono::seconds(30)));
  EXPECT_FALSE(bar.undoButton().get_child_visible());
  EXPECT_TRUE(bar.compactUndoButton().get_child_visible());
  harness->window().set_default_size(2000, 900);
  ASSERT_TRUE(waitUntil([&] { return bar.isWide(); }, std::chrono::seconds(30)));
  EXPECT_TRUE(bar.undoButton().get_child_visible());
  EXPECT_FALSE(bar.compactUndoButton().get_child_visible());
}

}  // namespace
}  // namespace kvn::test
