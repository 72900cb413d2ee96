#pragma once

#include <optional>
#include <set>
#include <string>

#include "KVNCore/Library/SmartFolder.hpp"

namespace kvn {

// One scope of the library pane: what the grid or the site overview shows. The view model's
// five scope properties taken together; a navigation step builds a new one rather than changing
// one in place.
struct FolderNavigationState {
  SmartFolder selectedFolder = SmartFolder::recent;
  // The site overview replaces the item grid.
  bool isViewingSites = false;
  // The lower-cased host the grid is limited to.
  std::optional<std::string> selectedDomain{};
  // The tag filter.
  std::set<std::string> selectedTags{};
  // Only items without tags are shown.
  bool untaggedOnly = false;

  // Equal when all five fields are: the folders by raw value, the tag sets as sets.
  bool operator==(const FolderNavigationState&) const = default;
};

}  // namespace kvn
