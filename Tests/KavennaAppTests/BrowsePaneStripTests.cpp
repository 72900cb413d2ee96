#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "KavennaApp/Browse/BrowseModel.hpp"
#include "KavennaApp/BrowseWindow/BrowsePaneColumn.hpp"
#include "KavennaApp/BrowseWindow/BrowsePaneStrip.hpp"
#include "KavennaApp/BrowseWindow/BrowseWindowStyle.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "Support/BrowseModelFixture.hpp"
#include "Support/BrowseStripHarness.hpp"
#include "Support/GtkInit.hpp"
#include "Support/MainLoop.hpp"

namespace kvn::test {
namespace {

using Mode = AppSettings::CaptureWidthMode;
using Harness = BrowseStripHarness;

// Each width with the index of its pane in the browse model.
struct Pane {
  ResponsiveWidth width;
  std::size_t index;
};
constexpr Pane panes[] = {{ResponsiveWidth::pc, 0}, {ResponsiveWidth::tablet, 1},
                          {ResponsiveWidth::sp, 2}};

// Runs the main loop until the window has laid out its panes.
bool waitForLayout(Harness& harness) {
  return waitUntil([&] {
    for (BrowsePaneColumn* column : harness.strip().shownColumns()) {
      if (column->get_width() != column->size().points) return false;
    }
    return harness.window().get_mapped();
  });
}

// The widget the window finds for a pointer event at (x, y) of `widget`.
GtkWidget* pickAt(Harness& harness, GtkWidget* widget, double x, double y) {
  double windowX = 0, windowY = 0;
  GtkWidget* window = GTK_WIDGET(harness.window().gobj());
  if (!gtk_widget_translate_coordinates(widget, window, x, y, &windowX, &windowY)) return nullptr;
  return gtk_widget_pick(window, windowX, windowY, GTK_PICK_DEFAULT);
}

std::size_t paneIndex(ResponsiveWidth width) {
  for (std::size_t index = 0; index < 3; ++index) {
    if (BrowseModel::width(index) == width) return index;
  }
  return 0;
}

bool isWithin(GtkWidget* picked, GtkWidget* widget) {
  return picked && (picked == widget || gtk_widget_is_ancestor(picked, widget));
}

class BrowsePaneStripTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { initGtk(); }
};

TEST_F(BrowsePaneStripTest, ShowsThePanesOfTheWidthModeInOrderAtTheirTrueWidths) {
  struct Case {
    Mode mode;
    std::vector<ResponsiveWidth> order;
    int contentWidth;
  };
  const Case cases[] = {
      {Mode::pc, {ResponsiveWidth::pc}, 1312},
      {Mode::pcSp, {ResponsiveWidth::sp, ResponsiveWidth::pc}, 1718},
      {Mode::all, {ResponsiveWidth::sp, ResponsiveWidth::tablet, ResponsiveWidth::pc}, 2502},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode.rawValue()));
    Harness harness(Harness::Options{.widthMode = c.mode});
    EXPECT_EQ(BrowsePaneStrip::panesContentWidth(harness.model().state()), c.contentWidth);
    ASSERT_TRUE(waitForLayout(harness));
    std::vector<ResponsiveWidth> shown;
    double previousX = -1;
    for (BrowsePaneColumn* column : harness.strip().shownColumns()) {
      shown.push_back(column->width());
      GtkWidget* web = harness.model().pane(paneIndex(column->width())).widget();
      // The model's own web view sits in the column, exactly as wide as the width's points.
      EXPECT_TRUE(gtk_widget_is_ancestor(web, GTK_WIDGET(column->gobj())));
      EXPECT_EQ(gtk_widget_get_width(web), column->size().points);
      EXPECT_EQ(gtk_widget_get_height(web),
                BrowsePaneColumn::webViewHeight(column->size().viewportHeight));
      double x = 0, y = 0;
      ASSERT_TRUE(gtk_widget_translate_coordinates(web, GTK_WIDGET(harness.strip().row().gobj()),
                                                   0, 0, &x, &y));
      EXPECT_GT(x, previousX);
      previousX = x + column->size().points;
    }
    EXPECT_EQ(shown, c.order);
    // The row is as wide as the panes need, and the hidden panes are in no window.
    EXPECT_EQ(harness.strip().row().get_width() + 2 * BrowsePaneStrip::spacing, c.contentWidth);
    for (std::size_t index = 0; index < 3; ++index) {
      if (std::find(c.order.begin(), c.order.end(), BrowseModel::width(index)) == c.order.end()) {
        EXPECT_EQ(gtk_widget_get_parent(harness.model().pane(index).widget()), nullptr);
      }
    }
  }
}

TEST_F(BrowsePaneStripTest, PanesComeAndGoWithTheWidthModeWithoutDisturbingTheOthers) {
  Harness harness(Harness::Options{.widthMode = Mode::pc});
  ASSERT_TRUE(waitForLayout(harness));
  BrowseModel& model = harness.model();
  BrowsePaneStrip& strip = harness.strip();
  GtkWidget* pcFrame = gtk_widget_get_parent(model.webPC().widget());
  ASSERT_NE(pcFrame, nullptr);
  struct Case {
    Mode mode;
    std::vector<ResponsiveWidth> order;
  };
  const Case cases[] = {
      {Mode::all, {ResponsiveWidth::sp, ResponsiveWidth::tablet, ResponsiveWidth::pc}},
      {Mode::pcSp, {ResponsiveWidth::sp, ResponsiveWidth::pc}},
      {Mode::all, {ResponsiveWidth::sp, ResponsiveWidth::tablet, ResponsiveWidth::pc}},
      {Mode::pc, {ResponsiveWidth::pc}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode.rawValue()));
    model.setPaneConfiguration(c.mode);
    ASSERT_TRUE(waitForLayout(harness));
    ASSERT_TRUE(waitUntil([&] {
      return strip.row().get_width() + 2 * BrowsePaneStrip::spacing ==
             BrowsePaneStrip::panesContentWidth(model.state());
    }));
    std::vector<ResponsiveWidth> shown;
    for (Gtk::Widget* child = strip.row().get_first_child(); child;
         child = child->get_next_sibling()) {
      if (auto* column = dynamic_cast<BrowsePaneColumn*>(child)) shown.push_back(column->width());
    }
    EXPECT_EQ(shown, c.order);
    EXPECT_EQ(strip.row().get_width() + 2 * BrowsePaneStrip::spacing,
              BrowsePaneStrip::panesContentWidth(model.state()));
    // The PC pane never moves; a hidden pane's web view is out of the window but alive.
    EXPECT_EQ(gtk_widget_get_parent(model.webPC().widget()), pcFrame);
    for (std::size_t index = 1; index < 3; ++index) {
      GtkWidget* web = model.pane(index).widget();
      ASSERT_TRUE(GTK_IS_WIDGET(web));
      const bool isShown = std::find(c.order.begin(), c.order.end(), BrowseModel::width(index)) !=
                           c.order.end();
      EXPECT_EQ(gtk_widget_get_parent(web) != nullptr, isShown);
      if (isShown) {
        EXPECT_TRUE(gtk_widget_is_ancestor(
            web, GTK_WIDGET(strip.column(BrowseModel::width(index)).gobj())));
        EXPECT_EQ(gtk_widget_get_width(web), strip.column(BrowseModel::width(index)).size().points);
      }
    }
  }
}

TEST_F(BrowsePaneStripTest, AWebViewIsNeverLowerThan200Pixels) {
  struct Case {
    int viewportHeight;
    int expected;
  };
  const Case cases[] = {{0, 200}, {150, 200}, {200, 200}, {201, 201}, {844, 844}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.viewportHeight);
    EXPECT_EQ(BrowsePaneColumn::webViewHeight(c.viewportHeight), c.expected);
    // A column of that viewport height makes room for a web view of the expected height.
    BrowsePaneColumn column(ResponsiveWidth::sp, {.points = 390, .viewportHeight = c.viewportHeight});
    int minimum = 0, natural = 0, minimumBaseline = -1, naturalBaseline = -1;
    column.frame().measure(Gtk::Orientation::VERTICAL, 390, minimum, natural, minimumBaseline,
                           naturalBaseline);
    EXPECT_EQ(minimum, c.expected);
    int columnHeight = 0;
    column.measure(Gtk::Orientation::VERTICAL, -1, columnHeight, natural, minimumBaseline,
                   naturalBaseline);
    EXPECT_GE(columnHeight, c.expected + BrowsePaneColumn::headerGap);
  }
}

TEST_F(BrowsePaneStripTest, WhileOneWidthIsAdjustedTheOtherPanesAreDimmedAndTakeNoClicks) {
  Harness harness;
  ASSERT_TRUE(waitForLayout(harness));
  BrowseModel& model = harness.model();
  BrowsePaneStrip& strip = harness.strip();
  // Without an adjustment no pane is dimmed and every page takes clicks.
  for (const Pane& pane : panes) {
    SCOPED_TRACE(std::string(pane.width.rawValue()));
    EXPECT_FALSE(strip.column(pane.width).dimmingCover().get_visible());
    EXPECT_TRUE(isWithin(pickAt(harness, model.pane(pane.index).widget(), 20, 20),
                         model.pane(pane.index).widget()));
  }

  model.setActiveAdjustmentWidth(ResponsiveWidth::sp);
  ASSERT_TRUE(waitForLayout(harness));
  runFor(std::chrono::milliseconds(100));
  for (const Pane& pane : panes) {
    SCOPED_TRACE(std::string(pane.width.rawValue()));
    BrowsePaneColumn& column = strip.column(pane.width);
    const bool adjusted = pane.width == ResponsiveWidth::sp;
    GtkWidget* web = model.pane(pane.index).widget();
    GtkWidget* picked = pickAt(harness, web, 20, 20);
    EXPECT_EQ(column.dimmingCover().get_visible(), !adjusted);
    if (adjusted) {
      EXPECT_TRUE(isWithin(picked, web));
    } else {
      EXPECT_TRUE(isWithin(picked, GTK_WIDGET(column.dimmingCover().gobj())));
      EXPECT_FALSE(isWithin(picked, web));
    }
    EXPECT_EQ(column.adjustmentMark().get_visible(), adjusted);
    EXPECT_EQ(column.look().isAdjusted, adjusted);
  }
  // The adjusted pane names itself in its header.
  std::vector<std::string> markTexts;
  for (Gtk::Widget* child = strip.column(ResponsiveWidth::sp).adjustmentMark().get_first_child();
       child; child = child->get_next_sibling()) {
    if (auto* label = dynamic_cast<Gtk::Label*>(child)) markTexts.push_back(label->get_text());
  }
  EXPECT_EQ(markTexts, std::vector<std::string>{KVNLocalization::text("調整対象")});

  model.setActiveAdjustmentWidth(std::nullopt);
  for (const Pane& pane : panes) {
    EXPECT_FALSE(strip.column(pane.width).dimmingCover().get_visible());
    EXPECT_FALSE(strip.column(pane.width).adjustmentMark().get_visible());
  }
}

TEST_F(BrowsePaneStripTest, TheCaptureCoverShowsProgressTakesClicksAndStopsOncePerPress) {
  int cancelled = 0;
  Harness harness(Harness::Options{.onCancelCapture = [&] { ++cancelled; }});
  ASSERT_TRUE(waitForLayout(harness));
  BrowseModel& model = harness.model();
  BrowsePaneStrip& strip = harness.strip();
  GtkWidget* web = model.webPC().widget();
  EXPECT_FALSE(strip.busyCover().get_visible());

  model.setIsBusy(true);
  ASSERT_TRUE(waitUntil([&] { return strip.busyCover().get_child_revealed(); }));
  EXPECT_EQ(std::string(strip.progressLabel().get_text()), KVNLocalization::text("取り込み中…"));
  GtkWidget* picked = pickAt(harness, web, 20, 20);
  EXPECT_TRUE(isWithin(picked, GTK_WIDGET(strip.busyCover().gobj())));
  EXPECT_FALSE(isWithin(picked, web));

  struct Case {
    BrowseCapturePhase phase;
  };
  const Case cases[] = {
      {BrowseCapturePhase::capturing({ResponsiveWidth::tablet, ResponsiveWidth::sp}, 1, 3)},
      {BrowseCapturePhase::saving()},
  };
  for (const Case& c : cases) {
    model.setCapturePhase(c.phase);
    EXPECT_EQ(std::string(strip.progressLabel().get_text()), c.phase.message());
  }
  model.setCapturePhase(BrowseCapturePhase::idle());
  EXPECT_EQ(std::string(strip.progressLabel().get_text()), KVNLocalization::text("取り込み中…"));

  for (int press = 1; press <= 2; ++press) {
    g_signal_emit_by_name(strip.cancelButton().gobj(), "clicked");
    EXPECT_EQ(cancelled, press);
  }
  // The cover's button takes the pointer.
  double x = 0, y = 0;
  ASSERT_TRUE(gtk_widget_translate_coordinates(GTK_WIDGET(strip.cancelButton().gobj()),
                                               GTK_WIDGET(harness.window().gobj()), 5, 5, &x, &y));
  EXPECT_TRUE(isWithin(gtk_widget_pick(GTK_WIDGET(harness.window().gobj()), x, y, GTK_PICK_DEFAULT),
                       GTK_WIDGET(strip.cancelButton().gobj())));

  model.setIsBusy(false);
  ASSERT_TRUE(waitUntil([&] { return !strip.busyCover().get_visible(); }));
  EXPECT_TRUE(isWithin(pickAt(harness, web, 20, 20), web));
  EXPECT_EQ(cancelled, 2);
}

TEST_F(BrowsePaneStripTest, HeadersFollowThePaneStatuses) {
  Harness harness;
  harness.server().route("/page", LoopbackResponse{.body = "<!doctype html><p>page</p>"});
  harness.server().route("/slow", LoopbackResponse{.body = "<!doctype html><p>slow</p>",
                                                   .delay = std::chrono::milliseconds(2500)});
  BrowseModel& model = harness.model();
  BrowsePaneStrip& strip = harness.strip();
  // Every header says what paneStatus says, in its label, its colour and its dot.
  const auto expectHeadersMatch = [&](const char* when) {
    SCOPED_TRACE(when);
    for (const Pane& pane : panes) {
      SCOPED_TRACE(std::string(pane.width.rawValue()));
      BrowsePaneColumn& column = strip.column(pane.width);
      const BrowsePaneStatus status = model.paneStatus(model.pane(pane.index));
      EXPECT_EQ(std::string(column.statusLabel().get_text()), label(status));
      EXPECT_TRUE(column.statusDot().has_css_class(BrowseWindowStyle::dotClass(status)));
      EXPECT_EQ(column.statusLabel().has_css_class(AppTheme::successTextClass),
                status == BrowsePaneStatus::ready);
      EXPECT_EQ(column.statusLabel().has_css_class(AppTheme::secondaryTextClass),
                status != BrowsePaneStatus::ready);
    }
  };
  expectHeadersMatch("before loading");
  EXPECT_EQ(strip.column(ResponsiveWidth::pc).look().status, BrowsePaneStatus::notLoaded);

  ASSERT_TRUE(harness.installGuard());
  harness.loadShownPanes("/page");
  ASSERT_TRUE(harness.waitUntilShownPanesReady("/page"));
  ASSERT_TRUE(waitUntil(
      [&] { return !model.state().isLoading && !model.state().isSettlingAfterLoad; },
      Harness::pageWait));
  expectHeadersMatch("loaded");
  EXPECT_EQ(strip.column(ResponsiveWidth::tablet).look().status, BrowsePaneStatus::ready);

  // The headers follow the panes' own loads, whichever pane starts them.
  model.webTablet().load(harness.server().url("/slow"));
  ASSERT_TRUE(waitUntil([&] { return model.state().isLoading; }));
  runFor(std::chrono::milliseconds(50));
  expectHeadersMatch("while the tablet pane loads");
  model.webSP().load(harness.server().url("/slow"));
  ASSERT_TRUE(waitUntil([&] { return model.webSP().isLoading(); }));
  runFor(std::chrono::milliseconds(50));
  expectHeadersMatch("while two panes load");
  EXPECT_EQ(strip.column(ResponsiveWidth::sp).look().status, BrowsePaneStatus::preparing);

  model.setCapturePhase(BrowseCapturePhase::capturing({ResponsiveWidth::pc}, 0, 3));
  expectHeadersMatch("while capturing the PC width");
  EXPECT_EQ(strip.column(ResponsiveWidth::pc).look().status, BrowsePaneStatus::capturing);
  model.setCapturePhase(BrowseCapturePhase::idle());
  ASSERT_TRUE(waitUntil(
      [&] { return !model.webSP().isLoading() && !model.webTablet().isLoading(); },
      Harness::pageWait));
  runFor(std::chrono::milliseconds(50));
  expectHeadersMatch("after the slow loads");
}

TEST_F(BrowsePaneStripTest, TheWebViewsOutliveTheStripUnharmed) {
  BrowseStripHarness harness;
  BrowseModel& model = harness.model();
  auto strip = std::make_unique<BrowsePaneStrip>(model, nullptr);
  // A second strip takes the web views from the harness's.
  for (std::size_t index = 0; index < 3; ++index) {
    EXPECT_TRUE(gtk_widget_is_ancestor(model.pane(index).widget(), GTK_WIDGET(strip->gobj())));
  }
  strip.reset();
  for (std::size_t index = 0; index < 3; ++index) {
    GtkWidget* web = model.pane(index).widget();
    ASSERT_TRUE(GTK_IS_WIDGET(web));
    EXPECT_EQ(gtk_widget_get_parent(web), nullptr);
  }
}

// The harness of the browse window's tests and pictures: a long page makes the three panes
// ready at their true widths, and each pane draws it.
TEST_F(BrowsePaneStripTest, HarnessShowsALongPageInThreeReadyPanes) {
  Harness harness;
  harness.server().route("/long", LoopbackResponse{.body = longPage(6000)});
  ASSERT_TRUE(harness.showPage("/long"));
  ASSERT_TRUE(waitForLayout(harness));
  struct Case {
    std::size_t index;
    int width;
  };
  const Case cases[] = {{2, 390}, {1, 768}, {0, 1280}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    WebKitBrowsePane& pane = harness.model().pane(c.index);
    EXPECT_EQ(harness.model().paneStatus(pane), BrowsePaneStatus::ready);
    EXPECT_EQ(gtk_widget_get_width(pane.widget()), c.width);
  }
  EXPECT_TRUE(harness.waitUntilShownPanesPainted());
  EXPECT_TRUE(harness.egress().leaks->empty());
}

}  // namespace
}  // namespace kvn::test
