/*
 * Picks the generation to display from an item's stored captures and compares others with it by
 * path. The user's choice is tried first and the newest success is the fallback; a null generation
 * is treated as one without a path, so the comparisons need no null checks of their own.
 */
#include "KavennaApp/ItemDetail/GenerationDisplayRule.hpp"

namespace kvn::GenerationDisplayRule {

namespace {

// Returns a reference, so the empty value has to be static to outlive the call.
const std::optional<std::string>& pathOf(const CaptureGeneration* generation) {
  static const std::optional<std::string> none;
  return generation ? generation->path : none;
}

}  // namespace

const CaptureGeneration* latestSuccessful(const ItemMetadata& item) {
  // Captures are stored oldest first, so the walk from the back meets the latest success first.
  for (auto it = item.captures.rbegin(); it != item.captures.rend(); ++it) {
    if (it->captureStatus == CaptureStatus::succeeded && it->path) return &*it;
  }
  return nullptr;
}

const CaptureGeneration* displayGeneration(const ItemMetadata& item,
                                           const std::optional<std::string>& selectedPath) {
  if (selectedPath) {
    for (const CaptureGeneration& generation : item.captures) {
      // The choice is known to hold a value here, so a generation without a path cannot match it.
      if (generation.path == selectedPath &&
          generation.captureStatus == CaptureStatus::succeeded) {
        return &generation;
      }
    }
  }
  return latestSuccessful(item);
}

bool isDisplayed(const CaptureGeneration& generation, const CaptureGeneration* displayed) {
  if (generation.captureStatus != CaptureStatus::succeeded) return false;
  return generation.path == pathOf(displayed);
}

bool isDisplayingLatest(const ItemMetadata& item, const CaptureGeneration* displayed) {
  return pathOf(displayed) == pathOf(latestSuccessful(item));
}

}  // namespace kvn::GenerationDisplayRule
