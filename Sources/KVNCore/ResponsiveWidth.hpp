#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kvn {

class UserDefaults;

// One of the three widths at which a page is captured: PC, tablet and smartphone. The width and
// viewport height in points that a capture uses come from the user defaults at every use, within
// fixed bounds, and fall back to built-in values.
class ResponsiveWidth {
 public:
  enum class Case { pc, tablet, sp };

  static const ResponsiveWidth pc;
  static const ResponsiveWidth tablet;
  static const ResponsiveWidth sp;

  // Every width, in the order PC, tablet, smartphone.
  static const std::array<ResponsiveWidth, 3> allCases;
  // The widths stored as variants of a generation beside the PC image.
  static const std::array<ResponsiveWidth, 2> variantCases;

  // The bounds of a configured capture width; the settings window stores values in this range
  // and reading clamps whatever else was stored.
  static constexpr int minPoints = 200;
  static constexpr int maxPoints = 3840;
  // The bounds of a configured viewport height, applied the same way.
  static constexpr int minViewportHeight = 400;
  static constexpr int maxViewportHeight = 2000;

  constexpr ResponsiveWidth(Case value) : case_(value) {}

  // The width whose raw text is exactly `rawValue` ("pc", "tablet", "sp"); none otherwise.
  static std::optional<ResponsiveWidth> fromRawValue(std::string_view rawValue);

  constexpr Case caseValue() const { return case_; }

  // "pc", "tablet" or "sp".
  std::string_view rawValue() const;
  // The raw text, as used in capture file names.
  std::string_view fileSuffix() const { return rawValue(); }

  // The display name: "PC" in every language; the tablet and smartphone names are looked up.
  std::string label() const;

  int defaultPoints() const;
  int defaultViewportHeight() const;

  // "KVNWidthPoints-" and "KVNViewportHeight-" followed by the raw text.
  std::string pointsKey() const;
  std::string viewportHeightKey() const;

  // The capture width in points now in force, read from the standard user defaults at every
  // call: a stored value of 0 or below (or none, or not a number) gives `defaultPoints`, any
  // other value is clamped to minPoints...maxPoints.
  int points() const;
  int points(const UserDefaults& defaults) const;

  // The viewport height in points now in force, read the same way with its own key, default
  // and bounds.
  int viewportHeightPoints() const;
  int viewportHeightPoints(const UserDefaults& defaults) const;

  constexpr bool operator==(const ResponsiveWidth&) const = default;
  // Declaration order, so that widths can key ordered containers.
  constexpr auto operator<=>(const ResponsiveWidth&) const = default;

 private:
  Case case_;
};

inline constexpr ResponsiveWidth ResponsiveWidth::pc{Case::pc};
inline constexpr ResponsiveWidth ResponsiveWidth::tablet{Case::tablet};
inline constexpr ResponsiveWidth ResponsiveWidth::sp{Case::sp};
inline constexpr std::array<ResponsiveWidth, 3> ResponsiveWidth::allCases{
    ResponsiveWidth::pc, ResponsiveWidth::tablet, ResponsiveWidth::sp};
inline constexpr std::array<ResponsiveWidth, 2> ResponsiveWidth::variantCases{
    ResponsiveWidth::tablet, ResponsiveWidth::sp};

}  // namespace kvn

template <>
struct std::hash<kvn::ResponsiveWidth> {
  std::size_t operator()(kvn::ResponsiveWidth width) const noexcept {
    return static_cast<std::size_t>(width.caseValue());
  }
};
