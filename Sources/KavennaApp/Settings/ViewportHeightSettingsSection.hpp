#pragma once

#include "KVNPlatform/Defaults/UserDefaults.hpp"
#include "KavennaApp/Settings/CaptureDimensionSettingsSection.hpp"

namespace kvn {

// The viewport height of each width class, 400 to 2000 points, fifty points a stepper click.
class ViewportHeightSettingsSection : public CaptureDimensionSettingsSection {
 public:
  // Viewport heights matter in coarser steps than widths; fifty points is a common toolbar.
  static constexpr std::int64_t step = 50;

  explicit ViewportHeightSettingsSection(UserDefaults& defaults = UserDefaults::standard());

  static Configuration configuration(UserDefaults& defaults);
};

}  // namespace kvn
