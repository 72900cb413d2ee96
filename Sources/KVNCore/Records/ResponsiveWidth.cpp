#include "KVNCore/Records/ResponsiveWidth.hpp"

#include <algorithm>
#include <cmath>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KVNPlatform/Defaults/UserDefaults.hpp"

namespace kvn {

namespace {

// A size read from the user defaults: a missing key, a value that is not a number or a value of
// 0 or below gives the default; a fractional value is cut to its whole part; any other value is
// clamped to the bounds.
int configuredSize(const UserDefaults& defaults, const std::string& key, int defaultValue,
                   int minimum, int maximum) {
  const std::optional<double> stored = defaults.number(key);
  const double value = stored && std::isfinite(*stored) ? std::trunc(*stored) : 0;
  if (value <= 0) return defaultValue;
  return static_cast<int>(
      std::clamp(value, static_cast<double>(minimum), static_cast<double>(maximum)));
}

}  // namespace

std::string ResponsiveWidth::label() const {
  switch (caseValue()) {
    case Case::pc:
      return "PC";
    case Case::tablet:
      return KVNLocalization::text("タブレット");
    case Case::sp:
      return KVNLocalization::text("スマホ");
  }
  return "PC";
}

int ResponsiveWidth::defaultPoints() const {
  switch (caseValue()) {
    case Case::pc:
      return 1280;
    case Case::tablet:
      return 768;
    case Case::sp:
      return 390;
  }
  return 1280;
}

int ResponsiveWidth::defaultViewportHeight() const {
  switch (caseValue()) {
    case Case::pc:
      return 900;
    case Case::tablet:
      return 1024;
    case Case::sp:
      return 844;
  }
  return 900;
}

std::string ResponsiveWidth::pointsKey() const {
  return "KVNWidthPoints-" + std::string(rawValue());
}

std::string ResponsiveWidth::viewportHeightKey() const {
  return "KVNViewportHeight-" + std::string(rawValue());
}

int ResponsiveWidth::points(const UserDefaults& defaults) const {
  return configuredSize(defaults, pointsKey(), defaultPoints(), minPoints, maxPoints);
}

int ResponsiveWidth::viewportHeightPoints(const UserDefaults& defaults) const {
  return configuredSize(defaults, viewportHeightKey(), defaultViewportHeight(), minViewportHeight,
                        maxViewportHeight);
}

}  // namespace kvn
