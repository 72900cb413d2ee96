#include "KavennaApp/Browse/BrowsePageHeightMeasurementPolicy.hpp"

#include <cmath>

namespace kvn::BrowsePageHeightMeasurementPolicy {

namespace {

// 2^63: the first height that no longer fits a signed 64-bit integer.
constexpr double heightLimit = 9223372036854775808.0;

}  // namespace

std::int64_t resolvedHeight(const WebKitScriptResult& value, std::int64_t fallback) {
  if (fallback < 1) return 1;
  if (!value || !value->is_number()) return fallback;
  const double height = value->get<double>();
  if (!std::isfinite(height) || height <= 0 || height >= heightLimit) return fallback;
  return static_cast<std::int64_t>(std::trunc(height));
}

}  // namespace kvn::BrowsePageHeightMeasurementPolicy
