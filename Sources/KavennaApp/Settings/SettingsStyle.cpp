#include "KavennaApp/Settings/SettingsStyle.hpp"

#include "KavennaApp/Widgets/AppStyleSheet.hpp"

namespace kvn::SettingsStyle {

namespace {

// Colours are named colours of the palette and the theme, so the same sheet serves the light and
// the dark appearance.
constexpr const char* styleSheet = R"css(
.kvn-settings-page {
  background-color: @kvn_chrome_background;
}
.kvn-settings-header {
  font-weight: bold;
}
.kvn-settings-group {
  background-color: @kvn_surface_background;
  border: 1px solid alpha(@theme_fg_color, 0.14);
  border-radius: 8px;
}
.kvn-settings-row {
  padding: 7px 12px;
  min-height: 28px;
}
.kvn-settings-group > .kvn-settings-row:not(:first-child) {
  border-top: 1px solid alpha(@theme_fg_color, 0.09);
}
.kvn-settings-row > button.link {
  padding-left: 0;
  padding-right: 0;
}
)css";

}  // namespace

void install() {
  static bool installed = false;
  if (!installed) installed = AppStyleSheet::install(styleSheet);
}

}  // namespace kvn::SettingsStyle
