/*
 * Turns one stored item record into the texts, flags and image keys that a grid card shows. The
 * status is fixed first, because the badges, the actions and the accessible summary all branch on
 * it; small helpers then fill one group of fields each in the same content value. The date is
 * formatted before the summary that quotes it, and the same date also feeds the cache version and
 * both load ids.
 */
#include "KavennaApp/MainWindow/ItemCardContent.hpp"

#include <array>
#include <charconv>
#include <chrono>
#include <memory>

#include <fmt/format.h>

#include "KVNLocalization/Formats/UserFacingDateFormat.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Library/FailureReasonText.hpp"
#include "KavennaApp/Library/ReminderSummary.hpp"
#include "KavennaApp/MainWindow/LocalizedList.hpp"
#include "KavennaApp/Thumbnails/CaptureThumbnailService.hpp"

namespace kvn {

namespace {

// The table of texts that the card words more briefly than other places.
constexpr std::string_view badgeTable = "card";

// The card shows this many tag chips and counts the rest.
constexpr std::size_t shownTagCount = 3;

// Plain digits, with no grouping or locale. The longest 64-bit value, the minimum with its sign,
// takes 20 characters, so 24 hold them all and the error code needs no check. to_chars writes no
// terminating zero, hence the string built up to the end pointer.
std::string decimal(std::int64_t value) {
  std::array<char, 24> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string(buffer.data(), result.ptr);
}

ItemCardContent::Status statusOf(const ItemMetadata& item) {
  switch (item.capture.captureStatus.caseValue()) {
    case CaptureStatus::Case::pending: return ItemCardContent::Status::pending;
    case CaptureStatus::Case::failed: return ItemCardContent::Status::failed;
    case CaptureStatus::Case::succeeded:
    case CaptureStatus::Case::unknown: break;
  }
  // Success and unknown states end here, so neither gets a status badge or the wording for a
  // retry.
  return ItemCardContent::Status::other;
}

// A wait recorded on the item itself wins over its schedule: an item with both gets the fixed
// waiting text, not the schedule's summary. With neither, the icon stays at none and the tooltip
// empty.
void addReminder(const ItemMetadata& item, ItemCardContent& content) {
  if (item.captureWaitingAt) {
    content.reminderIcon = ItemCardContent::ReminderIcon::waiting;
    content.reminderTooltip = KVNLocalization::text("撮影待ち");
  } else if (item.schedule) {
    content.reminderIcon = item.schedule->reminderDueAt ? ItemCardContent::ReminderIcon::waiting
                                                        : ItemCardContent::ReminderIcon::scheduled;
    content.reminderTooltip = ItemCardContent::reminderHelp(*item.schedule);
  }
}

// Needs the status in content. Pending and failed exclude each other, so at most one status badge
// comes first; the badge for a truncated capture is independent of them and can follow either or
// stand alone.
void addBadges(const ItemMetadata& item, ItemCardContent& content) {
  using Badge = ItemCardContent::Badge;
  if (content.status == ItemCardContent::Status::pending) {
    // The badge shares its line with the date: the card's table holds a short form.
    content.badges.push_back(Badge{.text = KVNLocalization::text("撮影待ち", {}, badgeTable),
                                   .tone = Badge::Tone::orange});
  }
  if (content.status == ItemCardContent::Status::failed) {
    const std::optional<FailureReason>& reason = item.capture.failureReason;
    content.badges.push_back(Badge{
        .text = KVNLocalization::text(
            "失敗: %@", {reason ? FailureReasonText::userFacingTitle(*reason)
                                : KVNLocalization::text("原因不明")}),
        .tone = Badge::Tone::red,
        .tooltip = reason ? FailureReasonText::recoveryMessage(*reason)
                          : KVNLocalization::text(
                                "取り込みに失敗しました。表示を確認して再取り込みしてください。")});
  }
  if (item.capture.truncated) {
    content.badges.push_back(
        Badge{.text = KVNLocalization::text("切り詰め"), .tone = Badge::Tone::orange});
  }
}

void addActions(const ItemMetadata& item, const ItemCardContent::Inputs& inputs,
                ItemCardContent& content) {
  content.showsActions = inputs.offersCapture;
  // Leaving here keeps the labels empty and the delete menu off, so offersDelete has no effect
  // unless a capture is offered too.
  if (!content.showsActions) return;
  const bool failed = content.status == ItemCardContent::Status::failed;
  content.captureLabel =
      KVNLocalization::text(failed ? "確認して再取り込み" : "確認して取り込み");
  if (!failed) {
    content.captureTooltip =
        KVNLocalization::text("取り込みブラウザを開き、表示を確認してから取り込めます");
  } else if (item.capture.failureReason) {
    content.captureTooltip = FailureReasonText::recoveryMessage(*item.capture.failureReason);
  } else {
    content.captureTooltip = KVNLocalization::text("表示を確認して再取り込みします");
  }
  content.captureAccessibleLabel = KVNLocalization::text(
      failed ? "確認して再取り込み: %@" : "確認して取り込み: %@", {item.title});
  content.showsDeleteMenu = failed && inputs.offersDelete;
}

void addTags(const ItemMetadata& item, ItemCardContent& content) {
  for (std::size_t index = 0; index < item.tags.size() && index < shownTagCount; ++index) {
    content.tagChips.push_back("#" + item.tags[index].name);
  }
  // Five tags give three chips and "+2"; exactly three give no extra text. The comparison also
  // keeps the unsigned subtraction from wrapping round.
  if (item.tags.size() > shownTagCount) {
    content.moreTagsText =
        fmt::format("+{}", decimal(static_cast<std::int64_t>(item.tags.size() - shownTagCount)));
  }
}

// Reads the status and dateText from content, so both must be set before the call. A failed item
// that also waits for a capture gets both phrases, in this order.
std::string summaryFor(const ItemMetadata& item, const ItemCardContent& content) {
  std::vector<std::string> parts = {item.title};
  if (content.status == ItemCardContent::Status::failed) {
    parts.push_back(KVNLocalization::text("取り込み失敗"));
  }
  if (item.isCaptureWaiting()) parts.push_back(KVNLocalization::text("撮影待ち"));
  parts.push_back(KVNLocalization::text("更新日 %@", {content.dateText}));
  return LocalizedList::joined(parts);
}

}  // namespace

ItemCardContent ItemCardContent::make(const ItemMetadata& item, const Inputs& inputs) {
  ItemCardContent content{
      .id = item.id,
      .url = item.url,
      .title = item.title,
      .status = statusOf(item),
      .color = HexColor::fromHexString(item.color),
  };
  addReminder(item, content);
  switch (content.status) {
    case Status::failed: content.emptyThumbnailText = KVNLocalization::text("キャプチャ失敗"); break;
    case Status::pending: content.emptyThumbnailText = KVNLocalization::text("撮影待ち"); break;
    case Status::other: content.emptyThumbnailText = KVNLocalization::text("画像なし"); break;
  }
  addBadges(item, content);

  const Date shownDate = displayDate(item);
  content.dateText = UserFacingDateFormat::dateFormatter().string(shownDate);
  // An empty optional never compares greater than 0, so an unknown width or height fails the test
  // before it is dereferenced. A capture of 1280 by 720 gives "・1280×720".
  if (const std::optional<CaptureGeneration> latest = item.latestSuccessfulGeneration();
      latest && latest->width > 0 && latest->height > 0) {
    // A pixel size holds no words: it is written the same in every language. A damaged record's
    // size of 0 pixels says nothing about the image, so it is left out.
    content.sizeText = "・" + decimal(*latest->width) + "×" + decimal(*latest->height);
  }
  const auto generations = static_cast<std::int64_t>(item.captures.size());
  content.generationCountText = decimal(generations);
  content.generationTooltip = KVNLocalization::text("撮影世代の数（%lld 世代）", {generations});

  addActions(item, inputs, content);
  addTags(item, content);
  content.accessibilitySummary = summaryFor(item, content);

  content.imageURL = inputs.imageURL;
  content.faviconURL = inputs.faviconURL;
  content.imageCacheVersion = cacheVersion(shownDate);
  content.thumbnailLoadID = loadID(content.imageURL, content.imageCacheVersion);
  content.faviconLoadID = loadID(content.faviconURL, content.imageCacheVersion);
  return content;
}

// An item whose latest attempt failed still shows the date of an earlier successful generation,
// and so keeps the cache version of that generation too.
Date ItemCardContent::displayDate(const ItemMetadata& item) {
  if (const std::optional<CaptureGeneration> latest = item.latestSuccessfulGeneration()) {
    return latest->capturedAt;
  }
  return item.capture.capturedAt;
}

std::string ItemCardContent::cacheVersion(Date displayDate) {
  return CaptureThumbnailService::cacheVersion(displayDate);
}

std::string ItemCardContent::loadID(const std::optional<std::filesystem::path>& url,
                                    const std::string& cacheVersion) {
  // An item without an image gets an id such as "-|694224000.0", which still changes when the
  // display date does.
  return (url ? url->string() : std::string("-")) + "|" + cacheVersion;
}

std::string ItemCardContent::reminderHelp(const ScheduleInfo& schedule) {
  return reminderSummary(schedule);
}

}  // namespace kvn
