#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "KVNCore/Records/CaptureAdjustments.hpp"
#include "KVNCore/Records/CaptureFormat.hpp"
#include "KVNCore/Records/CaptureStatus.hpp"
#include "KVNCore/Records/CaptureVariantImage.hpp"
#include "KVNPlatform/Base/Date.hpp"
#include "KVNCore/Records/FailureReason.hpp"
#include "KVNCore/Records/OGPMetadata.hpp"
#include "KVNCore/Records/ResponsiveWidth.hpp"

namespace kvn {

// The result of capturing one page at one width, handed from the capture engine to the library
// store, which ingests it as a new generation whether it succeeded or failed. In memory only;
// never written as JSON. The browse-and-capture window completes the PC attempt with the other
// widths' images, the widths it tried, the page adjustments and the change result.
// URLs are held as their absolute text. Fields left out of a designated initialiser are absent
// or empty.
struct CaptureAttempt {
  CaptureStatus status;
  // Why the capture failed; absent on success.
  std::optional<FailureReason> failureReason{};
  // The encoded image of the captured width (the PC image once the attempt stands for the
  // whole capture), with its format, size in pixels and pixels per point.
  std::optional<std::vector<std::uint8_t>> imageData{};
  std::optional<CaptureFormat> format{};
  std::optional<std::int64_t> pixelWidth{};
  std::optional<std::int64_t> pixelHeight{};
  std::optional<double> scale{};
  // The page was taller than the captured height.
  bool truncated = false;
  std::optional<std::string> title{};
  // The URL the web view showed when it was captured.
  std::optional<std::string> finalURL{};
  Date capturedAt{};
  // Page metadata was read from the page.
  bool metaFetched = false;
  std::optional<std::string> pageDescription{};
  std::optional<OGPMetadata> ogp{};
  std::optional<std::string> ogImageURL{};
  std::optional<std::string> faviconURL{};
  std::optional<std::vector<std::uint8_t>> ogImageData{};
  std::optional<std::vector<std::uint8_t>> faviconData{};
  std::optional<std::string> bodyText{};
  // Encoded images of the extra widths that succeeded.
  std::vector<CaptureVariantImage> variants{};
  // The extra widths tried for this capture, whether or not they gave an image.
  std::vector<ResponsiveWidth> attemptedVariantWidths{};
  // The page adjustments active for the capture, all widths.
  std::optional<CaptureAdjustments> adjustments{};
  // Whether the image differs from the item's previous successful image, and the share of
  // differing pixels (0 to 1) in that comparison.
  std::optional<bool> changed{};
  std::optional<double> changedRatio{};

  bool operator==(const CaptureAttempt&) const = default;
};

}  // namespace kvn
