#include "KavennaApp/MainWindow/MainWindowStyle.hpp"

#include "KavennaApp/Widgets/AppStyleSheet.hpp"

namespace kvn::MainWindowStyle {

namespace {

// Orange and red are the toolkit theme's warning and error colours; the washes behind banners
// and the hint are faint enough that the text keeps the theme's own contrast.
constexpr const char* styleSheet = R"css(
.kvn-main-toolbar {
  background-color: @kvn_toolbar_background;
}
.kvn-onboarding-hint {
  background-color: alpha(@theme_selected_bg_color, 0.1);
}
.kvn-accent-symbol {
  color: @theme_selected_bg_color;
}
.kvn-banner-warning {
  background-color: alpha(@warning_color, 0.12);
}
.kvn-banner-warning .kvn-banner-symbol {
  color: @kvn_warning_text;
}
.kvn-banner-error {
  background-color: alpha(@error_color, 0.12);
}
.kvn-banner-error .kvn-banner-symbol {
  color: @error_color;
}
.kvn-callout {
  font-size: 10pt;
}
.kvn-caption {
  font-size: 9pt;
}
.kvn-caption2 {
  font-size: 8pt;
}
.kvn-headline {
  font-weight: bold;
}
button.kvn-sidebar-row {
  padding: 5px 8px;
  margin: 0 4px;
  border-radius: 6px;
  min-height: 0;
  background: none;
  box-shadow: none;
  border: none;
}
button.kvn-sidebar-row:hover {
  background-color: alpha(@theme_fg_color, 0.05);
}
button.kvn-sidebar-row.kvn-selection-background {
  background-color: @kvn_selection_background;
}
.kvn-sidebar-count {
  font-size: 9pt;
  font-feature-settings: "tnum";
  color: @kvn_secondary_text;
}
.kvn-sidebar-header {
  padding: 10px 8px 4px 8px;
}
button.kvn-sidebar-header-button {
  padding: 0;
  min-height: 0;
  background: none;
  box-shadow: none;
  border: none;
}
)css";

}  // namespace

void install() {
  static bool installed = false;
  if (!installed) installed = AppStyleSheet::install(styleSheet);
}

}  // namespace kvn::MainWindowStyle
