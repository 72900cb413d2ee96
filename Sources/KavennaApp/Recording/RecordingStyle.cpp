#include "KavennaApp/Recording/RecordingStyle.hpp"

#include "KavennaApp/Widgets/AppStyleSheet.hpp"

namespace kvn::RecordingStyle {

namespace {

constexpr const char* styleSheet = R"css(
.kvn-recording-progress {
  background-color: alpha(@theme_bg_color, 0.94);
  border: 1px solid alpha(@theme_fg_color, 0.15);
  border-radius: 12px;
  box-shadow: 0 2px 10px alpha(black, 0.25);
}
)css";

}  // namespace

void install() {
  // The recording window's view is built only once a display is open, so the first call
  // installs the sheet.
  [[maybe_unused]] static const bool installed = AppStyleSheet::install(styleSheet);
}

}  // namespace kvn::RecordingStyle
