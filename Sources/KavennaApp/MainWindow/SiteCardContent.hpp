#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "KavennaApp/Library/SiteGroup.hpp"
#include "KavennaApp/Widgets/HexColor.hpp"

namespace kvn {

// Everything a site card shows of one site, worked out once from its row: the texts in the
// display language, the counts that appear, and the images to load. The site grid compares
// cards by this value, so a refresh that leaves a site alone leaves its card alone. A plain
// value without widgets; main thread only (it reads the display language).
struct SiteCardContent {
  // The images the overview found for the site's representative page; none when it has none.
  struct Inputs {
    std::optional<std::filesystem::path> imageURL = std::nullopt;
    std::optional<std::filesystem::path> faviconURL = std::nullopt;
  };

  std::string domain{};
  // The representative page: its id (empty when the row has none) and title.
  std::string representativeItemID{};
  std::string title{};
  // The host's colour dot; none when the colour does not parse.
  std::optional<HexColor> color{};
  // The counts as shown: pages always; failed, waiting and scheduled pages only when there are
  // any.
  std::string pageCountText{};
  std::optional<std::string> failedCountText{};
  std::optional<std::string> waitingCountText{};
  std::optional<std::string> scheduledCountText{};
  // The date of the site's newest capture.
  std::string dateText{};
  // The card's tooltip and what assistive technologies read for it.
  std::string openTooltip{};
  std::string accessibilitySummary{};
  // The images and what they are loaded for. The cache version is that of the representative
  // page itself (its display date), so a picture changes exactly when that page's picture does;
  // a newer capture of another page of the site leaves it alone.
  std::optional<std::filesystem::path> imageURL{};
  std::optional<std::filesystem::path> faviconURL{};
  std::string imageCacheVersion{};
  std::string thumbnailLoadID{};
  std::string faviconLoadID{};

  bool operator==(const SiteCardContent&) const = default;

  static SiteCardContent make(const SiteGroup& site, const Inputs& inputs);
};

}  // namespace kvn
