/*
 * Allocates pixel storage only after the size checks pass, and later trims rows from the bottom,
 * keeping the byte count equal to height times stride.
 */
#include "KVNCaptureKit/Images/Bitmap.hpp"

#include <limits>

namespace kvn {

std::optional<Bitmap> Bitmap::make(std::int64_t width, std::int64_t height,
                                   std::int64_t maximumBytes) {
  if (width <= 0 || height <= 0) return std::nullopt;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // Dividing the limit cannot overflow, so the product below is known to fit.
  if (width > kMax / bytesPerPixel / height) return std::nullopt;
  const std::int64_t bytes = width * height * bytesPerPixel;
  if (bytes > maximumBytes) return std::nullopt;
  if (static_cast<std::uint64_t>(bytes) > std::numeric_limits<std::size_t>::max()) {
    return std::nullopt;
  }
  return Bitmap(width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(bytes), 0xFF));
}

void Bitmap::cropToHeight(std::int64_t height) {
  if (height >= height_) return;
  // The width drops to 0 as well, leaving a bitmap equal to a default-constructed one.
  if (height < 1) {
    *this = Bitmap();
    return;
  }
  height_ = height;
  // Shrinking a vector keeps its storage, so the kept rows are neither moved nor copied.
  pixels_.resize(static_cast<std::size_t>(height_ * stride()));
}

}  // namespace kvn
