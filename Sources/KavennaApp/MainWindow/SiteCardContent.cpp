/*
 * Turns one site's row and the two image paths handed in into the finished values that a site card
 * displays. Counts become plain decimal text, phrases are looked up in the display language and
 * joined into one spoken summary, and the load IDs are derived last, from the image paths and the
 * cache version.
 */
#include "KavennaApp/MainWindow/SiteCardContent.hpp"

#include <array>
#include <charconv>
#include <vector>

#include "KVNCore/Text/ColorHash.hpp"
#include "KVNLocalization/Formats/UserFacingDateFormat.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/MainWindow/ItemCardContent.hpp"
#include "KavennaApp/MainWindow/LocalizedList.hpp"

namespace kvn {

namespace {

// A signed 64-bit value takes at most 20 characters, sign included, so the 24 bytes always
// suffice. `to_chars` writes no terminator, so `result.ptr` marks the end of the text.
std::string decimal(std::int64_t value) {
  std::array<char, 24> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string(buffer.data(), result.ptr);
}

// Zero and below give no text, which later hides the count on the card; 3 gives "3".
std::optional<std::string> countIfAny(std::int64_t count) {
  if (count < 1) return std::nullopt;
  return decimal(count);
}

// The site and its page count are always named. With 12 pages, 2 failed and nothing waiting or
// scheduled, three parts are joined.
std::string summaryFor(const SiteGroup& site) {
  std::vector<std::string> parts = {KVNLocalization::text("サイト %@", {site.domain}),
                                    KVNLocalization::text("%lld ページ", {site.count})};
  if (site.failedCount >= 1) {
    parts.push_back(KVNLocalization::text("失敗 %lld 件", {site.failedCount}));
  }
  if (site.captureWaitingCount >= 1) {
    parts.push_back(KVNLocalization::text("撮影待ち %lld 件", {site.captureWaitingCount}));
  }
  if (site.scheduledCount >= 1) {
    parts.push_back(KVNLocalization::text("撮影リマインダーあり %lld 件", {site.scheduledCount}));
  }
  return LocalizedList::joined(parts);
}

}  // namespace

SiteCardContent SiteCardContent::make(const SiteGroup& site, const Inputs& inputs) {
  SiteCardContent content{
      .domain = site.domain,
      .color = HexColor::fromHexString(ColorHash::hexColor(site.domain)),
      .pageCountText = decimal(site.count),
      .failedCountText = countIfAny(site.failedCount),
      .waitingCountText = countIfAny(site.captureWaitingCount),
      .scheduledCountText = countIfAny(site.scheduledCount),
      .dateText = UserFacingDateFormat::dateFormatter().string(site.latestCapturedAt),
      .openTooltip = KVNLocalization::text("%@ のページ一覧を表示します", {site.domain}),
      .accessibilitySummary = summaryFor(site),
  };
  // A row without its page (it cannot come from the view model) shows the placeholders.
  if (const LibraryItem& representative = site.representativeItem) {
    content.representativeItemID = representative->id;
    content.title = representative->title;
    content.imageURL = inputs.imageURL;
    content.faviconURL = inputs.faviconURL;
    content.imageCacheVersion =
        ItemCardContent::cacheVersion(ItemCardContent::displayDate(*representative));
  }
  // Both IDs take in the paths and the version set above, so they must be worked out after that
  // block.
  content.thumbnailLoadID = ItemCardContent::loadID(content.imageURL, content.imageCacheVersion);
  content.faviconLoadID = ItemCardContent::loadID(content.faviconURL, content.imageCacheVersion);
  return content;
}

}  // namespace kvn
