/*
 * Holds the CSS rules of the item detail pane in one string and hands them to AppStyleSheet.
 * Widgets reach a rule only through its class name, so styleHeading merely tags a label, and the
 * font follows from the sheet that install passes on.
 */
#include "KavennaApp/ItemDetail/ItemDetailStyle.hpp"

#include "KavennaApp/Widgets/AppStyleSheet.hpp"

namespace kvn::ItemDetailStyle {

namespace {

constexpr const char* styleSheet = R"css(
.kvn-detail-title {
  font-size: 15pt;
  font-weight: bold;
}
.kvn-detail-headline {
  font-weight: bold;
}
.kvn-detail-subheadline {
  font-size: 10pt;
  font-weight: 600;
}
.kvn-detail-callout {
  font-size: 10pt;
}
.kvn-detail-caption {
  font-size: 9pt;
}
.kvn-detail-caption2 {
  font-size: 8pt;
}
.kvn-detail-semibold {
  font-weight: 600;
}
.kvn-detail-tabular {
  font-feature-settings: "tnum";
}
.kvn-detail-accent {
  color: mix(@theme_selected_bg_color, @theme_fg_color, 0.4);
}
.kvn-detail-preview {
  border-radius: 4px;
  border: 1px solid alpha(@theme_fg_color, 0.25);
}
.kvn-detail-preview-placeholder {
  background-color: alpha(@theme_fg_color, 0.10);
  border-radius: 4px;
}
.kvn-detail-missing-width {
  border-radius: 4px;
  background-color: alpha(orange, 0.08);
  border: 1px solid alpha(orange, 0.5);
  color: @kvn_warning_text;
}
.kvn-detail-all-widths {
  border-radius: 4px;
  background-color: alpha(@theme_fg_color, 0.08);
  border: 1px solid alpha(@theme_selected_bg_color, 0.45);
}
.kvn-detail-miniature {
  border-radius: 3px;
  border: 1px solid alpha(@theme_fg_color, 0.35);
  background-color: alpha(@theme_fg_color, 0.16);
  box-shadow: 0 1px 2px alpha(black, 0.18);
}
.kvn-detail-grid-badge {
  border-radius: 999px;
  background-color: @theme_selected_bg_color;
  color: white;
  padding: 5px;
}
.kvn-detail-success-banner {
  border-radius: 8px;
  background-color: alpha(#34c759, 0.12);
  padding: 8px 10px;
}
.kvn-detail-color-dot {
  border-radius: 999px;
  min-width: 10px;
  min-height: 10px;
}
.kvn-detail-og-image {
  border-radius: 6px;
}
button.kvn-detail-plain {
  padding: 0;
  border: none;
  background: none;
  box-shadow: none;
}
.kvn-detail-orange {
  color: @kvn_warning_text;
}
.kvn-detail-red {
  color: mix(@error_color, @theme_fg_color, 0.2);
}
list.kvn-generation-list {
  background: none;
}
list.kvn-generation-list > row.kvn-generation-row {
  padding: 4px 6px;
  border-radius: 6px;
}
list.kvn-generation-list > row.kvn-generation-row.kvn-selection-background {
  background-color: @kvn_selection_background;
}
gridview.kvn-tag-suggestions {
  background: none;
}
gridview.kvn-tag-suggestions > child {
  padding: 3px;
}
gridview.kvn-tag-suggestions > child > button {
  padding: 4px 8px;
  min-height: 0;
}
.kvn-note-frame {
  border: 1px solid alpha(@theme_fg_color, 0.25);
  border-radius: 6px;
  padding: 4px;
}
.kvn-note-frame textview, .kvn-note-frame textview text {
  background: none;
}
)css";

}  // namespace

void styleHeading(Gtk::Label& label) {
  label.add_css_class(headlineClass);
  // A label centres its text by default (0.5), which would show wherever the label is given more
  // width than its text needs.
  label.set_xalign(0);
}

void install() {
  static bool installed = false;
  if (installed) return;
  // The flag takes the call's result, so after a false the next install() tries again; only a
  // success makes later calls return early. It is a plain static without a lock, hence the
  // main-thread rule.
  installed = AppStyleSheet::install(styleSheet);
}

}  // namespace kvn::ItemDetailStyle
