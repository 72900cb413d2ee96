/*
 * Gathers the separately stored capture keys into one CaptureSettings value and keeps a copy in
 * step with them. A change of the defaults, whichever key it concerns, runs reread(), which builds
 * the value afresh through read() and compares it with the copy.
 */
#include "KavennaApp/Services/CaptureSettingsStore.hpp"

#include "KavennaApp/Services/AppSettings.hpp"

namespace kvn {

CaptureSettingsStore::CaptureSettingsStore(UserDefaults& defaults)
    : defaults_(defaults), current_(read(defaults)) {
  // Any key may be a capture setting's; reading the whole value again is cheaper than keeping a
  // list of keys that could fall behind AppSettings.
  observation_ = defaults_.observeChanges([this](std::string_view) { reread(); });
}

CaptureSettings CaptureSettingsStore::read(const UserDefaults& defaults) {
  CaptureSettings settings{
      .outputScale = AppSettings::captureScale(defaults),
      .maxPageHeight = static_cast<double>(AppSettings::maxCaptureHeightPoints(defaults)),
      .seamCorrection = AppSettings::seamCorrectionEnabled(defaults),
      .pageAppearance = AppSettings::capturePageAppearance(defaults),
      .quantization = AppSettings::captureQuantizationEnabled(defaults)
                          ? std::optional(AppSettings::quantizationQuality(defaults))
                          : std::nullopt,
  };
  // Fills in every width class; the stored width mode is not consulted here.
  for (const ResponsiveWidth width : ResponsiveWidth::allCases) {
    settings.widths[width] = {
        .points = AppSettings::captureWidthPoints(width, defaults),
        .viewportHeight = AppSettings::captureViewportHeightPoints(width, defaults)};
  }
  return settings;
}

void CaptureSettingsStore::reread() {
  CaptureSettings settings = read(defaults_);
  // A write to an unrelated key ends here without a signal.
  if (settings == current_) return;
  // Replaced before the signal goes out, so a handler calling current() gets the new value.
  current_ = std::move(settings);
  changed_.emit(current_);
}

}  // namespace kvn
