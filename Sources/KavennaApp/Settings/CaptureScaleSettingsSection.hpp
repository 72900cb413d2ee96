#pragma once

#include <string>

#include "KVNCaptureKit/Images/PNGQuantizer.hpp"
#include "KVNPlatform/Defaults/UserDefaults.hpp"
#include "KavennaApp/Settings/SettingsFormSection.hpp"
#include "KavennaApp/Settings/SettingsPicker.hpp"

namespace kvn {

// The section "キャプチャ画質": the output scale of saved images, the save format (palette-
// reduced or lossless PNG) and the palette quality. Each choice is stored at once, so the next
// capture uses it (the application's capture settings follow the stored values); existing
// generations are not touched. Showing the section writes nothing.
class CaptureScaleSettingsSection : public SettingsFormSection {
 public:
  explicit CaptureScaleSettingsSection(UserDefaults& defaults = UserDefaults::standard());
  ~CaptureScaleSettingsSection() override;

  // Shows the stored values again, reporting nothing.
  void reloadFromSettings();

  SettingsPicker<double>& scalePicker() { return scalePicker_; }
  SettingsPicker<bool>& saveModePicker() { return saveModePicker_; }
  SettingsPicker<std::string>& qualityPicker() { return qualityPicker_; }
  // The row of the quality picker, shown only for the light save mode.
  Gtk::Widget& qualityRow() { return *qualityRow_; }

 private:
  void scaleChosen(double value);
  void saveModeChosen(bool quantizationEnabled);
  void qualityChosen(const std::string& rawValue);

  UserDefaults& defaults_;
  SettingsPicker<double> scalePicker_;
  SettingsPicker<bool> saveModePicker_;
  SettingsPicker<std::string> qualityPicker_;
  Gtk::Box* qualityRow_ = nullptr;
};

}  // namespace kvn
