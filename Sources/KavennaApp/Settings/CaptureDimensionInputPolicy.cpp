/*
 * Turns typed text into a number within a range, or gives the fallback back as it is.
 */
#include "KavennaApp/Settings/CaptureDimensionInputPolicy.hpp"

#include <algorithm>

#include "KavennaApp/Settings/SettingsNumberText.hpp"

namespace kvn::CaptureDimensionInputPolicy {

std::int64_t committedValue(std::string_view text, std::int64_t fallback, AllowedRange allowedRange) {
  const auto parsed = SettingsNumberText::parseInteger(text);
  if (!parsed) return fallback;
  // In a range of 100 to 500, 50 gives 100 and 900 gives 500.
  return std::min(std::max(*parsed, allowedRange.lowerBound), allowedRange.upperBound);
}

}  // namespace kvn::CaptureDimensionInputPolicy
