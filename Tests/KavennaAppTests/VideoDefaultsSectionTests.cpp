/*
 * Drives the video defaults rows of the settings view by typing, clicking and switching tabs, then
 * checks the record that reached the settings store. The fixture shows the advanced tab before
 * each test; actions go through the live section that video() returns, and results come back
 * through stored(), which rereads the store, so a change that stayed on screen fails. Edits are
 * stored on Return, a stepper click, a frame rate choice, a reset or leaving the tab.
 */
#include <gtest/gtest.h>

#include <string>

#include "KavennaApp/Services/AppSettings.hpp"
#include "KavennaApp/Settings/VideoDefaultsSection.hpp"
#include "SettingsTestSupport.hpp"

namespace kvn {
namespace {

using Field = VideoDefaultsSection::Field;
using test::SettingsViewFixture;

class VideoDefaultsTest : public SettingsViewFixture {
 protected:
  void SetUp() override {
    SettingsViewFixture::SetUp();
    showTab(SettingsView::Tab::advanced);
  }
  VideoDefaultsSection& video() { return view->videoDefaultsSection(); }
  VideoRecordSettings stored() { return AppSettings::defaultVideoRecordSettings(reread()); }
};

TEST_F(VideoDefaultsTest, DecimalRowsCommitFiniteNumbersClampedAndRevertTheRest) {
  struct Case {
    Field field;
    const char* typed;
    // The stored value keeps its precision while the draft has one decimal. 2.25 is stored whole
    // and reads 2.2, because an exact tie goes to the even digit; 0.05 reads 0.1, because its
    // nearest double lies just above the tie.
    double expected;
    const char* shown;
  };
  // Each case starts from the fallback record: holds 2.0, dwell 0.5.
  const Case cases[] = {
      {Field::initialHold, "3", 3.0, "3.0"},
      {Field::initialHold, " 2.25 ", 2.25, "2.2"},
      {Field::initialHold, "12", 10.0, "10.0"},
      {Field::initialHold, "-1", 0.0, "0.0"},
      {Field::initialHold, "1,5", 2.0, "2.0"},
      {Field::initialHold, "abc", 2.0, "2.0"},
      {Field::initialHold, "inf", 2.0, "2.0"},
      {Field::initialHold, "nan", 2.0, "2.0"},
      {Field::initialHold, "", 2.0, "2.0"},
      {Field::endHold, "0x1p1", 2.0, "2.0"},
      {Field::endHold, "1e0", 1.0, "1.0"},
      {Field::dwell, "9", 5.0, "5.0"},
      {Field::dwell, "0.05", 0.05, "0.1"},
  };
  for (const auto& c : cases) {
    // Without the reset a rejected text would revert to the value of the case before, not to the
    // fallback the table expects.
    click(video().resetButton());
    typeAndReturn(video().field(c.field).entry(), c.typed);
    const auto record = stored();
    const double value = c.field == Field::initialHold ? record.initialHoldSeconds
                         : c.field == Field::dwell     ? record.dwellSeconds
                                                       : record.endHoldSeconds;
    EXPECT_EQ(value, c.expected) << c.typed;
    EXPECT_EQ(video().field(c.field).draft(), c.shown) << c.typed;
  }
}

TEST_F(VideoDefaultsTest, ScrollStepCommitsIntegersOnly) {
  struct Case {
    const char* typed;
    std::int64_t expected;
  };
  // 30 is raised to the lower bound 40 and 99999 cut to the upper bound 2000; 2.5 is no integer,
  // so the fallback 800 stays.
  const Case cases[] = {{"45", 45}, {"30", 40}, {"99999", 2000}, {"2.5", 800}, {"8e2", 800},
                        {"+500", 500}};
  for (const auto& c : cases) {
    click(video().resetButton());
    typeAndReturn(video().field(Field::scrollStep).entry(), c.typed);
    EXPECT_EQ(stored().scrollStepPoints, c.expected) << c.typed;
    EXPECT_EQ(video().field(Field::scrollStep).draft(), std::to_string(c.expected)) << c.typed;
  }
}

TEST_F(VideoDefaultsTest, StepperCommitsTypedTextFirstAndStopsAtTheBounds) {
  auto& endHold = video().field(Field::endHold);
  // set_text without Return leaves 1.2 as a pending draft. The click has to commit it before
  // adding its 0.5, which gives 1.7; stepping from the stored 2.0 would give 2.5.
  endHold.entry().set_text("1.2");
  click(endHold.incrementButton());
  EXPECT_DOUBLE_EQ(stored().endHoldSeconds, 1.7);
  EXPECT_EQ(endHold.draft(), "1.7");

  auto& dwell = video().field(Field::dwell);
  typeAndReturn(dwell.entry(), "5");
  click(dwell.incrementButton());
  EXPECT_EQ(stored().dwellSeconds, 5.0);
  typeAndReturn(dwell.entry(), "0");
  click(dwell.decrementButton());
  EXPECT_EQ(stored().dwellSeconds, 0.0);
  typeAndReturn(dwell.entry(), "0.7");
  click(dwell.incrementButton());
  EXPECT_EQ(stored().dwellSeconds, 0.7 + 0.1);  // the plain sum, not snapped
  EXPECT_EQ(dwell.draft(), "0.8");

  auto& step = video().field(Field::scrollStep);
  typeAndReturn(step.entry(), "45");
  click(step.incrementButton());
  EXPECT_EQ(stored().scrollStepPoints, 95);
}

TEST_F(VideoDefaultsTest, FrameRatePickerStoresAtOnce) {
  video().fpsPicker().choose(60);
  EXPECT_EQ(stored().fps, 60);
}

TEST_F(VideoDefaultsTest, ResetStoresTheWholeFallbackRecord) {
  VideoRecordSettings custom = VideoRecordSettings::fallback;
  // No row typed into here shows these two sizes, so the comparison of whole records below is what
  // tells that reset restored them.
  custom.width = 1600;
  custom.viewportHeight = 1000;
  custom.initialHoldSeconds = 4;
  // Stored while the tab is not shown; leaving it stores the record the section holds.
  showTab(SettingsView::Tab::capture);
  AppSettings::setDefaultVideoRecordSettings(custom, *defaults);
  showTab(SettingsView::Tab::advanced);
  EXPECT_EQ(video().field(Field::initialHold).draft(), "4.0");
  click(video().resetButton());
  EXPECT_EQ(stored(), VideoRecordSettings::fallback);
  EXPECT_EQ(video().field(Field::initialHold).draft(), "2.0");
  EXPECT_EQ(video().field(Field::scrollStep).draft(), "800");
  EXPECT_EQ(video().field(Field::dwell).draft(), "0.5");
  EXPECT_EQ(video().field(Field::endHold).draft(), "2.0");
}

TEST_F(VideoDefaultsTest, LeavingTheTabCommitsTypedText) {
  video().field(Field::initialHold).entry().set_text("3.5");
  // A text that does not parse reverts its own row to 800 and does not hold back the valid 3.5
  // beside it.
  video().field(Field::scrollStep).entry().set_text("x");
  showTab(SettingsView::Tab::data);
  EXPECT_EQ(stored().initialHoldSeconds, 3.5);
  EXPECT_EQ(stored().scrollStepPoints, 800);
}

class UnofferedFrameRateTest : public VideoDefaultsTest {
 protected:
  void prepareDefaults(UserDefaults& store) override {
    VideoRecordSettings record = VideoRecordSettings::fallback;
    record.fps = 25;
    AppSettings::setDefaultVideoRecordSettings(record, store);
  }
};

TEST_F(UnofferedFrameRateTest, ShowsNoChoiceAndKeepsTheStoredRate) {
  EXPECT_EQ(video().fpsPicker().selectedValue(), std::nullopt);
  // Committing another row stores the record again; the rate without a matching choice must pass
  // through unchanged until the user picks one.
  typeAndReturn(video().field(Field::initialHold).entry(), "1");
  EXPECT_EQ(stored().fps, 25);
  video().fpsPicker().choose(24);
  EXPECT_EQ(stored().fps, 24);
}

}  // namespace
}  // namespace kvn
