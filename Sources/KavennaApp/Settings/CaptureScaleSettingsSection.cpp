/*
 * Connects three pickers to the stored capture scale, save format and palette quality. Each
 * picker's signal leads to its own handler, which writes one setting, while reloadFromSettings()
 * reads all three back into the pickers. The save format also decides whether the quality row is
 * visible, so the reload and the save mode handler both have to set that.
 */
#include "KavennaApp/Settings/CaptureScaleSettingsSection.hpp"

#include "KVNCore/Records/CaptureScale.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Services/AppSettings.hpp"

namespace kvn {

namespace {

using KVNLocalization::text;

// The scale a reader applies when none is stored.
constexpr double defaultStoredScale = CaptureScale::balanced;

}  // namespace

CaptureScaleSettingsSection::CaptureScaleSettingsSection(UserDefaults& defaults)
    : SettingsFormSection(text("キャプチャ画質")),
      defaults_(defaults),
      scalePicker_({
          {text("標準 1x（軽い）"), CaptureScale::standard},
          {text("高画質 1.5x（既定）"), CaptureScale::balanced},
          {text("HiDPI 2x（重い）"), CaptureScale::retina},
      }),
      saveModePicker_({
          {text("軽量PNG（減色・既定）"), true},
          {text("無劣化PNG"), false},
      }),
      qualityPicker_({
          {text("高（劣化最小）"), std::string(PNGQuantizer::Quality::high.rawValue())},
          {text("標準（既定）"), std::string(PNGQuantizer::Quality::standard.rawValue())},
          {text("エコ（容量優先）"), std::string(PNGQuantizer::Quality::eco.rawValue())},
      }) {
  appendLabeledRow(text("画質"), scalePicker_);
  appendHelp(text(
      "次回以降の取り込みで保存する原本画像の倍率です。1.5x は HiDPI "
      "ディスプレイでもぼやけにくく、2x より容量とメモリ負荷を抑えます。2x "
      "は最も鮮明ですが、長いページでは保存や表示が重くなることがあります。既存世代は変わりません。"));
  appendLabeledRow(text("保存形式"), saveModePicker_);
  // The row is kept because its visibility changes later; it must be set before the first
  // reloadFromSettings(), which dereferences it.
  qualityRow_ = &appendLabeledRow(text("減色の品質"), qualityPicker_);
  appendHelp(text(
      "軽量PNGは色数を最適化してファイルを約1/"
      "3に抑えます。文字はシャープなまま保たれ、品質を満たせない画像（写真中心のページ等）は自動で"
      "無劣化のまま保存されます。既存世代は変わりません。"));

  reloadFromSettings();
  // The handlers are connected after the first reload, so filling the pickers here cannot write
  // anything back.
  keep(scalePicker_.signalChosen().connect([this](double value) { scaleChosen(value); }));
  keep(saveModePicker_.signalChosen().connect([this](bool value) { saveModeChosen(value); }));
  keep(qualityPicker_.signalChosen().connect(
      [this](const std::string& value) { qualityChosen(value); }));
  onAppear([this] { reloadFromSettings(); });
}

CaptureScaleSettingsSection::~CaptureScaleSettingsSection() { disconnectHandlers(); }

void CaptureScaleSettingsSection::reloadFromSettings() {
  // The picker shows the stored number exactly; a scale written outside the application that is
  // none of the three shows no choice, while the engine snaps it.
  scalePicker_.showValue(defaults_.number(AppSettings::captureScaleKey).value_or(defaultStoredScale));
  const bool quantizationEnabled = AppSettings::captureQuantizationEnabled(defaults_);
  saveModePicker_.showValue(quantizationEnabled);
  // The quality picker works with raw value strings, so the stored quality is converted here and
  // converted back in qualityChosen().
  qualityPicker_.showValue(std::string(AppSettings::quantizationQuality(defaults_).rawValue()));
  qualityRow_->set_visible(quantizationEnabled);
}

void CaptureScaleSettingsSection::scaleChosen(double value) {
  // The value is brought to an allowed scale before it is stored, whatever the picker reports.
  defaults_.setNumber(AppSettings::captureScaleKey, CaptureScale::nearestAllowed(value));
}

// Turning reduction off hides the quality row but leaves the stored quality alone, so the earlier
// choice is shown again when reduction is turned back on.
void CaptureScaleSettingsSection::saveModeChosen(bool quantizationEnabled) {
  AppSettings::setCaptureQuantizationEnabled(quantizationEnabled, defaults_);
  qualityRow_->set_visible(quantizationEnabled);
  if (quantizationEnabled) {
    qualityPicker_.showValue(std::string(AppSettings::quantizationQuality(defaults_).rawValue()));
  }
}

void CaptureScaleSettingsSection::qualityChosen(const std::string& rawValue) {
  // A string that names no known quality is stored as the default quality and not refused.
  const auto quality = PNGQuantizer::Quality::fromRawValue(rawValue).value_or(
      AppSettings::defaultQuantizationQuality);
  AppSettings::setQuantizationQuality(quality, defaults_);
}

}  // namespace kvn
