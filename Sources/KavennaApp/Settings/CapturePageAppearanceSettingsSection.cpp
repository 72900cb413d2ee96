/*
 * Ties a three-way picker to the stored appearance of captured pages. A choice goes from the
 * picker's signal straight into AppSettings, and reloadFromSettings() carries the stored value
 * back to the picker, both through the same defaults object.
 */
#include "KavennaApp/Settings/CapturePageAppearanceSettingsSection.hpp"

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Services/AppSettings.hpp"

namespace kvn {

using KVNLocalization::text;

// The defaults are held by reference and must outlive the section.
CapturePageAppearanceSettingsSection::CapturePageAppearanceSettingsSection(UserDefaults& defaults)
    : SettingsFormSection(text("撮影ページ")),
      defaults_(defaults),
      appearancePicker_({
          {text("システムに従う（既定）"), CapturePageAppearance::system},
          {text("ライト"), CapturePageAppearance::light},
          {text("ダーク"), CapturePageAppearance::dark},
      }) {
  appendLabeledRow(text("撮影するページの表示モード"), appearancePicker_);
  appendHelp(text(
      "サイトがOSの外観設定（ライト/"
      "ダーク）に対応している場合、撮影時の表示モードを固定できます。prefers-color-"
      "schemeに対応していないサイトには反映されません。アプリ自体の外観は変わりません。"));

  reloadFromSettings();
  keep(appearancePicker_.signalChosen().connect([this](const CapturePageAppearance& appearance) {
    AppSettings::setCapturePageAppearance(appearance, defaults_);
  }));
  // The value may have been changed elsewhere while the section was off screen, so it is read
  // again on each appearance.
  onAppear([this] { reloadFromSettings(); });
}

CapturePageAppearanceSettingsSection::~CapturePageAppearanceSettingsSection() {
  disconnectHandlers();
}

void CapturePageAppearanceSettingsSection::reloadFromSettings() {
  appearancePicker_.showValue(AppSettings::capturePageAppearance(defaults_));
}

}  // namespace kvn
