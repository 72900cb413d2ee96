#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/window.h>

#include "KavennaApp/Widgets/CapturePageAppearancePicker.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "Support/GtkInit.hpp"
#include "Support/MainLoop.hpp"

namespace kvn::test {
namespace {

const CapturePageAppearance allValues[] = {CapturePageAppearance::system,
                                           CapturePageAppearance::light,
                                           CapturePageAppearance::dark};

// A picker in a shown window much wider than it.
class CapturePageAppearancePickerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { initGtk(); }

  void SetUp() override {
    picker_.signalSelectionChanged().connect(
        [this](CapturePageAppearance value) { announced_.push_back(value); });
    window_.set_default_size(800, 200);
    window_.set_child(picker_);
    window_.present();
    ASSERT_TRUE(waitUntil([&] { return picker_.get_width() > 0; }));
  }

  // The segment the picker shows as chosen; exactly one is.
  std::vector<CapturePageAppearance> shownValues() {
    std::vector<CapturePageAppearance> shown;
    for (const CapturePageAppearance value : allValues) {
      if (picker_.segment(value).get_active()) shown.push_back(value);
    }
    return shown;
  }

  // A press of a segment as the toolkit delivers it (its activation, which clicks the button
  // once its pressed look has shown); whether the segment took it.
  bool press(CapturePageAppearance value) {
    const bool taken = gtk_widget_activate(GTK_WIDGET(picker_.segment(value).gobj()));
    runFor(std::chrono::milliseconds(400));
    return taken;
  }

  Gtk::Window window_;
  CapturePageAppearancePicker picker_;
  std::vector<CapturePageAppearance> announced_;
};

TEST_F(CapturePageAppearancePickerTest, OffersThreeSegmentsAtItsNaturalSize) {
  const std::vector<std::string> titles = {KVNLocalization::text("システム"),
                                           KVNLocalization::text("ライト"),
                                           KVNLocalization::text("ダーク")};
  std::vector<std::string> shownTitles;
  for (const CapturePageAppearance value : allValues) {
    shownTitles.push_back(picker_.segment(value).get_label());
  }
  EXPECT_EQ(shownTitles, titles);
  EXPECT_EQ(shownValues(), std::vector<CapturePageAppearance>{CapturePageAppearance::system});
  EXPECT_EQ(std::string(picker_.get_tooltip_text()),
            KVNLocalization::text(
                "撮影対象ページの表示モードを一時的に切り替えます。開いている撮影・録画ウインドウの"
                "ページすべてに反映されます。prefers-color-schemeに対応していないサイトには反映され"
                "ません。アプリ自体の外観は変わりません。"));
  int minimum = 0, natural = 0, minimumBaseline = -1, naturalBaseline = -1;
  picker_.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, minimumBaseline,
                  naturalBaseline);
  EXPECT_EQ(picker_.get_width(), natural);
  EXPECT_LT(picker_.get_width(), window_.get_width());
}

TEST_F(CapturePageAppearancePickerTest, AnnouncesTheUsersChoicesOnly) {
  ASSERT_TRUE(press(CapturePageAppearance::dark));
  EXPECT_EQ(picker_.selection(), CapturePageAppearance::dark);
  EXPECT_EQ(announced_, std::vector<CapturePageAppearance>{CapturePageAppearance::dark});

  // A value the owner sets is shown at once and not announced.
  struct Case {
    CapturePageAppearance value;
  };
  const Case cases[] = {{CapturePageAppearance::light}, {CapturePageAppearance::system},
                        {CapturePageAppearance::system}};
  for (const Case& c : cases) {
    picker_.setSelection(c.value);
    EXPECT_EQ(picker_.selection(), c.value);
    EXPECT_EQ(shownValues(), std::vector<CapturePageAppearance>{c.value});
  }
  EXPECT_EQ(announced_.size(), 1u);

  // Pressing the chosen segment again changes nothing.
  press(CapturePageAppearance::system);
  EXPECT_EQ(announced_.size(), 1u);
  ASSERT_TRUE(press(CapturePageAppearance::light));
  EXPECT_EQ(announced_, (std::vector<CapturePageAppearance>{CapturePageAppearance::dark,
                                                            CapturePageAppearance::light}));
}

TEST_F(CapturePageAppearancePickerTest, ADisabledPickerShowsItsValueAndIgnoresClicks) {
  picker_.setSelection(CapturePageAppearance::dark);
  picker_.setDisabled(true);
  runFor(std::chrono::milliseconds(50));
  for (const CapturePageAppearance value : allValues) {
    press(value);
    // A toggle that reaches the button some other way is taken back as well.
    picker_.segment(value).set_active(true);
    EXPECT_EQ(picker_.selection(), CapturePageAppearance::dark);
    EXPECT_EQ(shownValues(), std::vector<CapturePageAppearance>{CapturePageAppearance::dark});
  }
  EXPECT_TRUE(announced_.empty());

  // The owner may still set the value while the picker is disabled.
  picker_.setSelection(CapturePageAppearance::light);
  EXPECT_EQ(shownValues(), std::vector<CapturePageAppearance>{CapturePageAppearance::light});

  picker_.setDisabled(false);
  ASSERT_TRUE(press(CapturePageAppearance::system));
  EXPECT_EQ(announced_, std::vector<CapturePageAppearance>{CapturePageAppearance::system});
}

}  // namespace
}  // namespace kvn::test
