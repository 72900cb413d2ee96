/*
 * Checks how ItemCardContent::make turns an item's record and its inputs into the content of a
 * card, and how HexColor::fromHexString reads a colour. Most card tests start from item(), which
 * builds a record with fixed dates and paths, change the field under test and compare the result
 * with expected values, often from a table of cases. The helpers settle which generation is the
 * latest success, so a change to item() or generation() shifts the dates, sizes and load IDs that
 * several tests expect.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "KVNLocalization/Formats/UserFacingDateFormat.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Library/FailureReasonText.hpp"
#include "KavennaApp/Widgets/HexColor.hpp"
#include "KavennaApp/MainWindow/ItemCardContent.hpp"
#include "Support/LibraryItemFixtures.hpp"
#include "Support/LocalizedText.hpp"

namespace kvn {
namespace {

using Badge = ItemCardContent::Badge;
using Status = ItemCardContent::Status;

using test::text;

// The 1280×4000 size comes only with a path. A generation built without one, such as the newer one
// in item(), has no size, so a test that finds "・1280×4000" knows it was read from the older,
// successful generation.
CaptureGeneration generation(CaptureStatus status, Date capturedAt,
                             std::optional<std::string> path = std::nullopt) {
  CaptureGeneration made;
  made.captureStatus = status;
  made.capturedAt = capturedAt;
  made.path = std::move(path);
  if (made.path) {
    made.width = 1280;
    made.height = 4000;
  }
  return made;
}

// Names count from 1 and carry no "#": a count of 2 gives "t1" and "t2", and the expected chips
// show that the card adds the sign.
std::vector<ItemTag> tagsNamed(int count) {
  std::vector<ItemTag> tags;
  for (int index = 1; index <= count; ++index) {
    tags.push_back(ItemTag{.name = "t" + std::to_string(index), .origin = TagOrigin::manual});
  }
  return tags;
}

// An item whose latest capture has `status`, with one successful generation before it unless
// it is pending.
ItemMetadata item(CaptureStatus status, std::optional<FailureReason> reason = std::nullopt) {
  // The two dates are 86,400 seconds, one day, apart, so a formatted date tells which capture it
  // was taken from.
  const Date earlier = test::dateAt(1'700'000'000);
  const Date later = test::dateAt(1'700'086'400);
  ItemMetadata made{.id = "item", .url = "https://a.example/", .title = "Alpha"};
  made.capture.captureStatus = status;
  made.capture.failureReason = reason;
  made.capture.capturedAt = later;
  if (status != CaptureStatus::pending) {
    made.captures.push_back(generation(CaptureStatus::succeeded, earlier, "capture-1.png"));
    // The newer generation has no path, even when its status is succeeded. The load ID test shows
    // the effect: for a succeeded item it expects the version made from the earlier date, as the
    // success without an image file is passed over.
    made.captures.push_back(generation(status, later));
  }
  return made;
}

TEST(ItemCardContent, StatusDecidesPlaceholderBadgesAndActions) {
  const std::string timeoutRecovery = FailureReasonText::recoveryMessage(FailureReason::timeout);
  const std::string genericFailure =
      text("取り込みに失敗しました。表示を確認して再取り込みしてください。");
  struct Case {
    const char* name;
    ItemMetadata item;
    ItemCardContent::Inputs inputs;
    std::string emptyThumbnailText;
    std::vector<Badge> badges;
    bool showsActions;
    std::string captureLabel;
    std::string captureTooltip;
    bool showsDeleteMenu;
  };
  // Empty inputs offer both capture and deletion. The delete menu needs a failed status and both
  // offers at once, for it is absent from the failed cases that turn either offer off. A status
  // made from an unknown string falls in with succeeded: no badge, the text for a missing image
  // and the plain capture label.
  const Case cases[] = {
      {"pending, offered deletion", item(CaptureStatus::pending), {}, text("撮影待ち"),
       {Badge{.text = KVNLocalization::text("撮影待ち", {}, "card"), .tone = Badge::Tone::orange}},
       true,
       text("確認して取り込み"), text("取り込みブラウザを開き、表示を確認してから取り込めます"),
       false},
      {"failed by a time-out", item(CaptureStatus::failed, FailureReason::timeout), {},
       text("キャプチャ失敗"),
       {Badge{.text = text("失敗: %@", {"読み込み時間超過"}),
              .tone = Badge::Tone::red,
              .tooltip = timeoutRecovery}},
       true, text("確認して再取り込み"), timeoutRecovery, true},
      {"failed without a reason", item(CaptureStatus::failed), {}, text("キャプチャ失敗"),
       {Badge{.text = text("失敗: %@", {text("原因不明")}),
              .tone = Badge::Tone::red,
              .tooltip = genericFailure}},
       true, text("確認して再取り込み"), text("表示を確認して再取り込みします"), true},
      {"failed, offered deletion but no capture", item(CaptureStatus::failed),
       {.offersCapture = false, .offersDelete = true}, text("キャプチャ失敗"),
       {Badge{.text = text("失敗: %@", {text("原因不明")}),
              .tone = Badge::Tone::red,
              .tooltip = genericFailure}},
       false, "", "", false},
      {"failed, offered capture but no deletion", item(CaptureStatus::failed),
       {.offersCapture = true, .offersDelete = false}, text("キャプチャ失敗"),
       {Badge{.text = text("失敗: %@", {text("原因不明")}),
              .tone = Badge::Tone::red,
              .tooltip = genericFailure}},
       true, text("確認して再取り込み"), text("表示を確認して再取り込みします"), false},
      {"succeeded, offered deletion", item(CaptureStatus::succeeded), {}, text("画像なし"), {},
       true, text("確認して取り込み"), text("取り込みブラウザを開き、表示を確認してから取り込めます"),
       false},
      {"a status this version does not know", item(CaptureStatus("archived")), {},
       text("画像なし"), {}, true, text("確認して取り込み"),
       text("取り込みブラウザを開き、表示を確認してから取り込めます"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ItemCardContent content = ItemCardContent::make(c.item, c.inputs);
    EXPECT_EQ(content.emptyThumbnailText, c.emptyThumbnailText);
    EXPECT_EQ(content.badges, c.badges);
    EXPECT_EQ(content.showsActions, c.showsActions);
    // Where the actions are hidden, label and tooltip are replaced by an empty string before the
    // comparison, so the table does not say what make leaves in those fields then.
    EXPECT_EQ(content.showsActions ? content.captureLabel : "", c.captureLabel);
    EXPECT_EQ(content.showsActions ? content.captureTooltip : "", c.captureTooltip);
    EXPECT_EQ(content.showsDeleteMenu, c.showsDeleteMenu);
  }
}

// The failed status already fills badges[0], which makes the place of the cut badge after it
// visible. ASSERT_EQ stops the test when there are fewer badges, since badges[1] would then be out
// of bounds.
TEST(ItemCardContent, ACutPageAddsItsBadgeAfterTheStatus) {
  ItemMetadata cut = item(CaptureStatus::failed, FailureReason::httpError);
  cut.capture.truncated = true;
  const ItemCardContent content = ItemCardContent::make(cut, {});
  ASSERT_EQ(content.badges.size(), 2u);
  EXPECT_EQ(content.badges[1], (Badge{.text = text("切り詰め"), .tone = Badge::Tone::orange}));
}

// Five tags give three chips and "+2" (5 - 3). With exactly three there is no text at all rather
// than "+0".
TEST(ItemCardContent, ShowsThreeTagsAndCountsTheRest) {
  struct Case {
    int tags;
    std::vector<std::string> chips;
    std::optional<std::string> more;
  };
  const Case cases[] = {
      {0, {}, std::nullopt},
      {3, {"#t1", "#t2", "#t3"}, std::nullopt},
      {4, {"#t1", "#t2", "#t3"}, "+1"},
      {5, {"#t1", "#t2", "#t3"}, "+2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tags);
    ItemMetadata tagged = item(CaptureStatus::succeeded);
    tagged.tags = tagsNamed(c.tags);
    const ItemCardContent content = ItemCardContent::make(tagged, {});
    EXPECT_EQ(content.tagChips, c.chips);
    EXPECT_EQ(content.moreTagsText, c.more);
  }
}

// The facts come from the latest successful generation while the badge tells of the newer
// failed attempt.
TEST(ItemCardContent, AFailedAttemptAfterASuccessShowsTheSuccessfulDateAndSize) {
  // This record holds a success at 1'700'000'000 with a size and a failure a day later without
  // one. Date and size come from the first, the red badge from the second, and the count of 2
  // takes in both.
  const ItemMetadata failed = item(CaptureStatus::failed, FailureReason::timeout);
  const ItemCardContent content = ItemCardContent::make(failed, {});
  EXPECT_EQ(content.dateText,
            UserFacingDateFormat::dateFormatter().string(test::dateAt(1'700'000'000)));
  EXPECT_EQ(content.sizeText, "・1280×4000");
  EXPECT_EQ(content.generationCountText, "2");
  EXPECT_EQ(content.generationTooltip, text("撮影世代の数（%lld 世代）", {2}));
  ASSERT_EQ(content.badges.size(), 1u);
  EXPECT_EQ(content.badges[0].tone, Badge::Tone::red);

  // A record that gives the image 0 pixels shows no size.
  ItemMetadata damaged = failed;
  // captures[0] is the successful generation that item() puts first. One zero dimension is enough
  // to drop the size; the height stays 4000.
  damaged.captures[0].width = 0;
  EXPECT_EQ(ItemCardContent::make(damaged, {}).sizeText, std::nullopt);

  // Never captured: the attempt's date, no size.
  const ItemCardContent pending = ItemCardContent::make(item(CaptureStatus::pending), {});
  EXPECT_EQ(pending.dateText,
            UserFacingDateFormat::dateFormatter().string(test::dateAt(1'700'086'400)));
  EXPECT_EQ(pending.sizeText, std::nullopt);
}

TEST(ItemCardContent, LoadIDsNameTheFileAndTheLatestSuccessfulCapture) {
  const ItemMetadata captured = item(CaptureStatus::succeeded);
  // 2023-11-14 22:13:20 UTC is 721,692,800 seconds after the start of 2001.
  const ItemCardContent withImage = ItemCardContent::make(
      captured, {.imageURL = "/library/items/item/thumb-card.png", .faviconURL = std::nullopt});
  // The version is the older generation's date in seconds since 2001: 1'700'000'000 - 978'307'200
  // = 721'692'800. It is part of both load IDs, so a new successful capture changes them even when
  // the file name stays the same. "-" takes the place of an absent URL.
  EXPECT_EQ(withImage.imageCacheVersion, "721692800.0");
  EXPECT_EQ(withImage.thumbnailLoadID, "/library/items/item/thumb-card.png|721692800.0");
  EXPECT_EQ(withImage.faviconLoadID, "-|721692800.0");

  struct Case {
    Date date;
    std::string version;
  };
  // 978'307'200 is the Unix time of the start of 2001, so it gives "0.0" and the second before it
  // "-1.0". Whole numbers keep one decimal, and fractions are written without padding zeros: 250
  // microseconds become ".00025".
  const Case cases[] = {
      {Date{std::chrono::seconds{978'307'200}}, "0.0"},
      {Date{std::chrono::seconds{978'307'200} + std::chrono::milliseconds{500}}, "0.5"},
      {Date{std::chrono::seconds{978'307'199}}, "-1.0"},
      {Date{std::chrono::seconds{1'700'000'000} + std::chrono::microseconds{250}}, "721692800.00025"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ItemCardContent::cacheVersion(c.date), c.version);
  }
}

TEST(ItemCardContent, ReminderSymbolAndHelp) {
  const Date next = test::dateAt(1'700'600'000);
  const std::string nextText = UserFacingDateFormat::dateTimeFormatter().string(next);
  const ScheduleInfo scheduled{.rule = "0 9 * * 1", .timezone = "UTC", .nextRun = next};
  ScheduleInfo due = scheduled;
  due.reminderDueAt = test::dateAt(1'700'000'000);
  ScheduleInfo withoutNextRun = scheduled;
  withoutNextRun.nextRun = std::nullopt;

  struct Case {
    const char* name;
    std::optional<ScheduleInfo> schedule;
    std::optional<Date> captureWaitingAt;
    ItemCardContent::ReminderIcon icon;
    std::string tooltip;
  };
  // A waiting mark on the item takes precedence over its schedule, and the tooltip then leaves the
  // next run out, though scheduled has one. A due reminder has the same icon but keeps the next
  // run in its tooltip.
  const Case cases[] = {
      {"nothing", std::nullopt, std::nullopt, ItemCardContent::ReminderIcon::none, ""},
      {"a reminder", scheduled, std::nullopt, ItemCardContent::ReminderIcon::scheduled,
       text("%@（次回: %@）", {text("撮影リマインダーあり"), nextText})},
      {"a due reminder", due, std::nullopt, ItemCardContent::ReminderIcon::waiting,
       text("%@（次回: %@）", {text("撮影待ち"), nextText})},
      {"a reminder without a next run", withoutNextRun, std::nullopt,
       ItemCardContent::ReminderIcon::scheduled, text("撮影リマインダーあり")},
      {"waiting wins over a reminder", scheduled, test::dateAt(1'700'000'000),
       ItemCardContent::ReminderIcon::waiting, text("撮影待ち")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ItemMetadata reminded = item(CaptureStatus::succeeded);
    reminded.schedule = c.schedule;
    reminded.captureWaitingAt = c.captureWaitingAt;
    const ItemCardContent content = ItemCardContent::make(reminded, {});
    EXPECT_EQ(content.reminderIcon, c.icon);
    EXPECT_EQ(content.reminderTooltip, c.tooltip);
  }
}

TEST(ItemCardContent, TheAccessibleSummaryNamesTheStateInOneList) {
  ItemMetadata failed = item(CaptureStatus::failed);
  failed.captureWaitingAt = test::dateAt(1'700'000'000);
  const ItemCardContent content = ItemCardContent::make(failed, {});
  // The parts are searched for one by one, so neither their order nor the separators are fixed
  // here.
  for (const std::string& part :
       {std::string("Alpha"), text("取り込み失敗"), text("撮影待ち"),
        text("更新日 %@", {content.dateText})}) {
    EXPECT_NE(content.accessibilitySummary.find(part), std::string::npos) << part;
  }
}

TEST(HexColor, ReadsSixHexadecimalDigits) {
  struct Case {
    std::optional<std::string> text;
    std::optional<HexColor> color;
  };
  // Surrounding white space, the full-width space included, and one leading "#" are dropped; six
  // characters must remain, read in pairs: 1A, 2b and 3C are 26, 43 and 60, each divided by 255.
  // "##123456" keeps its second "#" and is refused, and a missing text gives no colour, as an
  // empty one does.
  const Case cases[] = {
      {" #1A2b3C\n", HexColor{.red = 26 / 255.0, .green = 43 / 255.0, .blue = 60 / 255.0}},
      {"ffffff", HexColor{.red = 1, .green = 1, .blue = 1}},
      {"\u3000#000000\t", HexColor{.red = 0, .green = 0, .blue = 0}},
      // The standard parser's optional sign: "+12345" is the number 0x12345.
      {"+12345", HexColor{.red = 1 / 255.0, .green = 0x23 / 255.0, .blue = 0x45 / 255.0}},
      {"#abc", std::nullopt},
      {"##123456", std::nullopt},
      {"12345g", std::nullopt},
      {"#1234567", std::nullopt},
      {"", std::nullopt},
      {"-12345", std::nullopt},
      {"ａｂｃｄｅｆ", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.value_or("<none>"));
    EXPECT_EQ(HexColor::fromHexString(c.text), c.color);
  }
}

}  // namespace
}  // namespace kvn
