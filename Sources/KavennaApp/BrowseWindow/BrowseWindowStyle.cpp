#include "KavennaApp/BrowseWindow/BrowseWindowStyle.hpp"

#include "KavennaApp/Widgets/AppStyleSheet.hpp"

namespace kvn::BrowseWindowStyle {

namespace {

// The accent colour is the toolkit theme's selection colour. The capture cover is the window
// background at 80 %: the toolkit has no blur, so the panes stay faintly visible through it;
// its spinner, text and button sit on a nearly opaque panel, so the pages beneath never make
// the text hard to read.
constexpr const char* styleSheet = R"css(
.kvn-browse-strip {
  background-color: alpha(#808080, 0.12);
}
.kvn-browse-caption {
  font-size: 9pt;
}
.kvn-browse-callout {
  font-size: 10pt;
}
.kvn-browse-dot {
  min-width: 7px;
  min-height: 7px;
  border-radius: 4px;
}
.kvn-browse-dot.kvn-browse-dot-not-loaded {
  background-color: @kvn_secondary_text;
}
.kvn-browse-dot.kvn-browse-dot-preparing {
  background-color: #FF9500;
}
.kvn-browse-dot.kvn-browse-dot-ready {
  background-color: #34C759;
}
.kvn-browse-dot.kvn-browse-dot-capturing {
  background-color: @theme_selected_bg_color;
}
.kvn-browse-dot.kvn-browse-dot-failed {
  background-color: @error_color;
}
.kvn-browse-pane-frame {
  background-color: @theme_base_color;
  border-radius: 6px;
}
.kvn-browse-pane-outline {
  border-radius: 6px;
  border: 1px solid alpha(#808080, 0.3);
}
.kvn-browse-pane-outline.kvn-browse-pane-adjusted {
  border: 2px solid @theme_selected_bg_color;
}
.kvn-browse-adjustment-mark {
  color: mix(@theme_selected_bg_color, @theme_fg_color, 0.3);
}
.kvn-browse-failure {
  background-color: @theme_base_color;
  padding: 24px;
}
.kvn-browse-failure-title {
  font-size: 12pt;
  font-weight: 600;
}
.kvn-browse-failure-address {
  font-family: monospace;
  font-size: 10pt;
}
.kvn-browse-dimming {
  background-color: alpha(black, 0.48);
  border-radius: 6px;
}
.kvn-browse-busy-cover {
  background-color: alpha(@theme_bg_color, 0.8);
}
.kvn-browse-busy-panel {
  background-color: alpha(@theme_bg_color, 0.96);
  border-radius: 12px;
  padding: 20px 28px;
  box-shadow: 0 2px 12px alpha(black, 0.25);
}
.kvn-browse-workflow {
  background-color: alpha(@theme_bg_color, 0.45);
}
.kvn-browse-guidance {
  background-color: alpha(#FFCC00, 0.10);
}
.kvn-browse-guidance-symbol {
  color: #E0A800;
}
.kvn-browse-guidance-text {
  font-size: 9pt;
  font-weight: 600;
}
.kvn-browse-status-symbol.kvn-browse-status-success {
  color: @kvn_success_text;
}
.kvn-browse-status-symbol.kvn-browse-status-warning {
  color: @kvn_warning_text;
}
.kvn-browse-status-symbol.kvn-browse-status-error {
  color: @error_color;
}
.kvn-browse-status-text {
  font-size: 10pt;
  color: @kvn_secondary_text;
}
.kvn-browse-adjustment {
  background-color: alpha(@theme_selected_bg_color, 0.08);
}
.kvn-browse-adjustment-status {
  font-size: 10pt;
  font-weight: 600;
}
.kvn-browse-adjustment-secondary {
  font-size: 10pt;
  color: @kvn_secondary_text;
}
.kvn-browse-adjustment-caption {
  font-size: 9pt;
  color: @kvn_secondary_text;
}
button.kvn-browse-infinite {
  background-image: none;
  background-color: #E8780C;
  color: #FFFFFF;
}
button.kvn-browse-infinite:hover {
  background-color: #D06A08;
}
)css";

}  // namespace

std::string statusKindClass(BrowseMessageKind kind) {
  switch (kind) {
    case BrowseMessageKind::success: return "kvn-browse-status-success";
    case BrowseMessageKind::warning: return "kvn-browse-status-warning";
    case BrowseMessageKind::error: return "kvn-browse-status-error";
    case BrowseMessageKind::progress: return "kvn-browse-status-progress";
  }
  return {};
}

std::string dotClass(BrowsePaneStatus status) {
  switch (status) {
    case BrowsePaneStatus::notLoaded: return "kvn-browse-dot-not-loaded";
    case BrowsePaneStatus::preparing: return "kvn-browse-dot-preparing";
    case BrowsePaneStatus::ready: return "kvn-browse-dot-ready";
    case BrowsePaneStatus::capturing: return "kvn-browse-dot-capturing";
    case BrowsePaneStatus::failed: return "kvn-browse-dot-failed";
  }
  return {};
}

void install() {
  static bool installed = false;
  if (!installed) installed = AppStyleSheet::install(styleSheet);
}

}  // namespace kvn::BrowseWindowStyle
