// The item detail pane's rules that need no window: which generation it displays, the texts of
// its delete questions and the change tooltip of a generation row.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/ItemDetail/DeletionQuestion.hpp"
#include "KavennaApp/ItemDetail/GenerationDisplayRule.hpp"
#include "KavennaApp/ItemDetail/GenerationRow.hpp"
#include "Support/LibraryItemFixtures.hpp"
#include "Support/LocalizedText.hpp"

namespace kvn {
namespace {

using test::text;

// In the tables the times are small numbers of seconds that rise with the position in the list, so
// list order and capture order agree.
CaptureGeneration generation(std::optional<std::string> path, CaptureStatus status,
                             std::int64_t at) {
  CaptureGeneration made;
  made.path = std::move(path);
  made.captureStatus = status;
  made.capturedAt = test::dateAt(at);
  return made;
}

ItemMetadata itemWith(std::vector<CaptureGeneration> captures) {
  ItemMetadata item;
  item.id = "item";
  item.captures = std::move(captures);
  return item;
}

// The position in the stored list of a displayed generation, -1 for none.
std::int64_t positionOf(const ItemMetadata& item, const CaptureGeneration* displayed) {
  // Subtracting the pointers is valid only because displayed points into the vector of this very
  // item. displayGeneration returns such a pointer and not a copy, so the item must stay alive and
  // its captures unchanged while the result is in use.
  return displayed ? displayed - item.captures.data() : -1;
}

TEST(GenerationDisplayRule, DisplayedGenerationFollowsTheChoiceOrFallsBackToTheLatestSuccess) {
  const auto ok = CaptureStatus::succeeded;
  const auto failed = CaptureStatus::failed;
  const auto pending = CaptureStatus::pending;
  struct Case {
    const char* name;
    std::vector<CaptureGeneration> captures;
    std::optional<std::string> selected;
    std::int64_t expected;
    bool displayingLatest;
  };
  // expected is an index into captures. In the first case the failure at index 2 is newer, yet
  // index 1 is displayed, being the latest success. A chosen path counts only if a successful
  // generation has it; otherwise the choice is ignored and the fallback is used.
  const std::vector<Case> cases = {
      {"no choice: the latest success",
       {generation("a.png", ok, 1), generation("b.png", ok, 2), generation(std::nullopt, failed, 3)},
       std::nullopt, 1, true},
      {"an older success chosen",
       {generation("a.png", ok, 1), generation("b.png", ok, 2)}, "a.png", 0, false},
      {"a failed generation with a path chosen: the latest success",
       {generation("a.png", ok, 1), generation("f.png", failed, 2)}, "f.png", 0, true},
      {"a pending generation chosen: the latest success",
       {generation("a.png", ok, 1), generation("p.png", pending, 2)}, "p.png", 0, true},
      {"a vanished generation chosen: the latest success",
       {generation("a.png", ok, 1), generation("b.png", ok, 2)}, "gone.png", 1, true},
      {"two generations share the chosen path: the first of them",
       {generation("same.png", ok, 1), generation("same.png", ok, 2), generation("c.png", ok, 3)},
       "same.png", 0, false},
      {"a success without a path is never the latest",
       {generation("a.png", ok, 1), generation(std::nullopt, ok, 2)}, std::nullopt, 0, true},
      {"only failures: nothing displayed",
       {generation(std::nullopt, failed, 1), generation(std::nullopt, failed, 2)}, std::nullopt,
       -1, true},
      {"no generations: nothing displayed", {}, "a.png", -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The item is a local that lives to the end of the pass, since displayed points into it.
    const ItemMetadata item = itemWith(c.captures);
    const CaptureGeneration* displayed = GenerationDisplayRule::displayGeneration(item, c.selected);
    EXPECT_EQ(positionOf(item, displayed), c.expected);
    // With nothing displayed the answer is still true: the cases with index -1 have no success
    // that could be newer than what is shown.
    EXPECT_EQ(GenerationDisplayRule::isDisplayingLatest(item, displayed), c.displayingLatest);
  }
}

TEST(GenerationDisplayRule, OnlyASuccessWithTheDisplayedPathIsHighlighted) {
  // Its time is 1 while the rows below have 5, so a match rests on path and status and not on the
  // date.
  const CaptureGeneration shown = generation("a.png", CaptureStatus::succeeded, 1);
  struct Case {
    CaptureGeneration row;
    const CaptureGeneration* displayed;
    bool expected;
  };
  const std::vector<Case> cases = {
      {generation("a.png", CaptureStatus::succeeded, 5), &shown, true},
      {generation("b.png", CaptureStatus::succeeded, 5), &shown, false},
      {generation("a.png", CaptureStatus::failed, 5), &shown, false},
      // Two absent paths count as equal, but only for a success.
      {generation(std::nullopt, CaptureStatus::succeeded, 5), nullptr, true},
      {generation(std::nullopt, CaptureStatus::failed, 5), nullptr, false},
      {generation("a.png", CaptureStatus::succeeded, 5), nullptr, false},
  };
  // These cases have no names, so the index identifies the one that fails.
  for (std::size_t index = 0; index < cases.size(); ++index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(GenerationDisplayRule::isDisplayed(cases[index].row, cases[index].displayed),
              cases[index].expected);
  }
}

TEST(DeletionQuestion, GenerationQuestionWarnsByWhatTheDeletionLoses) {
  struct Case {
    PendingDeleteGeneration pending;
    std::string message;
  };
  // The third case has losesSearchContent set, yet its message does not mention the lost body
  // text: without a path the wording for a failed generation is used, even with the flag set.
  const std::vector<Case> cases = {
      {{.index = 2, .path = "a.png", .losesSearchContent = true},
       text("この世代だけを削除します。他の世代とアイテムは残ります。検索用の本文テキストも次回の撮影まで失われます。")},
      {{.index = 2, .path = "a.png", .losesSearchContent = false},
       text("この世代だけを削除します。他の世代とアイテムは残ります。")},
      {{.index = 1, .path = std::nullopt, .losesSearchContent = true},
       text("この失敗世代の記録だけを削除します。他の世代とアイテムは残ります。")},
  };
  for (const Case& c : cases) {
    const DeletionQuestion question = DeletionQuestion::forGeneration(c.pending);
    EXPECT_EQ(question.title, text("この世代を削除しますか？"));
    EXPECT_EQ(question.message, c.message);
    EXPECT_EQ(question.confirmLabel, text("この世代だけを削除"));
  }
}

TEST(DeletionQuestion, ItemQuestionCountsGenerationsAndQuotesALongTitleCut) {
  // The count of generations stands in both the button and the message, and a count of 1 uses the
  // same wording as 500.
  const DeletionQuestion one = DeletionQuestion::forItem("Page", 1);
  EXPECT_EQ(one.title, text("アイテム全体を削除しますか？"));
  EXPECT_EQ(one.confirmLabel, text("%lld 世代を含むアイテム全体を削除", {1}));
  EXPECT_EQ(one.message,
            text("「%@」と撮影世代 %lld 件、すべての画像・メタ情報を削除します。選択中の世代だけを削除する操作ではありません。",
                 {std::string("Page"), 1}));

  // A title of 100,000 characters with markup and control characters: the first sixty
  // user-perceived characters, as they are, and "…". A flag made of two code points counts
  // as one character and is never split.
  std::string title = "<b>bold</b>\x01\t";
  while (title.size() < 100'000) title += "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5 & <i>";
  // Each repetition is 14 bytes, eight of them the flag, but seven user-perceived characters, so a
  // cut counted in bytes or code points would end at another place than the expected one.
  const DeletionQuestion longTitle = DeletionQuestion::forItem(title, 500);
  // 13 characters before the repetitions, six whole repetitions of "🇯🇵 & <i>" (7 characters
  // each) and five characters of the seventh.
  std::string expectedPrefix = "<b>bold</b>\x01\t";
  for (int i = 0; i < 6; ++i) expectedPrefix += "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5 & <i>";
  // The cut falls inside "<i>", as markup has no meaning here: 13 + 6 × 7 + 5 = 60 characters, and
  // then the "…" follows.
  expectedPrefix += "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5 & <";
  EXPECT_EQ(longTitle.message,
            text("「%@」と撮影世代 %lld 件、すべての画像・メタ情報を削除します。選択中の世代だけを削除する操作ではありません。",
                 {expectedPrefix + "…", 500}));
}

TEST(GenerationRow, ChangeHelpShowsTheRatioWithOneDecimal) {
  struct Case {
    std::optional<double> ratio;
    std::string expected;
  };
  // The ratio is a fraction and is shown times 100: 0.1234 becomes 12.3%. A ratio of zero is still
  // a known value and shows "0.0%", whereas a missing one switches to the text without a number.
  const std::vector<Case> cases = {
      {std::nullopt, text("前の成功世代とのPC画像の縮小比較による目安です")},
      {0.05, text("前の成功世代との変化領域 約%@（縮小比較の目安）", {std::string("5.0%")})},
      {0.1234, text("前の成功世代との変化領域 約%@（縮小比較の目安）", {std::string("12.3%")})},
      {0.0, text("前の成功世代との変化領域 約%@（縮小比較の目安）", {std::string("0.0%")})},
  };
  for (const Case& c : cases) {
    CaptureGeneration changed;
    changed.changed = true;
    changed.changedRatio = c.ratio;
    EXPECT_EQ(GenerationRow::changeHelp(changed), c.expected);
  }
}

}  // namespace
}  // namespace kvn
