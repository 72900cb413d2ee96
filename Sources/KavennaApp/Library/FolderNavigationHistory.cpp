/*
 * Appends left scopes to a bounded back stack.
 */
#include "KavennaApp/Library/FolderNavigationHistory.hpp"

namespace kvn {

bool FolderNavigationHistory::recordTransition(const FolderNavigationState& from,
                                               const FolderNavigationState& to) {
  if (from == to) return false;
  states.push_back(from);
  // With 31 entries, 31 − 30 = 1 is erased from the front, leaving the newest 30.
  if (states.size() > maximumEntries) {
    states.erase(states.begin(),
                 states.begin() + static_cast<std::ptrdiff_t>(states.size() - maximumEntries));
  }
  return true;
}

}  // namespace kvn
