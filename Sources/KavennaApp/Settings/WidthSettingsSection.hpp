#pragma once

#include "KVNPlatform/Defaults/UserDefaults.hpp"
#include "KavennaApp/Settings/CaptureDimensionSettingsSection.hpp"

namespace kvn {

// The capture width of each width class, 200 to 3840 points, ten points a stepper click.
class WidthSettingsSection : public CaptureDimensionSettingsSection {
 public:
  // One click moves a width by ten points: fine enough to reach any common device width.
  static constexpr std::int64_t step = 10;

  explicit WidthSettingsSection(UserDefaults& defaults = UserDefaults::standard());

  static Configuration configuration(UserDefaults& defaults);
};

}  // namespace kvn
