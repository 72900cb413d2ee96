#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include "KavennaApp/Browse/BrowseModel.hpp"
#include "KavennaApp/BrowseWindow/BrowseGuidanceBar.hpp"
#include "KavennaApp/BrowseWindow/BrowseNavigationRow.hpp"
#include "KavennaApp/BrowseWindow/BrowseWorkflowBar.hpp"
#include "KavennaApp/Widgets/QueriedTooltip.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "Support/BrowseModelFixture.hpp"
#include "Support/MainLoop.hpp"

namespace kvn::test {
namespace {

using Mode = AppSettings::CaptureWidthMode;

// A press of the button, as a click gives it.
void press(Gtk::Button& button) { g_signal_emit_by_name(button.gobj(), "clicked"); }

// The rows above the panes, in a window of their own, on a model with live panes.
class BrowseBarsTest : public BrowseModelFixture {
 protected:
  void TearDown() override {
    if (barsWindow_) barsWindow_->destroy();
    barsWindow_.reset();
    workflow_.reset();
    navigation_.reset();
    BrowseModelFixture::TearDown();
  }

  void makeBars(int width) {
    navigation_ = std::make_unique<BrowseNavigationRow>(*model_);
    workflow_ = std::make_unique<BrowseWorkflowBar>(
        *model_, picker_,
        BrowseWorkflowBar::Actions{.requestCapture = [this] { ++captureRequests_; },
                                   .beginPageAdjustment = [this] { ++adjustmentRequests_; }});
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    box->append(*navigation_);
    box->append(*workflow_);
    box->append(guidance_);
    barsWindow_ = std::make_unique<Gtk::Window>();
    barsWindow_->set_default_size(width, 300);
    barsWindow_->set_child(*box);
    barsWindow_->present();
    // Until the window is mapped and laid out, a later change of its size could be overridden by
    // its first configuration.
    ASSERT_TRUE(waitUntil(
        [this] { return barsWindow_->get_mapped() && workflow_->get_width() > 0; },
        std::chrono::seconds(30)));
  }

  void loadPC(const std::string& path) {
    model_->load(server_.url(path));
    ASSERT_TRUE(waitUntil(
        [&] {
          return model_->webPC().url() == server_.url(path) && !model_->state().isLoading &&
                 !model_->state().isSettlingAfterLoad;
        },
        pageWait));
  }

  Gtk::Label picker_{"picker"};
  BrowseGuidanceBar guidance_;
  std::unique_ptr<BrowseNavigationRow> navigation_;
  std::unique_ptr<BrowseWorkflowBar> workflow_;
  std::unique_ptr<Gtk::Window> barsWindow_;
  int captureRequests_ = 0;
  int adjustmentRequests_ = 0;
};

TEST_F(BrowseBarsTest, TheAddressFieldAndTheNavigationButtonsFollowTheModel) {
  BrowseModel& model = makeModel(Mode::pc);
  makeBars(1400);
  BrowseNavigationRow& row = *navigation_;

  // A blank field disables "移動", but Return still hands the blank text to the model, which
  // ignores it.
  row.addressField().set_text("   ");
  EXPECT_EQ(model.state().urlText, "   ");
  EXPECT_FALSE(row.goButton().get_sensitive());
  g_signal_emit_by_name(row.addressField().gobj(), "activate");
  runFor(std::chrono::milliseconds(200));
  EXPECT_FALSE(model.state().isLoading);
  EXPECT_FALSE(row.backButton().get_sensitive());
  EXPECT_FALSE(row.returnToStartButton().get_visible());

  // Return loads the typed page; a password typed into it leaves the field.
  const std::string page = server_.url("/page");
  const std::string typed = "http://kvn:secret@" + page.substr(std::string("http://").size());
  row.addressField().set_text(typed);
  EXPECT_TRUE(row.goButton().get_sensitive());
  g_signal_emit_by_name(row.addressField().gobj(), "activate");
  EXPECT_EQ(model.state().urlText, page);
  EXPECT_TRUE(row.spinner().get_visible());
  ASSERT_TRUE(waitUntil(
      [&] {
        return model.webPC().url() == page && !model.state().isLoading &&
               !model.state().isSettlingAfterLoad;
      },
      pageWait));
  EXPECT_EQ(row.addressField().get_text().raw(), page);
  EXPECT_FALSE(row.spinner().get_visible());

  // "元のURLに戻る" shows while the page differs from the one the window was opened for.
  model.setCaptureStartURL(server_.url("/long"));
  EXPECT_TRUE(row.returnToStartButton().get_visible());
  EXPECT_EQ(queriedTooltip(row.returnToStartButton()), server_.url("/long"));
  press(row.returnToStartButton());
  ASSERT_TRUE(waitUntil(
      [&] { return model.webPC().url() == server_.url("/long") && !model.state().isLoading; },
      pageWait));
  EXPECT_FALSE(row.returnToStartButton().get_visible());
  ASSERT_TRUE(waitUntil([&] { return row.backButton().get_sensitive(); }, pageWait));

  // While a capture runs, nothing here navigates.
  model.setIsBusy(true);
  for (Gtk::Widget* control : {static_cast<Gtk::Widget*>(&row.backButton()),
                               static_cast<Gtk::Widget*>(&row.reloadButton()),
                               static_cast<Gtk::Widget*>(&row.goButton())}) {
    EXPECT_FALSE(control->get_sensitive());
  }
  row.addressField().set_text(page);
  g_signal_emit_by_name(row.addressField().gobj(), "activate");
  runFor(std::chrono::milliseconds(300));
  EXPECT_EQ(model.webPC().url(), server_.url("/long"));
}

TEST_F(BrowseBarsTest, TheWorkflowBarTakesOneRowWhenItFitsAndTwoOtherwise) {
  makeModel(Mode::all);
  makeBars(2400);
  EXPECT_TRUE(workflow_->isWide());
  const int wideHeight = workflow_->get_height();
  barsWindow_->set_default_size(640, 300);
  ASSERT_TRUE(waitUntil([&] { return !workflow_->isWide(); }, std::chrono::seconds(30)));
  EXPECT_GT(workflow_->get_height(), wideHeight);
  // The second row starts at the left edge, under the first.
  double x = 0;
  double y = 0;
  ASSERT_TRUE(workflow_->pageAdjustmentButton().translate_coordinates(*workflow_, 0, 0, x, y));
  double firstX = 0;
  double firstY = 0;
  ASSERT_TRUE(
      workflow_->scrollSyncCheck().translate_coordinates(*workflow_, 0, 0, firstX, firstY));
  EXPECT_LT(x, 40);
  EXPECT_GT(y, firstY + 10);
}

TEST_F(BrowseBarsTest, TheStatusSymbolTellsASuccessFromAWarningOrAnError) {
  makeModel(Mode::pc);
  makeBars(2400);
  BrowseWorkflowBar& bar = *workflow_;
  struct Case {
    BrowseMessageKind kind;
    // None: no symbol is shown.
    const char* icon;
    const char* colourClass;
  };
  const Case cases[] = {
      {BrowseMessageKind::error, "dialog-warning-symbolic", "kvn-browse-status-error"},
      {BrowseMessageKind::success, "emblem-ok-symbolic", "kvn-browse-status-success"},
      {BrowseMessageKind::progress, nullptr, "kvn-browse-status-progress"},
      {BrowseMessageKind::warning, "dialog-warning-symbolic", "kvn-browse-status-warning"},
      {BrowseMessageKind::progress, nullptr, "kvn-browse-status-progress"},
      {BrowseMessageKind::success, "emblem-ok-symbolic", "kvn-browse-status-success"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.colourClass);
    model_->setQueuedMessage("message", c.kind);
    EXPECT_TRUE(bar.statusRow().get_visible());
    EXPECT_EQ(bar.statusSymbol().get_visible(), c.icon != nullptr);
    if (c.icon) EXPECT_EQ(bar.statusSymbol().get_icon_name(), c.icon);
    for (const char* colour : {"kvn-browse-status-success", "kvn-browse-status-warning",
                               "kvn-browse-status-error", "kvn-browse-status-progress"}) {
      EXPECT_EQ(bar.statusSymbol().has_css_class(colour), std::string_view(colour) == c.colourClass)
          << colour;
    }
  }
  model_->clearQueuedMessage();
  EXPECT_FALSE(bar.statusRow().get_visible());
}

TEST_F(BrowseBarsTest, WorkflowControlsFollowTheModel) {
  BrowseModel& model = makeModel(Mode::pc);
  makeBars(2400);
  BrowseWorkflowBar& bar = *workflow_;
  const auto title = [](Gtk::Button& button) {
    std::string text;
    for (auto* child = button.get_child(); child; child = child->get_first_child()) {
      for (auto* item = child; item; item = item->get_next_sibling()) {
        if (auto* label = dynamic_cast<Gtk::Label*>(item)) text = label->get_text();
      }
      if (!text.empty()) break;
    }
    return text;
  };

  // Nothing loaded: no capture, no adjustment; PC only hides the sync switch.
  EXPECT_FALSE(bar.scrollSyncCheck().get_mapped());
  EXPECT_TRUE(bar.widthModeButton(0).get_active());
  EXPECT_FALSE(bar.captureButton().get_sensitive());
  EXPECT_EQ(title(bar.captureButton()), KVNLocalization::text("取り込む"));
  EXPECT_FALSE(bar.pageAdjustmentButton().get_sensitive());
  EXPECT_FALSE(bar.statusRow().get_visible());
  press(bar.captureButton());
  EXPECT_EQ(captureRequests_, 0);

  loadPC("/long");
  EXPECT_TRUE(bar.captureButton().get_sensitive());
  EXPECT_TRUE(bar.pageAdjustmentButton().get_sensitive());
  press(bar.captureButton());
  press(bar.pageAdjustmentButton());
  EXPECT_EQ(captureRequests_, 1);
  EXPECT_EQ(adjustmentRequests_, 1);

  // Choosing a width mode switches the window's panes, with the model's message in the status.
  bar.widthModeButton(1).set_active(true);
  EXPECT_EQ(model.paneConfiguration(), Mode::pcSp);
  EXPECT_TRUE(waitUntil([&] { return bar.scrollSyncCheck().get_mapped(); }));
  EXPECT_TRUE(bar.statusRow().get_visible());
  EXPECT_EQ(bar.statusLabel().get_text().raw(), KVNLocalization::text("スマホを追加で読み込みました。"));
  EXPECT_FALSE(bar.widthModeButton(2).is_sensitive()) << "the width modes wait while panes load";
  ASSERT_TRUE(waitUntil(
      [&] { return !model.state().isLoading && !model.state().isSettlingAfterLoad; }, pageWait));
  bar.scrollSyncCheck().set_active(false);
  EXPECT_FALSE(model.state().scrollSyncEnabled);

  // Scrolling to the bottom turns the button into "停止", which stops it.
  press(bar.scrollToBottomButton());
  ASSERT_TRUE(model.state().isScrollingToBottom);
  EXPECT_EQ(title(bar.scrollToBottomButton()), KVNLocalization::text("停止"));
  EXPECT_FALSE(bar.captureButton().get_sensitive());
  EXPECT_EQ(title(bar.captureButton()), KVNLocalization::text("下まで読み込み中…"));
  EXPECT_FALSE(bar.infiniteScrollButton().get_visible());
  press(bar.scrollToBottomButton());
  EXPECT_FALSE(model.state().isScrollingToBottom);
  EXPECT_EQ(title(bar.scrollToBottomButton()), KVNLocalization::text("下まで読み込む"));
  // Pressing "無限スクロールとして停止" after the run has ended does nothing.
  const auto message = model.state().queuedMessage;
  press(bar.infiniteScrollButton());
  EXPECT_EQ(model.state().queuedMessage, message);

  // A capture disables the controls that would change the page.
  model.setIsBusy(true);
  EXPECT_FALSE(bar.captureButton().get_sensitive());
  EXPECT_EQ(title(bar.captureButton()), KVNLocalization::text("取り込み中…"));
  EXPECT_FALSE(bar.scrollToBottomButton().get_sensitive());
  EXPECT_FALSE(bar.pageAdjustmentButton().get_sensitive());
  EXPECT_FALSE(bar.widthModeButton(0).is_sensitive());
}

}  // namespace
}  // namespace kvn::test
