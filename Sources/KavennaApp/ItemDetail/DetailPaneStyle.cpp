/*
 * Holds the pane's style rules as one CSS text and installs it on demand. The selectors have to
 * match the class names declared in the header.
 */
#include "KavennaApp/ItemDetail/DetailPaneStyle.hpp"

#include "KavennaApp/Widgets/AppStyleSheet.hpp"

namespace kvn::DetailPaneStyle {

namespace {

// The colours prefixed with kvn_ are not defined here and must come from another installed sheet.
// In mix() the factor is the share of the second colour: 0.4 gives 60% accent and 40% text colour.
constexpr const char* styleSheet = R"css(
.kvn-detail-headline {
  font-weight: bold;
}
.kvn-detail-caption {
  font-size: 9pt;
}
.kvn-detail-caption2 {
  font-size: 8pt;
}
.kvn-detail-tabular {
  font-feature-settings: "tnum";
}
/* Text colours mixed towards the text colour keep their hue and stay readable on the dark
   appearance's surfaces as well as the light one's. */
.kvn-detail-accent {
  color: mix(@theme_selected_bg_color, @theme_fg_color, 0.4);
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

void install() {
  static bool installed = false;
  if (installed) return;
  // The flag takes the result, so a call that yields false is tried again next time.
  installed = AppStyleSheet::install(styleSheet);
}

}  // namespace kvn::DetailPaneStyle
