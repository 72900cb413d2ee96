#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "KVNCore/Records/ResponsiveWidth.hpp"

namespace kvn {

// The capture width and viewport height in points of each of the three widths, as the user set
// them. A default value holds the built-in sizes (ResponsiveWidth::defaultPoints and
// defaultViewportHeight). The application reads the value from its settings and hands it to
// whatever needs the sizes; nothing here reads settings.
struct CaptureWidths {
  struct Size {
    int points = 0;
    int viewportHeight = 0;

    bool operator==(const Size&) const = default;
  };

  // The built-in size of every width, in the order of ResponsiveWidth::allCases.
  static std::array<Size, 3> builtInSizes();

  // One size per width, in the order of ResponsiveWidth::allCases.
  std::array<Size, 3> sizes = builtInSizes();

  Size& operator[](ResponsiveWidth width) { return sizes[index(width)]; }
  const Size& operator[](ResponsiveWidth width) const { return sizes[index(width)]; }

  int points(ResponsiveWidth width) const { return (*this)[width].points; }
  int viewportHeightPoints(ResponsiveWidth width) const { return (*this)[width].viewportHeight; }

  // The first width (PC, tablet, smartphone) whose points equal `points`, or none.
  std::optional<ResponsiveWidth> widthWithPoints(std::int64_t points) const;

  bool operator==(const CaptureWidths&) const = default;

 private:
  static std::size_t index(ResponsiveWidth width) {
    return static_cast<std::size_t>(width.caseValue());
  }
};

}  // namespace kvn
