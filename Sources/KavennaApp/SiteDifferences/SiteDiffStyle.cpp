/*
 * Holds the style sheet for the site difference window's class names and hands it to the
 * application's style sheet helper.
 */
#include "KavennaApp/SiteDifferences/SiteDiffStyle.hpp"

#include "KavennaApp/Widgets/AppStyleSheet.hpp"

namespace kvn::SiteDiffStyle {

namespace {

constexpr const char* styleSheet = R"css(
.kvn-site-diff-headline {
  font-weight: bold;
}
.kvn-site-diff-caption {
  font-size: 9pt;
}
.kvn-site-diff-badge {
  font-size: 10pt;
  font-feature-settings: "tnum";
}
.kvn-site-diff-orange {
  color: @kvn_warning_text;
}
.kvn-site-diff-red {
  color: mix(@error_color, @theme_fg_color, 0.2);
}
listview.kvn-site-diff-list > row {
  padding: 2px 8px;
}
)css";

}  // namespace

void install() {
  static bool installed = false;
  if (installed) return;
  // The flag takes the helper's result, so after a false the next call tries again.
  installed = AppStyleSheet::install(styleSheet);
}

}  // namespace kvn::SiteDiffStyle
