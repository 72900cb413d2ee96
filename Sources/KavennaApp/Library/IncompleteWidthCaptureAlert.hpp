#pragma once

#include <string>
#include <vector>

#include "KVNCore/Records/CaptureWidths.hpp"
#include "KVNCore/Records/ResponsiveWidth.hpp"

namespace kvn {

// The alert the main window shows when a capture of several widths stored its generation but
// some of the extra widths failed. Identified by the failed widths: two alerts for the same
// failed widths are the same alert.
struct IncompleteWidthCaptureAlert {
  // In capture order.
  std::vector<ResponsiveWidth> failedWidths;
  std::vector<ResponsiveWidth> succeededWidths;
  // Add the hint about the seam-correction setting (set from that setting when made).
  bool suggestsDisablingSeamCorrection = false;

  // The raw values of the failed widths joined with ",".
  std::string id() const;

  // The alert's text in the display language, each width written with its configured point
  // width from `widths`; the seam-correction hint follows after a blank line when asked for.
  std::string message(const CaptureWidths& widths) const;

  bool operator==(const IncompleteWidthCaptureAlert&) const = default;
};

}  // namespace kvn
