#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "KVNCore/Records/CaptureAdjustmentRegion.hpp"
#include "KVNCore/Records/CaptureDimensions.hpp"
#include "KVNCore/Records/CaptureGeneration.hpp"
#include "KVNCore/Records/CaptureImageReference.hpp"
#include "KVNCore/Records/ResponsiveWidth.hpp"

namespace kvn {

// One image the pop-out viewer can show: a generation's stored image at one width, with the
// width's label, the image file, and the page adjustments (hidden elements) of that width.
struct PreviewSource {
  // Gives the file of a name inside the item's folder; none for a name the library refuses.
  using ImageURLResolver =
      std::function<std::optional<std::filesystem::path>(const std::string& fileName)>;

  ResponsiveWidth width;
  // "PC（1280px）", "タブレット（768px）", "スマホ（390px）".
  std::string label;
  std::filesystem::path imageURL;
  // How many page adjustments were applied at this width (never negative, never below the
  // number of regions), and the regions recorded for them.
  std::int64_t adjustmentCount = 0;
  std::vector<CaptureAdjustmentRegion> adjustmentRegions;
  // The image's size in points, its pixel width (the viewer loads it at most this wide) and
  // its pixel height (the viewer's long-edge limit, clamped); none without stored pixel sizes.
  std::optional<CaptureDimensions::Size> pointSize;
  std::optional<std::int64_t> maxPixelWidth;
  std::optional<std::int64_t> maxPixelLongEdge;

  bool operator==(const PreviewSource&) const = default;

  // "調整あり・3件" in the display language; none when nothing was hidden.
  std::optional<std::string> adjustmentLabel() const;
  // The label of `count` adjustments; none below one.
  static std::optional<std::string> adjustmentLabelOf(std::int64_t count);

  // The sources of every captured width of `generation` that has an image and a file, in the
  // order smartphone, tablet, PC; a width whose name `imageURL` refuses is left out.
  static std::vector<PreviewSource> responsiveSources(const CaptureGeneration& generation,
                                                      const ImageURLResolver& imageURL);

  // The source of one image reference of `generation`; none when `imageURL` gives no file for
  // the reference's name.
  static std::optional<PreviewSource> responsiveSources(const CaptureGeneration& generation,
                                                        const CaptureImageReference& reference,
                                                        const ImageURLResolver& imageURL);

  // The width's name, then its width in points as a whole number in "（…px）": from the stored
  // image size, or the width's built-in value when the record gives no usable size (a stored
  // size never shows as "0px").
  static std::string displayLabel(const CaptureImageReference& reference);
};

}  // namespace kvn
