#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "KVNCore/Records/CaptureDimensions.hpp"
#include "KVNCore/Records/ResponsiveWidth.hpp"

namespace kvn {

// One stored image of a generation at one width, with its pixel size and scale as recorded.
// Computed on demand from a generation and never stored.
class CaptureImageReference {
 public:
  CaptureImageReference(ResponsiveWidth responsiveWidth, std::string path,
                        std::optional<std::int64_t> pixelWidth,
                        std::optional<std::int64_t> pixelHeight, std::optional<double> scale);

  ResponsiveWidth responsiveWidth() const { return responsiveWidth_; }
  const std::string& path() const { return path_; }
  std::optional<std::int64_t> pixelWidth() const { return pixelWidth_; }
  std::optional<std::int64_t> pixelHeight() const { return pixelHeight_; }
  std::optional<double> scale() const { return scale_; }

  // The image's size in points, or none for a damaged record (see CaptureDimensions).
  std::optional<CaptureDimensions::Size> pointSize() const;

  bool operator==(const CaptureImageReference&) const = default;

 private:
  ResponsiveWidth responsiveWidth_;
  std::string path_;
  std::optional<std::int64_t> pixelWidth_;
  std::optional<std::int64_t> pixelHeight_;
  std::optional<double> scale_;
};

}  // namespace kvn
