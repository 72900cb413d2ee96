#include "KVNCaptureKit/Images/CaptureImageResourcePolicy.hpp"

#include <algorithm>

#include "KVNCaptureKit/Images/ImageByteSource.hpp"
#include "KVNCaptureKit/Images/ImageHeaderReader.hpp"

namespace kvn::CaptureImageResourcePolicy {

bool isSafeDimensions(std::int64_t width, std::int64_t height) {
  return width >= 1 && width <= maximumPixelWidth && height >= 1 &&
         height <= maximumPixelHeight && width * height <= maximumPixelCount;
}

std::optional<ImageResourceDescriptor> inspect(const std::filesystem::path& path) try {
  // The file is opened without following a link and checked on the open descriptor; only its
  // headers are read afterwards.
  auto source = ImageByteSource::openFile(path, maximumFileBytes);
  if (!source) return std::nullopt;
  return inspect(*source);
} catch (...) {
  return std::nullopt;
}

std::optional<ImageResourceDescriptor> inspect(ImageByteSource& source) try {
  if (source.size() < 1 || source.size() > maximumFileBytes) return std::nullopt;
  const std::string_view type = ImageHeaderReader::typeIdentifier(source);
  if (type.empty() || std::find(allowedTypeIdentifiers.begin(), allowedTypeIdentifiers.end(),
                                type) == allowedTypeIdentifiers.end()) {
    return std::nullopt;
  }
  // Counting stops at two: a second image is already a refusal.
  const auto frames = ImageHeaderReader::readFrames(source, type, 1);
  if (!frames || frames->imageCount != 1 || frames->sizes.size() != 1) return std::nullopt;
  const auto [width, height] = frames->sizes[0];
  if (!isSafeDimensions(width, height)) return std::nullopt;
  return ImageResourceDescriptor{width, height, 1};
} catch (...) {
  // The reader's few small buffers failing to allocate is a refusal too; nothing is thrown.
  return std::nullopt;
}

}  // namespace kvn::CaptureImageResourcePolicy
