/*
 * Keeps which two generations are compared and at which width, and derives from that the image to
 * load, its display size and the texts. Choosing or stepping the pair ends in normalizeSelection,
 * which puts the lower index on the older side and returns to the PC width when the pair does not
 * share the current one. The lookups by index answer an index out of range with an empty result, a
 * default or "-", so an item without generations needs no separate path.
 */
#include "KavennaApp/Compare/GenerationCompareModel.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "KVNCore/Comparison/GenerationComparison.hpp"
#include "KVNCore/Records/CaptureScale.hpp"
#include "KVNLocalization/Formats/UserFacingDateFormat.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"

namespace kvn {

namespace {

// The PC width and page height assumed for an image whose record gives no size.
constexpr double fallbackPointWidth = 1280;
// These two only bound the decoding in imageLoad; pointSize has its own last resort of 1280 by
// 800.
constexpr double fallbackPointHeight = 15'000;

}  // namespace

GenerationCompareModel::GenerationCompareModel(const ItemMetadata& item)
    : item_(item), generations_(GenerationComparison::comparableGenerations(item)) {
  // Starts on the last two entries: indices 3 and 4 of five. With a single one both indices are 0
  // and it is paired with itself; with none they are 0 too, and hasPair answers false.
  olderIndex_ = std::max<std::int64_t>(count() - 2, 0);
  newerIndex_ = std::max<std::int64_t>(count() - 1, 0);
}

// Choosing an older index above the newer one swaps the roles: with 1 and 3 selected, choosing 4
// gives 3 and 4.
void GenerationCompareModel::chooseOlder(std::int64_t index) {
  olderIndex_ = index;
  normalizeSelection();
}

void GenerationCompareModel::chooseNewer(std::int64_t index) {
  newerIndex_ = index;
  normalizeSelection();
}

void GenerationCompareModel::normalizeSelection() {
  if (newerIndex_ < olderIndex_) std::swap(olderIndex_, newerIndex_);
  const auto widths = availableCompareWidths();
  if (std::find(widths.begin(), widths.end(), compareWidth_) == widths.end()) {
    // PC is the fallback even when the pair does not share it either; imagePath is then empty for
    // the side without a PC image.
    compareWidth_ = ResponsiveWidth::pc;
  }
}

// Both indices move together, so their distance stays. With five generations, 1 and 3 step to 2
// and 4; a further step would need index 5, so it returns false and leaves the selection as it
// was.
bool GenerationCompareModel::stepGenerationPair(std::int64_t step) {
  const std::int64_t older = olderIndex_ + step;
  const std::int64_t newer = newerIndex_ + step;
  if (older < 0 || older >= count() || newer < 0 || newer >= count()) return false;
  olderIndex_ = older;
  newerIndex_ = newer;
  normalizeSelection();
  return true;
}

void GenerationCompareModel::setCompareWidth(ResponsiveWidth width) {
  const auto widths = availableCompareWidths();
  // A width that one of the two generations lacks is ignored and the current one stays.
  if (std::find(widths.begin(), widths.end(), width) != widths.end()) compareWidth_ = width;
}

void GenerationCompareModel::setOnionOpacity(double opacity) {
  onionOpacity_ = std::clamp(opacity, 0.0, 1.0);
}

void GenerationCompareModel::setSwipeFraction(double fraction) {
  swipeFraction_ = std::clamp(fraction, 0.0, 1.0);
}

bool GenerationCompareModel::hasPair() const {
  return olderIndex_ >= 0 && olderIndex_ < count() && newerIndex_ >= 0 && newerIndex_ < count();
}

std::optional<CaptureVariant> GenerationCompareModel::variantAt(std::int64_t index) const {
  // PC has no variant: its path, size and scale sit on the generation itself, so callers handle
  // that width before coming here.
  if (index < 0 || index >= count() || compareWidth_ == ResponsiveWidth::pc) return std::nullopt;
  const auto& variants = generations_[static_cast<std::size_t>(index)].variants;
  if (!variants) return std::nullopt;
  return variants->variant(compareWidth_);
}

// Takes the width as an argument instead of using variantAt, which knows only the selected one. A
// variant recorded without a path does not count.
bool GenerationCompareModel::hasWidth(ResponsiveWidth width, std::int64_t index) const {
  if (index < 0 || index >= count()) return false;
  const CaptureGeneration& generation = generations_[static_cast<std::size_t>(index)];
  if (width == ResponsiveWidth::pc) return generation.path.has_value();
  if (!generation.variants) return false;
  const auto variant = generation.variants->variant(width);
  return variant && variant->path.has_value();
}

std::vector<ResponsiveWidth> GenerationCompareModel::availableCompareWidths() const {
  std::vector<ResponsiveWidth> widths;
  for (ResponsiveWidth width : {ResponsiveWidth::pc, ResponsiveWidth::tablet, ResponsiveWidth::sp}) {
    // Both sides need an image: if the older has tablet and sp and the newer pc and sp, only sp is
    // offered.
    if (hasWidth(width, olderIndex_) && hasWidth(width, newerIndex_)) widths.push_back(width);
  }
  return widths;
}

std::optional<std::string> GenerationCompareModel::imagePath(std::int64_t index) const {
  if (index < 0 || index >= count()) return std::nullopt;
  if (compareWidth_ == ResponsiveWidth::pc) return generations_[static_cast<std::size_t>(index)].path;
  const auto variant = variantAt(index);
  return variant ? variant->path : std::nullopt;
}

double GenerationCompareModel::activeScale(std::int64_t index) const {
  if (index < 0 || index >= count()) return 1;
  if (compareWidth_ == ResponsiveWidth::pc) {
    return CaptureScale::normalized(generations_[static_cast<std::size_t>(index)].scale);
  }
  const auto variant = variantAt(index);
  return CaptureScale::normalized(variant ? variant->scale : std::nullopt);
}

std::optional<GenerationCompareModel::Size> GenerationCompareModel::pointSizeForCompareWidth(
    std::int64_t index) const {
  if (index < 0 || index >= count()) return std::nullopt;
  if (compareWidth_ == ResponsiveWidth::pc) {
    return generations_[static_cast<std::size_t>(index)].pointSize();
  }
  const auto variant = variantAt(index);
  if (!variant || !variant->width || !variant->height) return std::nullopt;
  // Variants record pixels, and dividing by the scale gives points: 750 by 3000 at scale 2 becomes
  // 375 by 1500.
  const double scale = CaptureScale::normalized(variant->scale);
  return Size{static_cast<double>(*variant->width) / scale,
              static_cast<double>(*variant->height) / scale};
}

std::optional<GenerationCompareModel::ImageLoad> GenerationCompareModel::imageLoad(
    std::int64_t index) const {
  const auto path = imagePath(index);
  if (!path) return std::nullopt;
  const auto points = pointSizeForCompareWidth(index);
  const double scale = activeScale(index);
  // Points times scale leads back to pixels, with fractions cut off. Without a recorded size,
  // scale 2 gives 2560 wide and 30000 long; only the long edge is then clamped.
  const auto pixelWidth = static_cast<std::int64_t>((points ? points->width : fallbackPointWidth) * scale);
  const auto longEdge = static_cast<std::int64_t>((points ? points->height : fallbackPointHeight) * scale);
  return ImageLoad{.fileName = *path,
                   .maxPixelWidth = pixelWidth,
                   .absoluteMaxLongEdge = std::clamp(longEdge, minimumLongEdge, maximumLongEdge)};
}

GenerationCompareModel::Size GenerationCompareModel::pointSize(std::int64_t index,
                                                               std::optional<Size> loaded) const {
  // The recorded size goes before the loaded one, so where it exists the layout does not change
  // when the image arrives.
  if (const auto points = pointSizeForCompareWidth(index)) return *points;
  if (loaded) return *loaded;
  return Size{1280, 800};
}

GenerationCompareModel::Size GenerationCompareModel::differenceDisplaySize(
    Size olderDisplay, Size newerDisplay, std::int64_t imageWidth, std::int64_t imageHeight) {
  const double width = std::min(olderDisplay.width, newerDisplay.width);
  if (width > 0 && imageWidth > 0 && imageHeight > 0) {
    // Fits the difference image to the narrower page and keeps its proportions: pages 1280 and 375
    // wide with an image of 750 by 3000 give 375 by 1500.
    return Size{width, static_cast<double>(imageHeight) * width / static_cast<double>(imageWidth)};
  }
  // Without a usable image or width the size still stays at least 1 by 1.
  return Size{std::max(width, 1.0), 1};
}

// Shrinks but never enlarges: 1280 in 640 gives 0.5, 375 in 640 gives 1. Widths of zero or less
// also give 1, before the division.
double GenerationCompareModel::fitScale(double contentWidth, double availableWidth) {
  if (contentWidth <= 0 || availableWidth <= 0 || contentWidth <= availableWidth) return 1.0;
  return availableWidth / contentWidth;
}

std::string GenerationCompareModel::generationLabel(std::int64_t index) const {
  if (index < 0 || index >= count()) return "-";
  return fmt::format("#{} {}", index + 1,
                     UserFacingDateFormat::dateTimeFormatter().string(
                         generations_[static_cast<std::size_t>(index)].capturedAt));
}

std::string GenerationCompareModel::dimensionText(std::int64_t index) const {
  if (index < 0 || index >= count()) return "-";
  const CaptureGeneration& generation = generations_[static_cast<std::size_t>(index)];
  std::optional<std::int64_t> width = generation.width;
  std::optional<std::int64_t> height = generation.height;
  std::optional<double> scale = generation.scale;
  if (compareWidth_ != ResponsiveWidth::pc) {
    const auto variant = variantAt(index);
    // Leaves here so that the PC numbers read above do not appear under another width.
    if (!variant) return "-";
    width = variant->width;
    height = variant->height;
    scale = variant->scale;
  }
  if (!width || !height) return "-";
  return std::to_string(*width) + "×" + std::to_string(*height) + "px @" +
         CaptureScale::displayText(scale);
}

std::optional<std::string> GenerationCompareModel::dimensionCaption() const {
  // Only a missing pair drops the caption; a side without a recorded size reads "-" in it.
  if (!hasPair()) return std::nullopt;
  return KVNLocalization::text("旧: %@　新: %@",
                               {dimensionText(olderIndex_), dimensionText(newerIndex_)});
}

}  // namespace kvn
