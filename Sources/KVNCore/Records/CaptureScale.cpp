#include "KVNCore/Records/CaptureScale.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace kvn::CaptureScale {

namespace {

// A scale this close to a whole number is shown as that number ("2x" rather than "2.0x").
constexpr double kWholeNumberTolerance = 0.001;

// The scale clamped to 1...maximumSafeValue, or 1 when it is unusable.
double safeScale(std::optional<double> value) {
  if (!value || !std::isfinite(*value) || *value <= 0) return standard;
  return std::clamp(*value, standard, maximumSafeValue);
}

}  // namespace

double nearestAllowed(std::optional<double> value) {
  if (!value || !std::isfinite(*value)) return balanced;
  const double x = std::clamp(*value, allowedValues.front(), allowedValues.back());
  double best = allowedValues.front();
  for (double candidate : allowedValues) {
    // Only a strictly nearer value replaces the best, so ties go to the smaller value.
    if (std::fabs(candidate - x) < std::fabs(best - x)) best = candidate;
  }
  return best;
}

double normalized(std::optional<double> value) { return safeScale(value); }

std::string displayText(std::optional<double> value) {
  const double scale = safeScale(value);
  const double whole = std::round(scale);
  if (std::fabs(whole - scale) < kWholeNumberTolerance) {
    return fmt::format("{}x", static_cast<long long>(whole));
  }
  return fmt::format("{:.1f}x", scale);
}

}  // namespace kvn::CaptureScale
