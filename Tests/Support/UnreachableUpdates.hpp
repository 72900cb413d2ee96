#pragma once

#include <memory>

#include "KVNPlatform/Defaults/UserDefaults.hpp"
#include "KavennaApp/Updates/DirectDistributionManager.hpp"

namespace kvn::test {

// A feed address on this machine where nothing listens: an update check fails at once there,
// so no test reaches the product's web site.
inline constexpr const char* unreachableFeedURL = "http://127.0.0.1:9/releases/direct.json";

// An update check on `defaults` whose feed is unreachable.
inline std::unique_ptr<DirectDistributionManager> unreachableUpdateManager(UserDefaults& defaults) {
  return std::make_unique<DirectDistributionManager>(
      defaults, DirectDistributionManager::BundleInfo::main(), unreachableFeedURL);
}

}  // namespace kvn::test
