/*
 * Holds the compare window's style sheet and installs it once.
 */
#include "KavennaApp/Compare/CompareStyle.hpp"

#include "KavennaApp/Widgets/AppStyleSheet.hpp"

namespace kvn::CompareStyle {

namespace {

// The selectors must match the class names in the header.
constexpr const char* styleSheet = R"css(
.kvn-compare-caption {
  font-size: 9pt;
}
.kvn-compare-warning {
  color: orange;
}
.kvn-compare-placeholder {
  background-color: alpha(@theme_fg_color, 0.06);
}
.kvn-compare-divider {
  background-color: @theme_selected_bg_color;
}
.kvn-compare-handle {
  font-size: 18pt;
  color: @theme_selected_bg_color;
  background-color: @theme_bg_color;
  border-radius: 999px;
}
)css";

}  // namespace

void install() {
  static bool installed = false;
  if (installed) return;
  // Keeps the result, so after a false one the next call tries again.
  installed = AppStyleSheet::install(styleSheet);
}

}  // namespace kvn::CompareStyle
