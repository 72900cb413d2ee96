#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "KVNPlatform/Base/Date.hpp"

namespace kvn {

// The generation waiting for the user to confirm its deletion.
struct PendingDeleteGeneration {
  // Its position in the item's stored list when the deletion was asked for.
  std::int64_t index = 0;
  // Its PC image, which names it; none for a failed generation, which is then deleted by its
  // position, and only while that position still holds the failed capture of `capturedAt`.
  std::optional<std::string> path;
  Date capturedAt{};
  // Deleting it also loses the item's searchable body text until the next capture.
  bool losesSearchContent = false;

  bool operator==(const PendingDeleteGeneration&) const = default;
};

}  // namespace kvn
