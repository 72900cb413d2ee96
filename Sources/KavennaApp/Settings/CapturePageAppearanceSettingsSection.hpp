#pragma once

#include "KVNCore/Records/CapturePageAppearance.hpp"
#include "KVNPlatform/Defaults/UserDefaults.hpp"
#include "KavennaApp/Settings/SettingsFormSection.hpp"
#include "KavennaApp/Settings/SettingsPicker.hpp"

namespace kvn {

// The section "撮影ページ": whether captured pages are shown in the system, light or dark
// appearance. A choice is stored at once and is the appearance of the next capture whose
// pipeline has none of its own; the application's own appearance does not change.
class CapturePageAppearanceSettingsSection : public SettingsFormSection {
 public:
  explicit CapturePageAppearanceSettingsSection(UserDefaults& defaults = UserDefaults::standard());
  ~CapturePageAppearanceSettingsSection() override;

  // Shows the stored value again, reporting nothing.
  void reloadFromSettings();

  SettingsPicker<CapturePageAppearance>& appearancePicker() { return appearancePicker_; }

 private:
  UserDefaults& defaults_;
  SettingsPicker<CapturePageAppearance> appearancePicker_;
};

}  // namespace kvn
