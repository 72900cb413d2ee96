/*
 * Loads the saved image first and lints second, because the lint is told whether there is an image
 * and how large the stored one is. Everything goes back in the returned value.
 */
#include "KavennaApp/SocialCards/SNSPreviewAnalysis.hpp"

#include "KVNCaptureKit/Images/CaptureImageLoader.hpp"
#include "KVNCore/SocialCards/SNSLintRule.hpp"
#include "KVNCore/SocialCards/SNSPreviewModel.hpp"
#include "KavennaApp/Thumbnails/ToolkitTexture.hpp"

namespace kvn {

SNSPreviewAnalysis SNSPreviewAnalysis::run(const ItemMetadata& item,
                                           const std::optional<std::filesystem::path>& ogImageFile,
                                           std::stop_token stop) {
  SNSPreviewAnalysis analysis;
  if (ogImageFile) {
    std::optional<CaptureImageLoader::MetadataImage> loaded;
    try {
      loaded = CaptureImageLoader::loadMetadataThumbnail(*ogImageFile, maximumImagePixelSize,
                                                          maximumImageBytes, stop);
    } catch (...) {
      // Out of memory while decoding: the cards show the placeholder.
      loaded.reset();
    }
    // A failed load or an empty bitmap leaves the image and both sizes unset together, so the lint
    // never gets a size without an image.
    if (loaded && !loaded->image.isEmpty()) {
      ToolkitTexture::convertToToolkitFormat(loaded->image);
      analysis.image = std::move(loaded->image);
      analysis.pixelWidth = loaded->sourcePixelWidth;
      analysis.pixelHeight = loaded->sourcePixelHeight;
    }
  }
  // Without metadata the findings stay unset, not empty: the view reports an empty list as no
  // problems found.
  if (SNSPreviewModel::metaEverAcquired(item)) {
    analysis.findings = SNSLintRule::lint(item, analysis.image.has_value(), analysis.pixelWidth,
                                          analysis.pixelHeight);
  }
  return analysis;
}

}  // namespace kvn
