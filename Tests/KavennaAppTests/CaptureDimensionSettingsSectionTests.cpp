/*
 * Drives the width and viewport height rows on the advanced settings tab and checks what ends up
 * in the user defaults. Typed text is only a draft until something commits it: Return, focus
 * leaving the row, a stepper click, leaving the tab or closing the window. A commit clamps whole
 * numbers to the row's range and drops other text, falling back to the value in effect. Reset
 * removes the keys of one section and discards its drafts.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "KVNCore/Records/ResponsiveWidth.hpp"
#include "KavennaApp/Settings/ViewportHeightSettingsSection.hpp"
#include "KavennaApp/Settings/WidthSettingsSection.hpp"
#include "SettingsTestSupport.hpp"

namespace kvn {
namespace {

using test::SettingsViewFixture;

class CaptureDimensionSectionTest : public SettingsViewFixture {
 protected:
  void SetUp() override {
    SettingsViewFixture::SetUp();
    showTab(SettingsView::Tab::advanced);
  }
  CaptureDimensionSettingsSection& widths() { return view->widthSection(); }
  CaptureDimensionSettingsSection& heights() { return view->viewportHeightSection(); }
};

TEST_F(CaptureDimensionSectionTest, ReturnCommitsTypedTextThroughTheInputRule) {
  struct Case {
    const char* typed;
    std::optional<std::int64_t> stored;  // none: the key stays absent
    const char* shown;
  };
  // Each case starts from nothing stored, so the value in effect is the PC default 1280.
  const Case cases[] = {
      {"1500", 1500, "1500"},
      {" 1500 ", 1500, "1500"},
      {"+1500", 1500, "1500"},
      {"99999", 3840, "3840"},
      {"-5", 200, "200"},
      {"0", 200, "200"},
      {"1280", std::nullopt, "1280"},  // the built-in value removes the key
      {"15.5", std::nullopt, "1280"},
      {"1,500", std::nullopt, "1280"},
      {"1e3", std::nullopt, "1280"},
      {"abc", std::nullopt, "1280"},
      {"\uff11\uff15\uff10\uff10", std::nullopt, "1280"},
      {"", std::nullopt, "1280"},
      {"99999999999999999999", std::nullopt, "1280"},
  };
  auto& entry = widths().field(ResponsiveWidth::pc).entry();
  for (const auto& c : cases) {
    // Without this, text that is not a number would fall back to the value the previous case
    // stored instead of 1280.
    defaults->remove(ResponsiveWidth::pc.pointsKey());
    // Whole numbers out of range are clamped, so 99999 gives 3840 and -5 gives 200. The 20-digit
    // case does not fit in 64 bits and counts as invalid text, so it stores nothing instead of
    // 3840.
    typeAndReturn(entry, c.typed);
    EXPECT_EQ(defaults->integer(ResponsiveWidth::pc.pointsKey()), c.stored) << c.typed;
    EXPECT_EQ(reread().integer(ResponsiveWidth::pc.pointsKey()), c.stored) << c.typed;
    EXPECT_EQ(std::string(entry.get_text()), c.shown) << c.typed;
  }
  // Nothing but the PC width was ever written.
  EXPECT_FALSE(defaults->contains(ResponsiveWidth::tablet.pointsKey()));
  EXPECT_FALSE(defaults->contains(ResponsiveWidth::pc.viewportHeightKey()));
}

// Heights run from 400 to 2000, so the same -5 that gives 200 in a width row gives 400 here.
TEST_F(CaptureDimensionSectionTest, ViewportRowsClampToTheirOwnRange) {
  auto& entry = heights().field(ResponsiveWidth::sp).entry();
  typeAndReturn(entry, "99999");
  EXPECT_EQ(defaults->integer(ResponsiveWidth::sp.viewportHeightKey()), 2000);
  typeAndReturn(entry, "-5");
  EXPECT_EQ(defaults->integer(ResponsiveWidth::sp.viewportHeightKey()), 400);
  EXPECT_EQ(std::string(entry.get_text()), "400");
}

TEST_F(CaptureDimensionSectionTest, TypingAloneStoresNothing) {
  widths().field(ResponsiveWidth::pc).entry().set_text("1500");
  settle();
  EXPECT_FALSE(defaults->contains(ResponsiveWidth::pc.pointsKey()));
}

TEST_F(CaptureDimensionSectionTest, FocusLeavingARowCommitsThatRow) {
  auto& pc = widths().field(ResponsiveWidth::pc).entry();
  auto& tablet = widths().field(ResponsiveWidth::tablet).entry();
  // The commit hangs on the focus leaving, so the row must really hold it before the text changes.
  ASSERT_TRUE(pc.grab_focus());
  settle();
  pc.set_text("1500");
  ASSERT_TRUE(tablet.grab_focus());
  settle();
  EXPECT_EQ(defaults->integer(ResponsiveWidth::pc.pointsKey()), 1500);
  EXPECT_FALSE(defaults->contains(ResponsiveWidth::tablet.pointsKey()));
}

TEST_F(CaptureDimensionSectionTest, StepperStartsFromTypedTextAndStopsAtTheBounds) {
  auto& tablet = widths().field(ResponsiveWidth::tablet);
  // A width step is 10 and counts from the uncommitted 2000, not from the default width; the click
  // commits the sum.
  tablet.entry().set_text("2000");
  click(tablet.incrementButton());
  EXPECT_EQ(defaults->integer(ResponsiveWidth::tablet.pointsKey()), 2010);
  EXPECT_EQ(tablet.draft(), "2010");

  tablet.entry().set_text("1283");
  click(tablet.incrementButton());
  EXPECT_EQ(defaults->integer(ResponsiveWidth::tablet.pointsKey()), 1293);  // no snapping

  // 3840 + 10 and 200 - 10 both fall outside the range and are clamped back to the bound.
  tablet.entry().set_text("3840");
  click(tablet.incrementButton());
  EXPECT_EQ(defaults->integer(ResponsiveWidth::tablet.pointsKey()), 3840);
  tablet.entry().set_text("200");
  click(tablet.decrementButton());
  EXPECT_EQ(defaults->integer(ResponsiveWidth::tablet.pointsKey()), 200);

  // Invalid text counts as the value in effect.
  tablet.entry().set_text("abc");
  // The clicks above left 200 stored, so the step goes from 200 to 210.
  click(tablet.incrementButton());
  EXPECT_EQ(defaults->integer(ResponsiveWidth::tablet.pointsKey()), 210);

  auto& height = heights().field(ResponsiveWidth::pc);
  // Heights step by 50: with nothing stored, the row starts from the default 900.
  click(height.decrementButton());
  EXPECT_EQ(defaults->integer(ResponsiveWidth::pc.viewportHeightKey()), 850);
}

TEST_F(CaptureDimensionSectionTest, LeavingTheTabCommitsEveryRowOfBothSections) {
  widths().field(ResponsiveWidth::pc).entry().set_text("1500");
  widths().field(ResponsiveWidth::sp).entry().set_text("abc");
  heights().field(ResponsiveWidth::tablet).entry().set_text("1100");
  // One tab change commits drafts in both sections, and the invalid sp text does not keep the
  // other rows from being stored.
  showTab(SettingsView::Tab::capture);
  EXPECT_EQ(defaults->integer(ResponsiveWidth::pc.pointsKey()), 1500);
  EXPECT_FALSE(defaults->contains(ResponsiveWidth::sp.pointsKey()));
  EXPECT_EQ(defaults->integer(ResponsiveWidth::tablet.viewportHeightKey()), 1100);
  // Coming back shows what is in effect.
  showTab(SettingsView::Tab::advanced);
  EXPECT_EQ(widths().field(ResponsiveWidth::sp).draft(), "390");
}

TEST_F(CaptureDimensionSectionTest, ClosingTheWindowCommitsTypedText) {
  heights().field(ResponsiveWidth::pc).entry().set_text("1200");
  // No Return and no focus change comes first, so the close itself has to commit.
  closeWindow();
  EXPECT_EQ(reread().integer(ResponsiveWidth::pc.viewportHeightKey()), 1200);
}

TEST_F(CaptureDimensionSectionTest, ResetRemovesOnlyItsOwnKeysAndDropsTypedText) {
  // Stored while the tab is not shown; leaving it commits what its fields show.
  showTab(SettingsView::Tab::capture);
  defaults->setInteger(ResponsiveWidth::pc.pointsKey(), 1500);
  for (const auto width : ResponsiveWidth::allCases) {
    defaults->setInteger(width.viewportHeightKey(), 1500);
  }
  showTab(SettingsView::Tab::advanced);
  // 1999 is within the range, so if the reset committed the draft after removing the keys, the sp
  // key would still be there.
  heights().field(ResponsiveWidth::sp).entry().set_text("1999");
  click(heights().resetButton());
  for (const auto width : ResponsiveWidth::allCases) {
    EXPECT_FALSE(defaults->contains(width.viewportHeightKey())) << width.rawValue();
  }
  EXPECT_EQ(heights().field(ResponsiveWidth::pc).draft(), "900");
  EXPECT_EQ(heights().field(ResponsiveWidth::tablet).draft(), "1024");
  EXPECT_EQ(heights().field(ResponsiveWidth::sp).draft(), "844");
  EXPECT_EQ(defaults->integer(ResponsiveWidth::pc.pointsKey()), 1500);
}

class OutOfRangeStoredWidthTest : public CaptureDimensionSectionTest {
 protected:
  // Writes 5000 straight into the store, past the clamp that typed text goes through.
  void prepareDefaults(UserDefaults& store) override {
    store.setInteger(ResponsiveWidth::pc.pointsKey(), 5000);
  }
};

TEST_F(OutOfRangeStoredWidthTest, ShowsTheClampedValueAndStoresItAtTheNextCommit) {
  auto& pc = widths().field(ResponsiveWidth::pc);
  EXPECT_EQ(pc.draft(), "3840");
  EXPECT_EQ(defaults->integer(ResponsiveWidth::pc.pointsKey()), 5000);
  // Showing the row clamps only the display. Return commits that text unedited, which replaces the
  // stored 5000 with 3840.
  test::pressReturn(pc.entry());
  EXPECT_EQ(defaults->integer(ResponsiveWidth::pc.pointsKey()), 3840);
}

}  // namespace
}  // namespace kvn
