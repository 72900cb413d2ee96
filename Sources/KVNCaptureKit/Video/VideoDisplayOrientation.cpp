#include "KVNCaptureKit/Video/VideoDisplayOrientation.hpp"

extern "C" {
#include <libavformat/avformat.h>
}

namespace kvn {

namespace {

// 1.0 in the 16.16 fixed point of the matrix's linear entries.
constexpr std::int32_t fixedOne = 1 << 16;

// -1, 0 or 1 for exactly those values; none for anything else.
std::optional<int> unitEntry(std::int32_t value) {
  if (value == 0) return 0;
  if (value == fixedOne) return 1;
  if (value == -fixedOne) return -1;
  return std::nullopt;
}

}  // namespace

std::optional<VideoDisplayOrientation> VideoDisplayOrientation::ofMatrix(
    const std::int32_t* matrix) {
  if (matrix == nullptr) return VideoDisplayOrientation();
  const auto a = unitEntry(matrix[0]);
  const auto b = unitEntry(matrix[1]);
  const auto c = unitEntry(matrix[3]);
  const auto d = unitEntry(matrix[4]);
  if (!a || !b || !c || !d) return std::nullopt;
  // Each displayed axis takes exactly one coded axis: a turn by quarters, or a mirror of one.
  const bool straight = *a != 0 && *d != 0 && *b == 0 && *c == 0;
  const bool sideways = *a == 0 && *d == 0 && *b != 0 && *c != 0;
  if (!straight && !sideways) return std::nullopt;
  return VideoDisplayOrientation(*a, *b, *c, *d);
}

std::optional<VideoDisplayOrientation> VideoDisplayOrientation::ofStream(const AVStream& stream) {
  size_t size = 0;
  const auto* matrix = reinterpret_cast<const std::int32_t*>(
      av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size));
  if (matrix != nullptr && size < 9 * sizeof(std::int32_t)) return std::nullopt;
  return ofMatrix(matrix);
}

VideoDisplayOrientation::Size VideoDisplayOrientation::displayedSize(Size coded) const {
  return exchangesSides() ? Size{.width = coded.height, .height = coded.width} : coded;
}

void VideoDisplayOrientation::arrange(const std::uint32_t* coded, Size codedSize,
                                      std::uint32_t* displayed) const {
  const Size shown = displayedSize(codedSize);
  // Pixel centres in half pixels from the picture's centre, so every step is a whole number.
  // The linear part is its own transpose's inverse: the coded point of a displayed one is
  // (a·x + b·y, c·x + d·y).
  for (std::int64_t y = 0; y < shown.height; ++y) {
    const std::int64_t centredY = 2 * y + 1 - shown.height;
    for (std::int64_t x = 0; x < shown.width; ++x) {
      const std::int64_t centredX = 2 * x + 1 - shown.width;
      const std::int64_t p = (a_ * centredX + b_ * centredY + codedSize.width - 1) / 2;
      const std::int64_t q = (c_ * centredX + d_ * centredY + codedSize.height - 1) / 2;
      displayed[y * shown.width + x] = coded[q * codedSize.width + p];
    }
  }
}

}  // namespace kvn
