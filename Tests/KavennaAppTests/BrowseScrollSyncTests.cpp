/*
 * Checks the scroll arithmetic and the stop rules of a scroll to the bottom without a browser:
 * pane answers and elapsed times are made up and fed in directly. Tests of a run act as its
 * driver, handing finishPass one pass of answers and calling finishPause only when that pass gave
 * no ending, since either call may end the run. The run carries its streaks and samples from pass
 * to pass, so each case starts with a fresh one. The last test ties the messages to their
 * localization keys and English texts.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include "KavennaApp/Browse/BrowseScrollSync.hpp"
#include "KavennaApp/Browse/BrowseScrollToBottomRun.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"

namespace kvn::test {
namespace {

using Ending = BrowseScrollToBottomRun::Ending;
using Answer = BrowseScrollToBottomRun::PaneAnswer;
using std::chrono::seconds;

TEST(BrowseScrollSync, FollowersLandOnTheSameFractionOfTheirOwnRange) {
  struct Case {
    double fraction;
    double lastMax;
    long long expected;
  };
  // NaN needs a row of its own because it compares false with both ends of a range, so clamping
  // alone can let it through to the integer conversion.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  // The infinity row shows that the maximum is limited before it is multiplied: 0.5 of 100,000,000
  // gives 50,000,000.
  const Case cases[] = {
      {0.5, 5500, 2750},
      {0.5, 9001, 4501},         // 4500.5 rounds away from zero
      {0.25, 1002, 251},         // 250.5 rounds away from zero
      {1, 3200, 3200},
      {0.5, 0, 0},               // a pane that has not reported goes to the top
      {1.7, 1000, 1000},         // a fraction above 1 is taken as 1
      {-0.3, 1000, 0},           // a negative fraction as 0
      {nan, 1000, 0},
      {0.5, -40, 0},             // a negative maximum as 0
      {1, 3e8, 100'000'000},     // the maximum is limited
      {0.5, infinity, 50'000'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fraction << " of " << c.lastMax);
    EXPECT_EQ(BrowseScrollSync::followOffset(c.fraction, c.lastMax), c.expected);
  }
  EXPECT_EQ(BrowseScrollSync::followScript(2750), "window.scrollTo(0, 2750);");
}

// One pane's answer: its offset and maximum, or none.
std::optional<BrowseScrollMetrics> at(double offset, double maximum) {
  // The guard keeps a page with no scroll range at fraction 0 instead of dividing zero by zero.
  return BrowseScrollMetrics{.offset = offset, .maximumOffset = maximum,
                             .fraction = maximum > 0 ? offset / maximum : 0};
}
// The pane is still listed in the pass, but with no metrics.
constexpr std::optional<BrowseScrollMetrics> silent = std::nullopt;

TEST(BrowseScrollToBottomRun, EndsAsThePassesSay) {
  // Each pass lists the answers of the PC, tablet and smartphone panes; the run ends after the
  // pass `endsAfter` (1-based) with `ending`, or goes on past the listed passes when none.
  struct Case {
    const char* name;
    std::vector<std::vector<std::optional<BrowseScrollMetrics>>> passes;
    // 0 when the listed passes do not end the run, matching the initial value of endedAfter below.
    int endsAfter;
    std::optional<Ending> ending;
  };
  const auto bottom = at(1000, 1000);
  const auto nearBottom = at(992, 1000);  // within the 8-point tolerance
  // 9 points short, the first whole offset outside the tolerance.
  const auto above = at(991, 1000);
  // Both endings need two matching passes in a row. Bottom, silent, bottom goes on because the
  // silent pass breaks the streak, and silent, above, silent goes on because an answer does the
  // same. In the second case the pane at 991 spoils pass 1, so passes 2 and 3 make the pair.
  const Case cases[] = {
      {"already at the bottom ends after the second pass", {{bottom, bottom, bottom},
                                                            {bottom, nearBottom, bottom}},
       2, Ending::atBottom},
      {"one pane short of the bottom keeps the run going",
       {{bottom, above, bottom}, {bottom, bottom, bottom}, {bottom, bottom, bottom}}, 3,
       Ending::atBottom},
      {"a pane that does not answer counts neither way",
       {{bottom, silent, bottom}, {silent, bottom, bottom}}, 2, Ending::atBottom},
      {"one silent pass is not at the bottom",
       {{bottom, bottom, bottom}, {silent, silent, silent}, {bottom, bottom, bottom}},
       0, std::nullopt},
      {"two silent passes in a row cannot scroll the page",
       {{silent, silent, silent}, {silent, silent, silent}}, 2, Ending::couldNotScroll},
      {"a silent pass between answers does not add up",
       {{silent, silent, silent}, {above, above, above}, {silent, silent, silent}}, 0,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BrowseScrollToBottomRun run;
    int endedAfter = 0;
    std::optional<Ending> ending;
    for (std::size_t pass = 0; pass < c.passes.size() && !ending; ++pass) {
      std::vector<Answer> answers;
      for (std::size_t index = 0; index < c.passes[pass].size(); ++index) {
        answers.push_back(Answer{.index = index, .metrics = c.passes[pass][index]});
      }
      // The elapsed time stays at one second, so the time limit plays no part here.
      ending = run.finishPass(answers, seconds(1)).ending;
      if (!ending) ending = run.finishPause();
      if (ending) endedAfter = static_cast<int>(pass) + 1;
    }
    EXPECT_EQ(ending, c.ending);
    EXPECT_EQ(endedAfter, c.endsAfter);
  }
}

TEST(BrowseScrollToBottomRun, AGrowingPageStopsAtTheLimitsAndIsWarnedOfOnce) {
  struct Case {
    const char* name;
    // Seconds since the start at the end of pass n (1-based).
    double secondsPerPass;
    bool lastPassSilent;
    int expectedPasses;
    Ending ending;
  };
  // At 0.4 s a pass, pass 45 ends at 18 s, so only the pass count can stop the run. At 2 s, pass
  // 15 ends at exactly 30 s and goes on, and pass 16 at 32 s stops. In the last case a single
  // silent pass is enough for couldNotScroll because it falls on the limit.
  const Case cases[] = {
      {"the pass limit", 0.4, false, 45, Ending::limitReached},
      {"the first pass that ends after 30 s", 2.0, false, 16, Ending::limitReached},
      {"a limit reached right after a silent pass", 2.0, true, 16, Ending::couldNotScroll},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BrowseScrollToBottomRun run;
    int warnings = 0;
    int firstWarning = 0;
    std::optional<Ending> ending;
    int pass = 0;
    // The bound of 100 turns a run that never ends into failed expectations instead of a hang.
    while (!ending && pass < 100) {
      ++pass;
      // The PC page grows by 1,000 points at every step and is never at the bottom.
      const double maximum = 1000.0 * pass;
      const bool isSilent = c.lastPassSilent && pass == c.expectedPasses;
      // The PC pane stays 500 points short, far outside the tolerance. Index 1 is left out, so a
      // pane is known by its index and not by its place in the list.
      const std::vector<Answer> answers{
          {.index = 0, .metrics = isSilent ? silent : at(maximum - 500, maximum)},
          {.index = 2, .metrics = isSilent ? silent : at(0, 400)}};
      const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(
          std::chrono::duration<double>(c.secondsPerPass * pass));
      const auto decision = run.finishPass(answers, elapsed);
      if (decision.warnInfiniteScroll) {
        ++warnings;
        if (firstWarning == 0) firstWarning = pass;
      }
      ending = decision.ending;
      if (!ending) ending = run.finishPause();
    }
    EXPECT_EQ(pass, c.expectedPasses);
    EXPECT_EQ(ending, c.ending);
    // Growth goes on for at least eight more passes after the warning, which must not be repeated.
    EXPECT_EQ(warnings, 1);
    // The heuristic needs eight PC samples before it says anything.
    EXPECT_EQ(firstWarning, 8);
  }
}

// The tablet pane grows just as the PC pane does in the test above, for 20 passes where eight PC
// samples would be enough, while the PC maximum stays at 500.
TEST(BrowseScrollToBottomRun, OnlyPCMaximaFeedTheInfiniteScrollWarning) {
  BrowseScrollToBottomRun run;
  bool warned = false;
  for (int pass = 1; pass <= 20; ++pass) {
    const double maximum = 1000.0 * pass;
    const std::vector<Answer> answers{{.index = 0, .metrics = at(0, 500)},
                                      {.index = 1, .metrics = at(0, maximum)}};
    warned = warned || run.finishPass(answers, seconds(0)).warnInfiniteScroll;
    ASSERT_FALSE(run.finishPause());
  }
  EXPECT_FALSE(warned);
}

// The locale is fixed so that the result does not depend on the language of the machine.
std::string english(std::string_view key) {
  return KVNLocalization::localizedText(KVNLocalization::resourceBundle(), icu::Locale("en"), "",
                                        key, {});
}

TEST(BrowseScrollToBottomRun, EveryMessageHasItsOwnEnglishText) {
  // The order must match that of the shown array below, as the two are compared by index.
  const std::string keys[] = {
      "下まで読み込みました。表示を確認して取り込んでください。",
      "下まで読み込みを一度止めました。表示を確認して取り込んでください。",
      "ページをスクロールできませんでした。表示を確認して取り込んでください。",
      "下まで読み込みを停止しました。表示を確認して取り込んでください。",
      "無限スクロールとしてここで止めました。非常に長いページは設定の高さ上限までを取り込みます。表示を確認して取り込みを試してください。",
      "無限スクロールの可能性があります。「無限スクロールとして停止」でスクロールを止め、設定の高さ上限までの取り込みを試せます。",
  };
  std::vector<std::string> seen;
  for (const auto& key : keys) {
    SCOPED_TRACE(key);
    const std::string text = english(key);
    // A result equal to the key is taken to mean that the lookup found no translation.
    EXPECT_NE(text, key) << "no English text";
    EXPECT_EQ(std::count(seen.begin(), seen.end(), text), 0);
    seen.push_back(text);
  }
  // The run's messages are looked up under exactly these keys.
  const std::string shown[] = {
      BrowseScrollToBottomRun::message(Ending::atBottom),
      BrowseScrollToBottomRun::message(Ending::limitReached),
      BrowseScrollToBottomRun::message(Ending::couldNotScroll),
      BrowseScrollToBottomRun::stoppedMessage(),
      BrowseScrollToBottomRun::stoppedAsInfiniteScrollMessage(),
      BrowseScrollToBottomRun::infiniteScrollWarning(),
  };
  // The bound comes from keys, so shown needs an entry for each key or the loop reads past its
  // end.
  for (std::size_t i = 0; i < std::size(keys); ++i) {
    EXPECT_EQ(shown[i], KVNLocalization::text(keys[i]));
  }
}

}  // namespace
}  // namespace kvn::test
