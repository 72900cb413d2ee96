#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "KVNCore/Records/CaptureDimensions.hpp"
#include "KVNCore/Records/CaptureGeneration.hpp"
#include "KVNCore/Records/ItemMetadata.hpp"
#include "KVNCore/Records/ResponsiveWidth.hpp"
#include "KavennaApp/Compare/CompareMode.hpp"

namespace kvn {

// The state of the compare window and its rules, without the toolkit: which pair of an item's
// comparable generations is shown, at which width and in which mode, what each generation's
// image is and how large it is shown, and the texts of the control bar. The item is a snapshot
// taken when the window opens. Main thread only, like the view that holds it.
class GenerationCompareModel {
 public:
  using Size = CaptureDimensions::Size;

  // How a generation's image at the compare width is loaded: its file name inside the item's
  // folder, at most `maxPixelWidth` wide, its long edge at most `absoluteMaxLongEdge`.
  struct ImageLoad {
    std::string fileName;
    std::int64_t maxPixelWidth = 0;
    std::int64_t absoluteMaxLongEdge = 0;
    bool operator==(const ImageLoad&) const = default;
  };

  // The long edge of a loaded image stays within these bounds, whatever its stored height.
  static constexpr std::int64_t minimumLongEdge = 15'000;
  static constexpr std::int64_t maximumLongEdge = 50'000;

  explicit GenerationCompareModel(const ItemMetadata& item);

  const ItemMetadata& item() const { return item_; }
  const std::vector<CaptureGeneration>& generations() const { return generations_; }
  std::int64_t count() const { return static_cast<std::int64_t>(generations_.size()); }

  std::int64_t olderIndex() const { return olderIndex_; }
  std::int64_t newerIndex() const { return newerIndex_; }
  CompareMode mode() const { return mode_; }
  ResponsiveWidth compareWidth() const { return compareWidth_; }
  double onionOpacity() const { return onionOpacity_; }
  double swipeFraction() const { return swipeFraction_; }

  // Picks a generation in the older or newer picker, then repairs the pair: the older one
  // always has the smaller index (a later one chosen as older swaps the two; the same one in
  // both compares it with itself), and a width the new pair does not share falls back to PC.
  void chooseOlder(std::int64_t index);
  void chooseNewer(std::int64_t index);
  // Moves both indexes by `step` when both stay within the generations; otherwise nothing.
  // True when the pair moved.
  bool stepGenerationPair(std::int64_t step);
  bool canStepBack() const { return olderIndex_ >= 1; }
  bool canStepForward() const { return newerIndex_ < count() - 1; }

  void setMode(CompareMode mode) { mode_ = mode; }
  // Ignored unless both generations of the pair have that width.
  void setCompareWidth(ResponsiveWidth width);
  void setOnionOpacity(double opacity);
  // Held within 0 to 1.
  void setSwipeFraction(double fraction);

  // Both indexes lie within the generations (false with fewer than two).
  bool hasPair() const;
  bool hasWidth(ResponsiveWidth width, std::int64_t index) const;
  // PC, tablet, smartphone, keeping those both generations of the pair have.
  std::vector<ResponsiveWidth> availableCompareWidths() const;

  // The stored image of a generation at the compare width.
  std::optional<std::string> imagePath(std::int64_t index) const;
  double activeScale(std::int64_t index) const;
  std::optional<Size> pointSizeForCompareWidth(std::int64_t index) const;
  // What to load for a generation, or none without an image.
  std::optional<ImageLoad> imageLoad(std::int64_t index) const;

  // The size a generation's image is shown at: its stored point size, else the size of the
  // image as loaded (`loaded`, in pixels), else 1,280 × 800.
  Size pointSize(std::int64_t index, std::optional<Size> loaded) const;
  // The difference picture shown at the narrower page's point width, in proportion.
  static Size differenceDisplaySize(Size olderDisplay, Size newerDisplay,
                                    std::int64_t imageWidth, std::int64_t imageHeight);
  // The scale at which content `contentWidth` wide fits into `availableWidth`: 1 when it fits
  // or the room is not known yet, else the share that fits. Pages are never enlarged.
  static double fitScale(double contentWidth, double availableWidth);

  // "#3 " and the capture time; "-" outside the generations.
  std::string generationLabel(std::int64_t index) const;
  // "1280×15000px @1.5x"; "-" without a stored size.
  std::string dimensionText(std::int64_t index) const;
  // "旧: …　新: …", or none without a pair.
  std::optional<std::string> dimensionCaption() const;

 private:
  std::optional<CaptureVariant> variantAt(std::int64_t index) const;
  void normalizeSelection();

  ItemMetadata item_;
  std::vector<CaptureGeneration> generations_;
  std::int64_t olderIndex_ = 0;
  std::int64_t newerIndex_ = 0;
  CompareMode mode_ = CompareMode::onionSkin;
  ResponsiveWidth compareWidth_ = ResponsiveWidth::pc;
  double onionOpacity_ = 0.5;
  double swipeFraction_ = 0.5;
};

}  // namespace kvn
