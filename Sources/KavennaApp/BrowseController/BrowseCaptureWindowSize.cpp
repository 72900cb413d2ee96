#include "KavennaApp/BrowseController/BrowseCaptureWindowSize.hpp"

#include <algorithm>
#include <cmath>

namespace kvn {

namespace {

int initialLength(int available, int margin, double factor, int minimum, int content) {
  const int lessMargin = std::max(minimum, available - margin);
  const int share = std::max(minimum, static_cast<int>(std::floor(available * factor)));
  return std::min(lessMargin, std::max(share, content));
}

int fittedLength(int current, int available, int margin, int minimum) {
  const int largest = std::max(minimum, available - margin);
  return std::min(largest, std::max(current, minimum));
}

}  // namespace

BrowseCaptureWindowSize BrowseCaptureWindowSize::initial(BrowseCaptureWindowSize workarea,
                                                         int panesWidth) {
  return {
      .width = initialLength(workarea.width, horizontalScreenMargin, initialWidthShare,
                             minimumWidth, panesWidth),
      .height = initialLength(workarea.height, verticalScreenMargin, initialHeightShare,
                              minimumHeight, 0),
  };
}

BrowseCaptureWindowSize BrowseCaptureWindowSize::fitted(BrowseCaptureWindowSize current,
                                                        BrowseCaptureWindowSize workarea) {
  return {
      .width = fittedLength(current.width, workarea.width, horizontalScreenMargin, minimumWidth),
      .height = fittedLength(current.height, workarea.height, verticalScreenMargin, minimumHeight),
  };
}

}  // namespace kvn
