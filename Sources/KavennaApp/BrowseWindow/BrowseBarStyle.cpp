/*
 * Holds the CSS rules for the bars and hands them to the application's style sheet installer once.
 * The selectors repeat the class names declared as constants in the header, so a name has to be
 * changed in both places.
 */
#include "KavennaApp/BrowseWindow/BrowseBarStyle.hpp"

#include "KavennaApp/Widgets/AppStyleSheet.hpp"

namespace kvn::BrowseBarStyle {

namespace {

constexpr const char* styleSheet = R"css(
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
.kvn-browse-status-symbol {
  color: @kvn_success_text;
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

void install() {
  // The flag keeps the installer's result: after false the next call tries again, after true later
  // calls return at once.
  static bool installed = false;
  if (!installed) installed = AppStyleSheet::install(styleSheet);
}

}  // namespace kvn::BrowseBarStyle
