#pragma once

#include <optional>
#include <string>

#include "KVNCore/Records/CaptureGeneration.hpp"
#include "KVNCore/Records/ItemMetadata.hpp"

namespace kvn {

// Which generation of an item the detail pane displays, and how the rows of its generation list
// compare with it. Pure functions of the item and the user's choice; any thread.
namespace GenerationDisplayRule {

// The first generation in stored order that succeeded and whose path equals `selectedPath`;
// without one (no choice, a failed or vanished generation) the item's latest successful
// generation with a path. Null only when no generation succeeded with a path. The result points
// into `item`.
const CaptureGeneration* displayGeneration(const ItemMetadata& item,
                                           const std::optional<std::string>& selectedPath);

// The latest generation in stored order that succeeded and has a path; null when none did.
const CaptureGeneration* latestSuccessful(const ItemMetadata& item);

// Whether `generation` is the displayed one: never for a generation that did not succeed;
// otherwise its path equals the displayed one's (an absent displayed generation counting as an
// absent path, and two absent paths as equal).
bool isDisplayed(const CaptureGeneration& generation, const CaptureGeneration* displayed);

// Whether the displayed generation is the latest successful one, compared by path (absent
// generations counting as absent paths).
bool isDisplayingLatest(const ItemMetadata& item, const CaptureGeneration* displayed);

}  // namespace GenerationDisplayRule

}  // namespace kvn
