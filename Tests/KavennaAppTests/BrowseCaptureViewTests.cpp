/*
 * Shows a BrowseCaptureView in a window of its own, on pages from the test server, and checks when
 * it asks for a capture, which bars it shows and where its controls lie. The fixture makes the
 * model, the view and the window together, and the view's callbacks only record what was asked, so
 * no capture runs. Tests act through the view, the model or real key presses sent to the window by
 * its title, then read the recorded calls and the widgets' state. The model exists only once the
 * view has been made, so pages are loaded after that.
 */
#include <chrono>
#include <cstdlib>
#include <functional>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include "KavennaApp/Browse/BrowseModel.hpp"
#include "KavennaApp/BrowseWindow/BrowseCaptureView.hpp"
#include "KavennaApp/BrowseWindow/BrowsePaneStrip.hpp"
#include "KavennaApp/BrowseWindow/BrowseWorkflowBar.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "Support/BrowseModelFixture.hpp"
#include "Support/MainLoop.hpp"
#include "Support/RealPointer.hpp"
#include "Support/WindowScreenshot.hpp"

namespace kvn::test {
namespace {

using Mode = AppSettings::CaptureWidthMode;

class BrowseCaptureViewTest : public BrowseModelFixture {
 protected:
  // The window goes before the view it shows, and the view before the base fixture's teardown,
  // since the view was built on a reference to the model. A test that made no view has no window
  // to destroy.
  void TearDown() override {
    if (viewWindow_) viewWindow_->destroy();
    viewWindow_.reset();
    view_.reset();
    BrowseModelFixture::TearDown();
  }

  BrowseCaptureView& makeView(Mode mode, int width = 1500) {
    makeModel(mode);
    view_ = std::make_unique<BrowseCaptureView>(
        *model_, BrowseCaptureView::Callbacks{
                     .onCapture = [this](bool deleteOrigin) { captures_.push_back(deleteOrigin); },
                     .onCancelCapture = [this] { ++cancels_; },
                     .canDeleteOriginItem = [this] { return canDeleteOrigin_; },
                 });
    viewWindow_ = std::make_unique<Gtk::Window>();
    viewWindow_->set_title(title_);
    viewWindow_->set_default_size(width, 900);
    viewWindow_->set_child(*view_);
    viewWindow_->present();
    // Gives the main loop time to put the window on screen and lay it out before a test uses it.
    runFor(std::chrono::milliseconds(200));
    return *view_;
  }

  // Waits for `canCapture()` as well as the URL, as the tests go on to request captures. A failed
  // ASSERT leaves only this helper: the test is marked failed, but its body runs on.
  void showPage(const std::string& path) {
    model_->load(server_.url(path));
    ASSERT_TRUE(waitUntil(
        [&] {
          return model_->webPC().url() == server_.url(path) && model_->canCapture();
        },
        pageWait));
  }

  const std::string title_ = "kvn-browse-view-test";
  std::unique_ptr<BrowseCaptureView> view_;
  std::unique_ptr<Gtk::Window> viewWindow_;
  // One entry for each capture asked for, holding its `deleteOrigin` flag: the size counts the
  // captures, the value tells which kind.
  std::vector<bool> captures_;
  int cancels_ = 0;
  // Read through `this` whenever the view asks, so a test can change it after the view is made.
  bool canDeleteOrigin_ = false;
};

TEST_F(BrowseCaptureViewTest, AnotherURLIsCapturedOnlyAfterTheUserConfirms) {
  BrowseCaptureView& view = makeView(Mode::pc);
  showPage("/page");
  model_->setCaptureStartURL(server_.url("/long"));

  struct Case {
    bool canDeleteOrigin;
    // The answer: the button's response.
    int response;
    std::vector<bool> expectedCaptures;
  };
  // Response 0 captures and keeps the origin, 1 captures and deletes it, cancel captures nothing.
  // Button 1 exists only where the origin can be deleted, so the row answering 1 needs `true`.
  const Case cases[] = {
      {false, 0, {false}},
      {true, 1, {true}},
      {true, GTK_RESPONSE_CANCEL, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.response);
    captures_.clear();
    canDeleteOrigin_ = c.canDeleteOrigin;
    view.requestCapture();
    Gtk::MessageDialog* dialog = view.differentURLConfirmation();
    ASSERT_NE(dialog, nullptr);
    // The open question alone must not have captured anything.
    EXPECT_TRUE(captures_.empty());
    EXPECT_NE(dialog->get_widget_for_response(0), nullptr);
    EXPECT_EQ(dialog->get_widget_for_response(1) != nullptr, c.canDeleteOrigin);
    EXPECT_NE(dialog->get_widget_for_response(GTK_RESPONSE_CANCEL), nullptr);
    dialog->response(c.response);
    EXPECT_EQ(captures_, c.expectedCaptures);
    EXPECT_EQ(view.differentURLConfirmation(), nullptr);
  }

  // The start page itself is captured without a question.
  model_->setCaptureStartURL(server_.url("/page"));
  view.requestCapture();
  EXPECT_EQ(view.differentURLConfirmation(), nullptr);
  // The last case was cancelled and left `captures_` empty, so the single `false` comes from this
  // request.
  EXPECT_EQ(captures_, std::vector<bool>{false});
}

TEST_F(BrowseCaptureViewTest, ControlSCapturesOnlyWhileTheCaptureButtonIsEnabled) {
  makeView(Mode::pc);
  ASSERT_TRUE(RealPointer::keyInWindow(title_, "ctrl+s"));
  // That nothing happens cannot be waited for, so the key press gets a fixed time to take effect.
  runFor(std::chrono::milliseconds(300));
  EXPECT_TRUE(captures_.empty()) << "nothing to capture yet";

  showPage("/page");
  ASSERT_TRUE(RealPointer::keyInWindow(title_, "ctrl+s"));
  EXPECT_TRUE(waitUntil([&] { return captures_.size() == 1; }, std::chrono::seconds(30)));

  // On a page other than the one the window was opened for, Ctrl+S asks first.
  model_->setCaptureStartURL(server_.url("/long"));
  ASSERT_TRUE(RealPointer::keyInWindow(title_, "ctrl+s"));
  ASSERT_TRUE(waitUntil([&] { return view_->differentURLConfirmation() != nullptr; },
                        std::chrono::seconds(30)));
  EXPECT_EQ(captures_.size(), 1u);
  view_->differentURLConfirmation()->response(GTK_RESPONSE_CANCEL);
  // Without a start URL no question can come up. Otherwise the question, not the busy state, could
  // be what keeps the count at 1 below.
  model_->setCaptureStartURL(std::nullopt);

  model_->setIsBusy(true);
  ASSERT_TRUE(RealPointer::keyInWindow(title_, "ctrl+s"));
  runFor(std::chrono::milliseconds(300));
  EXPECT_EQ(captures_.size(), 1u);
}

TEST_F(BrowseCaptureViewTest, AdjustingAPageReplacesTheWorkflowAndGuidanceBars) {
  BrowseCaptureView& view = makeView(Mode::all);
  EXPECT_TRUE(view.workflowBar().get_visible());
  EXPECT_TRUE(view.guidanceBar().get_visible());
  model_->setActiveAdjustmentWidth(ResponsiveWidth::sp);
  EXPECT_FALSE(view.workflowBar().get_visible());
  EXPECT_FALSE(view.guidanceBar().get_visible());
  model_->setActiveAdjustmentWidth(std::nullopt);
  EXPECT_TRUE(view.workflowBar().get_visible());

  // The appearance picker edits the model's appearance and shows what the model holds.
  view.appearancePicker().segment(CapturePageAppearance::dark).set_active(true);
  EXPECT_EQ(model_->state().pageAppearance, CapturePageAppearance::dark);
  // The other direction: a change made in the model must reach the picker.
  model_->setPageAppearance(CapturePageAppearance::light);
  EXPECT_EQ(view.appearancePicker().selection(), CapturePageAppearance::light);
  model_->setIsBusy(true);
  EXPECT_TRUE(view.appearancePicker().isDisabled());
}

// The controls keep their places under the pointer: a status message coming, going or far too
// long for the row, and a change of the widths shown (PC only leaves the scroll switch's place
// empty), move no control of the workflow bar and never wrap it onto another row, so the panes
// below stay where they are too; at every window width, in one row or in two.
TEST_F(BrowseCaptureViewTest, MessagesAndWidthModesMoveNoControlAndNoPane) {
  BrowseCaptureView& view = makeView(Mode::pcSp);
  BrowseWorkflowBar& bar = view.workflowBar();
  // The pane strip's scroller stands for the panes: if the bar above grew by a row, its top edge
  // would move.
  const std::vector<Gtk::Widget*> controls = {
      &bar.widthModeButton(0),       &bar.widthModeButton(2),    &view.appearancePicker(),
      &bar.pageAdjustmentButton(),   &bar.scrollToBottomButton(), &bar.captureButton(),
      &view.paneStrip().scroller()};
  // Where each control lies in the view: its left and top edges.
  const auto places = [&] {
    std::vector<std::pair<int, int>> result;
    for (Gtk::Widget* control : controls) {
      double x = -1;
      double y = -1;
      EXPECT_TRUE(control->translate_coordinates(view, 0, 0, x, y));
      // Fractions of a pixel are cut off, so 12.7 and 12.2 count as the same place.
      result.emplace_back(static_cast<int>(x), static_cast<int>(y));
    }
    return result;
  };
  struct Step {
    const char* name;
    std::function<void()> apply;
  };
  // The steps build on each other, so the long message is still set when the mode changes to PC
  // only. The last step restores the mode the view was made with and clears the message, so the
  // next window width starts from the same state.
  const Step steps[] = {
      {"a short success", [&] { model_->setQueuedMessage("Saved.", BrowseMessageKind::success); }},
      {"a message far too long for the row",
       [&] {
         std::string text;
         for (int i = 0; i < 60; ++i) {
           text += KVNLocalization::text("読み込めなかった面があります。再読み込みをお試しください。");
         }
         model_->setQueuedMessage(text, BrowseMessageKind::error);
       }},
      {"PC only, with its message", [&] { model_->setPaneConfiguration(Mode::pc); }},
      {"no message", [&] { model_->clearQueuedMessage(); }},
      {"all three widths", [&] { model_->setPaneConfiguration(Mode::all); }},
      {"PC and smartphone, no message",
       [&] {
         model_->setPaneConfiguration(Mode::pcSp);
         model_->clearQueuedMessage();
       }},
  };
  for (const int width : {1900, 1500, 1100, 760}) {
    SCOPED_TRACE(width);
    viewWindow_->set_default_size(width, 900);
    ASSERT_TRUE(waitUntil([&] { return std::abs(view.get_width() - width) < 4; }));
    ASSERT_TRUE(waitUntilSettled(*viewWindow_));
    // Taken afresh at each window width: places may differ between widths, but not between the
    // steps at one width.
    const auto before = places();
    const bool wide = bar.isWide();
    for (const Step& step : steps) {
      SCOPED_TRACE(step.name);
      step.apply();
      ASSERT_TRUE(waitUntilSettled(*viewWindow_));
      // Switching between one row and two would move the controls, so the layout is checked by
      // itself to tell that cause apart.
      EXPECT_EQ(bar.isWide(), wide);
      EXPECT_EQ(places(), before);
    }
  }
}

}  // namespace
}  // namespace kvn::test
