/*
 * Describes the viewport height rows to the shared dimension section, which is handed all of its
 * texts, limits and storage access in one configuration. The three callbacks read, write and clear
 * one height per width class in the given defaults.
 */
#include "KavennaApp/Settings/ViewportHeightSettingsSection.hpp"

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Services/AppSettings.hpp"

namespace kvn {

// The configuration function is static, so it can run before the base class is constructed.
ViewportHeightSettingsSection::ViewportHeightSettingsSection(UserDefaults& defaults)
    : CaptureDimensionSettingsSection(configuration(defaults)) {}

CaptureDimensionSettingsSection::Configuration ViewportHeightSettingsSection::configuration(
    UserDefaults& defaults) {
  // The callbacks hold `defaults` by reference, so it must outlive every copy of this
  // configuration.
  return {
      .title = KVNLocalization::text("画面サイズ（表示高）"),
      .resetTitle = KVNLocalization::text("デフォルトに戻す（代表高）"),
      .description = KVNLocalization::text(
          "取り込むときの各表示高（px）です。静止画キャプチャとスクロール動画の両方で使います。数"
          "値は Enter または別の項目へ移ると確定します。CSS の vh "
          "やスクロール連動の配置は高さで変わるため、同じ幅の世代比較を安定させる目的です。既定値"
          "は代表的な端末比率に寄せています（PC 900 / タブレット 1024 / スマホ "
          "844）。変更は次回以降の取り込みと動画録画に反映され、既存世代は変わりません。すでに開い"
          "ている取り込み・録画ウインドウは開き直してください。"),
      .allowedRange = {ResponsiveWidth::minViewportHeight, ResponsiveWidth::maxViewportHeight},
      .step = step,
      .read = [&defaults](ResponsiveWidth width) -> std::int64_t {
        return AppSettings::captureViewportHeightPoints(width, defaults);
      },
      .write =
          [&defaults](ResponsiveWidth width, std::int64_t points) {
            AppSettings::setCaptureViewportHeightPoints(width, points, defaults);
          },
      .reset =
          [&defaults] {
            // Removes the keys rather than writing default numbers, so no chosen height stays
            // stored; the widths have their own keys and are untouched.
            for (const auto width : ResponsiveWidth::allCases) {
              defaults.remove(width.viewportHeightKey());
            }
          },
  };
}

}  // namespace kvn
