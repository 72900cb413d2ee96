#pragma once

#include <cstddef>
#include <vector>

#include "KavennaApp/Library/FolderNavigationState.hpp"

namespace kvn {

// The back stack of the library pane: the scopes that navigation steps left, oldest first.
struct FolderNavigationHistory {
  // Enough to retrace a working session's detours; older scopes are dropped.
  static constexpr std::size_t maximumEntries = 30;

  std::vector<FolderNavigationState> states;

  // Records that the pane moves from `from` to `to`: false and nothing recorded when the two are
  // equal; otherwise `from` is appended, the oldest entries beyond `maximumEntries` are dropped,
  // and the result is true.
  bool recordTransition(const FolderNavigationState& from, const FolderNavigationState& to);

  bool operator==(const FolderNavigationHistory&) const = default;
};

}  // namespace kvn
