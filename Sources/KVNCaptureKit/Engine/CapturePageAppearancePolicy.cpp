#include "KVNCaptureKit/Engine/CapturePageAppearancePolicy.hpp"

#include "KVNPlatform/WebKit/WebKitPageAppearance.hpp"

namespace kvn::CapturePageAppearancePolicy {

std::optional<bool> appearance(CapturePageAppearance value) {
  if (value == CapturePageAppearance::light) return false;
  if (value == CapturePageAppearance::dark) return true;
  return std::nullopt;
}

void apply(CapturePageAppearance value) { WebKitPageAppearance::setPrefersDark(appearance(value)); }

}  // namespace kvn::CapturePageAppearancePolicy
