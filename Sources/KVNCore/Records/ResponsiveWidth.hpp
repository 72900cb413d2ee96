#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "KVNPlatform/Base/ClosedStringEnumeration.hpp"

namespace kvn {

struct ResponsiveWidthCases {
  enum class Case { pc, tablet, sp };
  static constexpr std::array<std::pair<Case, std::string_view>, 3> namedCases{{
      {Case::pc, "pc"},
      {Case::tablet, "tablet"},
      {Case::sp, "sp"},
  }};
};

// One of the three widths at which a page is captured: PC, tablet and smartphone. The width and
// viewport height in points that a capture uses are the user's, within fixed bounds, and fall
// back to built-in values; the application reads them from its settings (CaptureWidths holds
// them). `allCases` holds every width, in the order PC, tablet, smartphone; the raw texts are
// "pc", "tablet" and "sp".
class ResponsiveWidth : public ClosedStringEnumeration<ResponsiveWidth, ResponsiveWidthCases> {
 public:
  using ClosedStringEnumeration::ClosedStringEnumeration;

  static const ResponsiveWidth pc;
  static const ResponsiveWidth tablet;
  static const ResponsiveWidth sp;

  // The widths stored as variants of a generation beside the PC image.
  static const std::array<ResponsiveWidth, 2> variantCases;

  // The bounds of a configured capture width; the settings window stores values in this range
  // and reading clamps whatever else was stored.
  static constexpr int minPoints = 200;
  static constexpr int maxPoints = 3840;
  // The bounds of a configured viewport height, applied the same way.
  static constexpr int minViewportHeight = 400;
  static constexpr int maxViewportHeight = 2000;

  // The raw text, as used in capture file names.
  std::string_view fileSuffix() const { return rawValue(); }

  // The display name: "PC" in every language; the tablet and smartphone names are looked up.
  std::string label() const;
  // The display name and a width in points, as menus and captions name an image: "PC（1280px）"
  // in Japanese, "PC (1280px)" in English.
  std::string labelWithPoints(std::int64_t points) const;

  int defaultPoints() const;
  int defaultViewportHeight() const;

  // "KVNWidthPoints-" and "KVNViewportHeight-" followed by the raw text.
  std::string pointsKey() const;
  std::string viewportHeightKey() const;

  // Declaration order, so that widths can key ordered containers.
  constexpr std::strong_ordering operator<=>(const ResponsiveWidth& other) const {
    return caseValue() <=> other.caseValue();
  }
};

inline constexpr ResponsiveWidth ResponsiveWidth::pc{Case::pc};
inline constexpr ResponsiveWidth ResponsiveWidth::tablet{Case::tablet};
inline constexpr ResponsiveWidth ResponsiveWidth::sp{Case::sp};
inline constexpr std::array<ResponsiveWidth, 2> ResponsiveWidth::variantCases{
    ResponsiveWidth::tablet, ResponsiveWidth::sp};

}  // namespace kvn

template <>
struct std::hash<kvn::ResponsiveWidth> {
  std::size_t operator()(kvn::ResponsiveWidth width) const noexcept {
    return static_cast<std::size_t>(width.caseValue());
  }
};
