/*
 * Holds the CSS behind the class names of the header and hands it to AppStyleSheet. Widgets take a
 * look by adding one of those classes, so a sheet has to call install() for its classes to show.
 */
#include "KavennaApp/Schedules/SchedulesStyle.hpp"

#include "KavennaApp/Widgets/AppStyleSheet.hpp"

namespace kvn::SchedulesStyle {

namespace {

// The selectors repeat the class constants of the header by hand, so a name changed in one place
// must be changed in the other; a mismatch just leaves the widget unstyled.
constexpr const char* styleSheet = R"css(
.kvn-schedules-headline {
  font-weight: bold;
}
.kvn-schedules-callout {
  font-size: 10pt;
}
.kvn-schedules-caption {
  font-size: 9pt;
}
.kvn-schedules-semibold {
  font-weight: 600;
}
.kvn-schedules-orange {
  color: @kvn_warning_text;
}
.kvn-schedules-blue {
  color: mix(@theme_selected_bg_color, @theme_fg_color, 0.25);
}
.kvn-schedules-result {
  background-color: alpha(#34C759, 0.1);
  border-radius: 6px;
  padding: 8px 10px;
  color: @kvn_success_text;
}
.kvn-schedules-editor-frame {
  border: 1px solid alpha(gray, 0.3);
  border-radius: 6px;
}
.kvn-schedules-editor-frame textview,
.kvn-schedules-editor-frame textview text {
  font-size: 10pt;
}
.kvn-schedules-drag-handle {
  background-color: alpha(@theme_base_color, 0.65);
  min-height: 14px;
}
.kvn-schedules-drag-grip {
  background-color: alpha(@kvn_secondary_text, 0.45);
  border-radius: 2px;
  min-width: 44px;
  min-height: 4px;
}
.kvn-schedules-candidates {
  border: 1px solid alpha(gray, 0.3);
  border-radius: 6px;
}
)css";

}  // namespace

void install() {
  static bool installed = false;
  // The flag takes the result of the installation, so a false one lets the next call try again.
  if (!installed) installed = AppStyleSheet::install(styleSheet);
}

}  // namespace kvn::SchedulesStyle
