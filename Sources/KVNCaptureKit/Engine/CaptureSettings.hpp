#pragma once

#include <optional>

#include "KVNCaptureKit/Images/PNGQuantizer.hpp"
#include "KVNCore/Records/CapturePageAppearance.hpp"
#include "KVNCore/Records/CaptureWidths.hpp"

namespace kvn {

// What the user chose for captures, handed to the capture pipeline with each capture. The
// application reads it from its settings; a default value holds the values that apply when
// nothing is stored, except the quantization, which is off (lossless only) until a caller asks
// for it.
struct CaptureSettings {
  // The width and viewport height of each width class.
  CaptureWidths widths{};
  // The requested output scale; snapped to an allowed scale when a capture starts.
  double outputScale = 1.5;
  // The user's page-height limit in points; 0 (or any value not above 0) means automatic, that
  // is no user limit below CapturePipeline::hardMaxPageHeight.
  double maxPageHeight = 25000;
  // Whether the overlap probe runs and tiles may overlap, which hides seams of pages that move
  // while they are scrolled.
  bool seamCorrection = true;
  // The appearance of captured pages, for pipelines created without one of their own.
  CapturePageAppearance pageAppearance = CapturePageAppearance::system;
  // The palette quality of the light save mode, or none for lossless PNG only.
  std::optional<PNGQuantizer::Quality> quantization{};

  bool operator==(const CaptureSettings&) const = default;
};

}  // namespace kvn
