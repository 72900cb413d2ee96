/*
 * Decides from headers alone whether an image is acceptable, and describes it if so. The inspect
 * overloads differ in how they obtain a byte source; each then hands it to inspectSource, which
 * checks the type against the allowed list, the frame count and each frame's sides. Exceptions
 * while opening or reading become an absent result, like any other refusal.
 */
#include "KVNCaptureKit/Images/ImageResourcePolicy.hpp"

#include <algorithm>

#include "KVNCaptureKit/Images/ImageByteSource.hpp"
#include "KVNCaptureKit/Images/ImageHeaderReader.hpp"

namespace kvn::ImageResourcePolicy {

namespace {

std::optional<ImageResourceDescriptor> inspectSource(ImageByteSource& source) try {
  const std::string_view type = ImageHeaderReader::typeIdentifier(source);
  if (type.empty() || std::find(allowedTypeIdentifiers.begin(), allowedTypeIdentifiers.end(),
                                type) == allowedTypeIdentifiers.end()) {
    return std::nullopt;
  }
  const auto frames = ImageHeaderReader::readFrames(source, type, maximumImageCount);
  // A file with 33 images is reported as count 33 with no sizes and fails here. Requiring one size
  // per image also makes the access to sizes[0] below valid.
  if (!frames || frames->imageCount < 1 || frames->imageCount > maximumImageCount ||
      static_cast<std::int64_t>(frames->sizes.size()) != frames->imageCount) {
    return std::nullopt;
  }
  // Every frame is checked: an animation may hide a huge frame behind a small first one.
  for (const auto& size : frames->sizes) {
    if (!isSafeDimensions(size.width, size.height)) return std::nullopt;
  }
  return ImageResourceDescriptor{frames->sizes[0].width, frames->sizes[0].height,
                                 frames->imageCount};
} catch (...) {
  // The reader's few small buffers failing to allocate is a refusal too; nothing is thrown.
  return std::nullopt;
}

}  // namespace

// The sides are tested first, so the product is at most 8192 × 8192 and cannot overflow. 8192 ×
// 4882 is 39,993,344 and passes; 8192 × 4883 is 40,001,536 and does not.
bool isSafeDimensions(std::int64_t width, std::int64_t height) {
  return width >= 1 && width <= maximumDimension && height >= 1 && height <= maximumDimension &&
         width * height <= maximumPixelCount;
}

std::optional<ImageResourceDescriptor> inspect(const std::filesystem::path& path,
                                               std::int64_t maximumFileBytes) {
  if (maximumFileBytes < 0) return std::nullopt;
  std::unique_ptr<ImageByteSource> source;
  try {
    source = ImageByteSource::openFile(path, maximumFileBytes);
  } catch (...) {
    return std::nullopt;
  }
  if (!source) return std::nullopt;
  return inspectSource(*source);
}

std::optional<ImageResourceDescriptor> inspect(ImageByteSource& source) {
  if (source.size() < 1) return std::nullopt;
  return inspectSource(source);
}

std::optional<ImageResourceDescriptor> inspect(std::span<const std::uint8_t> data) {
  if (data.empty()) return std::nullopt;
  std::unique_ptr<ImageByteSource> source;
  try {
    source = ImageByteSource::memory(data);
  } catch (...) {
    return std::nullopt;
  }
  return inspectSource(*source);
}

}  // namespace kvn::ImageResourcePolicy
