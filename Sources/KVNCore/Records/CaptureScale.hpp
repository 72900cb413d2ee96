#pragma once

#include <array>
#include <optional>
#include <string>

namespace kvn::CaptureScale {

// The output scales a capture may use: plain, one and a half, and double resolution.
inline constexpr double standard = 1.0;
inline constexpr double balanced = 1.5;
inline constexpr double retina = 2.0;
inline constexpr std::array<double, 3> allowedValues{standard, balanced, retina};

// The largest scale any caller may use; beyond it images become too large to render safely.
inline constexpr double maximumSafeValue = 16.0;

// The allowed value nearest to `value` after clamping it to 1...2; ties go to the smaller
// value. An absent, infinite or not-a-number value gives `balanced`.
double nearestAllowed(std::optional<double> value);

// `value` clamped to 1...maximumSafeValue; an absent, infinite, not-a-number or non-positive
// value gives 1.
double normalized(std::optional<double> value);

// A short label of the scale: "2x" for a whole value, otherwise one decimal ("1.5x"), always
// with "." as the decimal separator.
std::string displayText(std::optional<double> value);

}  // namespace kvn::CaptureScale
