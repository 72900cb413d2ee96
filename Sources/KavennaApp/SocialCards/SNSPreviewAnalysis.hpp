#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <vector>

#include "KVNCaptureKit/Images/Bitmap.hpp"
#include "KVNCore/Records/ItemMetadata.hpp"
#include "KVNCore/SocialCards/SNSLintWarning.hpp"

namespace kvn {

// What the social-card preview works out off the main thread: the saved Open Graph image,
// decoded once and shared by every card, and the lint of the item's metadata, which needs that
// image's stored size. A page's texts may be megabytes long and its image file ten, so neither
// the decode nor the counting of characters runs on the main thread.
struct SNSPreviewAnalysis {
  // The image is decoded to at most this long edge, and only from a file of at most this many
  // bytes; the size is read from the file's header before anything is decoded, so a file that
  // claims an enormous picture is refused unread.
  static constexpr std::int64_t maximumImagePixelSize = 2048;
  static constexpr std::int64_t maximumImageBytes = 10'485'760;

  // The decoded image in the toolkit's format (ToolkitTexture); none without a saved image, or
  // when the file is missing, too large, refused or unreadable.
  std::optional<Bitmap> image;
  // The stored file's pixel size as its header gives it (not the decoded copy's); none without
  // an image.
  std::optional<std::int64_t> pixelWidth;
  std::optional<std::int64_t> pixelHeight;
  // The findings in the lint's order; none when the item's metadata was never read, which the
  // preview says instead of linting.
  std::optional<std::vector<SNSLintWarning>> findings;

  // Decodes `ogImageFile` when given and lints `item` with the outcome. Runs on a worker; a
  // triggered stop ends the decode early with no image. Never throws.
  static SNSPreviewAnalysis run(const ItemMetadata& item,
                                const std::optional<std::filesystem::path>& ogImageFile,
                                std::stop_token stop = {});
};

}  // namespace kvn
