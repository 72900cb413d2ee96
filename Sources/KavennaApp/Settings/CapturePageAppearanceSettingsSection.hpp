#pragma once

#include "KVNCore/Records/CapturePageAppearance.hpp"
#include "KVNPlatform/Defaults/UserDefaults.hpp"
#include "KavennaApp/Settings/SettingsFormSection.hpp"
#include "KavennaApp/Settings/SettingsPicker.hpp"

namespace kvn {

// The section "撮影ページ": whether captured pages are shown in the system, light or dark
// appearance. A choice is stored and, in the same step, becomes the appearance of capture
// pipelines created without one; the application's own appearance does not change.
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
