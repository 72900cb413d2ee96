#include "KVNCore/LibraryDataLimits.hpp"

#include <cmath>

#include "KVNCore/VideoAsset.hpp"

namespace kvn::LibraryDataLimits {

namespace {

bool isWithin(std::int64_t value, std::int64_t lowest, std::int64_t highest) {
  return value >= lowest && value <= highest;
}

}  // namespace

bool isValid(const VideoAsset& video) {
  // std::string holds UTF-8 bytes, so its size is the byte length the limit counts.
  return static_cast<std::int64_t>(video.path.size()) <= maximumFileNameUTF8Bytes &&
         isWithin(video.width, 1, maximumPixelDimension) &&
         isWithin(video.viewportHeight, 1, maximumPixelDimension) &&
         std::isfinite(video.durationSeconds) && video.durationSeconds > 0.0 &&
         video.durationSeconds <= maximumVideoDurationSeconds &&
         isWithin(video.fps, 1, maximumVideoFPS) &&
         isWithin(video.byteSize, 0, maximumVideoByteSize);
}

}  // namespace kvn::LibraryDataLimits
