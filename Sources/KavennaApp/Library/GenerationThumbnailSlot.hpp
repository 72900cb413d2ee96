#pragma once

#include <cstddef>
#include <optional>

#include "KVNCore/Records/ResponsiveWidth.hpp"

namespace kvn {

// One cell of a generation's thumbnail strip: a captured width showing the preview source at
// `sourceIndex` of the generation's preview-source list, or a width whose capture failed in
// that generation, which has no image. Two cells are equal when they are of the same kind, for
// the same width and, when available, the same source.
struct GenerationThumbnailSlot {
  ResponsiveWidth width;
  // The index of the width's source; none for a failed width.
  std::optional<std::size_t> sourceIndex;

  static GenerationThumbnailSlot available(ResponsiveWidth width, std::size_t sourceIndex) {
    return {.width = width, .sourceIndex = sourceIndex};
  }
  static GenerationThumbnailSlot failed(ResponsiveWidth width) {
    return {.width = width, .sourceIndex = std::nullopt};
  }

  bool isAvailable() const { return sourceIndex.has_value(); }
  bool operator==(const GenerationThumbnailSlot&) const = default;
};

}  // namespace kvn
