/*
 * Holds the library window's CSS as one string and hands it to AppStyleSheet. The selectors repeat
 * the class constants of MainWindowStyle.hpp by hand, so a renamed class must change in both
 * places; the compiler cannot tell. Order matters where rules weigh the same: the selected sidebar
 * row comes after the hover rule, so it keeps its colour under the pointer. Card outlines are
 * inset shadows, so going from 1 to 2 pixels on selection does not resize the card. Grid padding
 * of 8 plus cell padding of 8 puts 16 pixels around the edge, matching 8 plus 8 between
 * neighbours.
 */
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
listview.kvn-sidebar-list {
  color: inherit;
  background: none;
  padding: 0 0 6px 0;
}
listview.kvn-sidebar-list > row {
  padding: 0 0 2px 0;
  background: none;
  outline: none;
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

.kvn-accent-text {
  color: mix(@theme_selected_bg_color, @theme_fg_color, 0.4);
}
.kvn-medium-weight {
  font-weight: 500;
}
.kvn-semibold {
  font-weight: 600;
}
.kvn-tabular-digits {
  font-feature-settings: "tnum";
}
.kvn-orange-symbol {
  color: @kvn_warning_text;
}
.kvn-red-text {
  color: mix(@error_color, @theme_fg_color, 0.2);
}
gridview.kvn-item-grid {
  background-color: @kvn_workspace_background;
  padding: 8px;
}
gridview.kvn-item-grid > child {
  padding: 8px;
  background: none;
  border-radius: 0;
  outline: none;
}
gridview.kvn-item-grid > child box {
  margin: 0;
  border-spacing: 0;
}
.kvn-item-card {
  padding: 10px;
  border-radius: 8px;
  background-color: @kvn_surface_background;
  box-shadow: inset 0 0 0 1px @kvn_border;
}
.kvn-item-card.kvn-item-card-selected {
  background-color: @kvn_selection_background;
  box-shadow: inset 0 0 0 2px @theme_selected_bg_color;
}
.kvn-card-thumbnail {
  background-color: @kvn_thumbnail_background;
  border-radius: 6px;
}
.kvn-card-favicon {
  border-radius: 3px;
}
.kvn-badge {
  font-size: 8pt;
  padding: 2px 6px;
  border-radius: 999px;
}
.kvn-badge-orange {
  background-color: alpha(@warning_color, 0.15);
  color: @kvn_warning_text;
}
.kvn-badge-red {
  background-color: alpha(@error_color, 0.15);
  color: mix(@error_color, @theme_fg_color, 0.2);
}
.kvn-tag-chip {
  font-size: 8pt;
  padding: 1px 5px;
  border-radius: 999px;
  background-color: alpha(@theme_selected_bg_color, 0.12);
  color: mix(@theme_selected_bg_color, @theme_fg_color, 0.4);
}
button.kvn-card-action {
  padding: 2px 4px;
  min-height: 0;
  min-width: 0;
}
.kvn-card-check {
  min-width: 20px;
  min-height: 20px;
  padding: 2px;
  border-radius: 999px;
  background-color: @theme_bg_color;
  box-shadow: 0 1px 2px alpha(black, 0.25), inset 0 0 0 2px alpha(@theme_fg_color, 0.6);
}
.kvn-card-check.kvn-card-checked {
  background-color: @theme_selected_bg_color;
  color: @theme_selected_fg_color;
  box-shadow: 0 1px 2px alpha(black, 0.25);
}
.kvn-saved-badge {
  font-size: 8pt;
  font-weight: 600;
  padding: 4px 7px;
  border-radius: 999px;
  background-color: alpha(@success_color, 0.18);
  color: @kvn_success_text;
}
button.kvn-small-button {
  padding: 2px 7px;
  min-height: 22px;
}
.kvn-grid-bar {
  padding: 7px 12px;
}
.kvn-waiting-bar {
  padding: 7px 12px;
  background-color: alpha(@warning_color, 0.08);
}
.kvn-overflow-note {
  padding: 8px 12px;
  border-radius: 8px;
  background-color: alpha(@warning_color, 0.12);
}
.kvn-settings-card {
  padding: 14px;
  border-radius: 10px;
  background-color: alpha(@theme_selected_bg_color, 0.08);
  box-shadow: inset 0 0 0 1px alpha(@theme_selected_bg_color, 0.35);
}
)css";

}  // namespace

// Colours starting with @kvn_ are used but not defined in this sheet, so they must come from the
// application's palette. Widgets may be given the class names before or after this call, since the
// names are plain strings; until it succeeds the classes have no rules from here.
void install() {
  // One flag for the whole process, shared by every caller, so several parts of the window can
  // each call install without adding the sheet twice. It has no lock, so the calls belong on one
  // thread.
  static bool installed = false;
  // The flag takes the result of the attempt: after true, later calls return at once, while after
  // false the next call tries again. Setting it to true beforehand would leave the window unstyled
  // for good after one early call that failed.
  if (!installed) installed = AppStyleSheet::install(styleSheet);
}

}  // namespace kvn::MainWindowStyle
