#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "KVNCore/Records/ItemMetadata.hpp"
#include "KVNPlatform/Base/Date.hpp"
#include "KavennaApp/Widgets/HexColor.hpp"

namespace kvn {

// Everything an item card shows of one item, worked out from the record once: the texts in the
// display language, which badges and rows appear, and the images to load. Cards of the grid are
// compared by this value, so a refresh that leaves an item's content alone leaves its card
// alone. A plain value without widgets; main thread only (it reads the display language).
struct ItemCardContent {
  // What the grid offers on the card besides the item itself.
  struct Inputs {
    // The picture the grid shows for the item (its card thumbnail or its PC image), and its
    // stored favicon; none when it has none.
    std::optional<std::filesystem::path> imageURL = std::nullopt;
    std::optional<std::filesystem::path> faviconURL = std::nullopt;
    // The grid offers to capture the page again, and to delete the item.
    bool offersCapture = true;
    bool offersDelete = true;
  };

  // The state of the item's latest capture as the card treats it: a stored state this version
  // does not know counts as `other`, like a success.
  enum class Status { pending, failed, other };

  // The small capsule labels of the facts row.
  struct Badge {
    enum class Tone { orange, red };
    std::string text{};
    Tone tone = Tone::orange;
    // Shown while the pointer rests on the badge; empty for none.
    std::string tooltip{};
    bool operator==(const Badge&) const = default;
  };

  // The symbol before the title: the item waits for a capture (orange), it has a reminder that
  // is not due (secondary colour), or neither.
  enum class ReminderIcon { none, waiting, scheduled };

  std::string id{};
  std::string url{};
  std::string title{};
  Status status = Status::other;
  // The domain colour's dot; none when the stored colour does not parse.
  std::optional<HexColor> color{};
  ReminderIcon reminderIcon = ReminderIcon::none;
  std::string reminderTooltip{};
  // The text of the thumbnail area while no picture shows: "キャプチャ失敗", "撮影待ち" or
  // "画像なし".
  std::string emptyThumbnailText{};
  // In order: waiting, failed, cut at the height limit.
  std::vector<Badge> badges{};
  // The date of the latest successful capture (else of the latest attempt), and "・W×H" of its
  // image when both sizes are known.
  std::string dateText{};
  std::optional<std::string> sizeText{};
  // The number of generations and its tooltip.
  std::string generationCountText{};
  std::string generationTooltip{};
  // The actions row: shown when the grid offers a capture; the button's label, tooltip and
  // accessible label; the menu with "削除…" only for a failed item the grid offers to delete.
  bool showsActions = false;
  std::string captureLabel{};
  std::string captureTooltip{};
  std::string captureAccessibleLabel{};
  bool showsDeleteMenu = false;
  // "#name" of the first three tags in stored order, and "+N" for the rest when there are any.
  std::vector<std::string> tagChips{};
  std::optional<std::string> moreTagsText{};
  // What assistive technologies read for the whole card.
  std::string accessibilitySummary{};
  // The images and what they are loaded for: a load id changes exactly when the image to show
  // does (another file, or a newer successful capture of the item).
  std::optional<std::filesystem::path> imageURL{};
  std::optional<std::filesystem::path> faviconURL{};
  std::string imageCacheVersion{};
  std::string thumbnailLoadID{};
  std::string faviconLoadID{};

  bool operator==(const ItemCardContent&) const = default;

  static ItemCardContent make(const ItemMetadata& item, const Inputs& inputs);

  // The date the card shows: that of the latest successful generation, else that of the latest
  // capture attempt.
  static Date displayDate(const ItemMetadata& item);
  // The display date as seconds since 2001-01-01 00:00 UTC in the shortest decimal form that
  // reads back to the same number, always with a fraction ("694224000.0"): the cache version of
  // both images.
  static std::string cacheVersion(Date displayDate);
  // The path (or "-" for none), "|" and the cache version.
  static std::string loadID(const std::optional<std::filesystem::path>& url,
                            const std::string& cacheVersion);
  // The tooltip of the reminder symbol: "撮影待ち" for a due reminder, else "撮影リマインダーあり",
  // with the next run's date and time after it when there is one.
  static std::string reminderHelp(const ScheduleInfo& schedule);
};

// How the grid shows a card besides its content: chosen (one selected item, or one of the
// multi-selection), just captured, and whether the grid is in selection mode (the card then
// carries a check mark).
struct ItemCardState {
  bool isSelected = false;
  bool isRecentlyCaptured = false;
  bool isSelecting = false;

  bool operator==(const ItemCardState&) const = default;
};

}  // namespace kvn
