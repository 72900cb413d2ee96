/*
 * Describes the capture width rows to the shared dimension section, in the same way as the
 * viewport heights but with its own limits, step and keys. The callbacks go to the given defaults
 * on each call and keep no copy of a width.
 */
#include "KavennaApp/Settings/WidthSettingsSection.hpp"

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Services/AppSettings.hpp"

namespace kvn {

WidthSettingsSection::WidthSettingsSection(UserDefaults& defaults)
    : CaptureDimensionSettingsSection(configuration(defaults)) {}

CaptureDimensionSettingsSection::Configuration WidthSettingsSection::configuration(
    UserDefaults& defaults) {
  // The two placeholders in the description are filled from the same constants as the allowed
  // range, so the text and the limits cannot drift apart. `defaults` is captured by reference and
  // must outlive the configuration.
  return {
      .title = KVNLocalization::text("画面サイズ（取り込み幅）"),
      .resetTitle = KVNLocalization::text("デフォルトに戻す（代表幅）"),
      .description = KVNLocalization::text(
          "取り込むときの各幅（px）です。ここを変えると、アプリ内ブラウザの 3 "
          "面・実際の撮影・詳細プレビュー・エクスポートのすべてに反映されます（%lld〜%lldpx "
          "の範囲・数値は Enter "
          "または別の項目へ移ると確定）。既定値は平均値ではなく、比較・保管しやすい代表幅です（PC "
          "1280 / タブレット 768 / スマホ "
          "390）。幅を変えても既存の世代画像はそのまま残り、次回以降の取り込みから新しい幅で撮りま"
          "す。すでに開いている取り込み・録画ウインドウは開き直してください。タブレット・スマホ幅は"
          "「レスポンシブ 3 幅キャプチャ」をオンにしたときに使われます。",
          {ResponsiveWidth::minPoints, ResponsiveWidth::maxPoints}),
      .allowedRange = {ResponsiveWidth::minPoints, ResponsiveWidth::maxPoints},
      .step = step,
      .read = [&defaults](ResponsiveWidth width) -> std::int64_t {
        return AppSettings::captureWidthPoints(width, defaults);
      },
      .write = [&defaults](ResponsiveWidth width,
                           std::int64_t points) { AppSettings::setCaptureWidthPoints(width, points, defaults); },
      .reset =
          [&defaults] {
            // Clears the stored width of each class and leaves the viewport heights as they are.
            for (const auto width : ResponsiveWidth::allCases) defaults.remove(width.pointsKey());
          },
  };
}

}  // namespace kvn
