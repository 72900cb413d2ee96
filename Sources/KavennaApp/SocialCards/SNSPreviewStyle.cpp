#include "KavennaApp/SocialCards/SNSPreviewStyle.hpp"

#include "KavennaApp/Widgets/AppStyleSheet.hpp"

namespace kvn::SNSPreviewStyle {

namespace {

// The services' own colours (Discord's dark embed) are fixed in both appearances, as the
// services draw them. Slack's link blue is mixed a third of the way towards the text colour: a
// little deeper in the light appearance, and light enough in the dark one to read on a dark
// window, where the service's own blue nearly disappears.
constexpr const char* styleSheet = R"css(
.kvn-sns-headline {
  font-weight: bold;
}
.kvn-sns-callout {
  font-size: 10pt;
}
.kvn-sns-caption {
  font-size: 9pt;
}
.kvn-sns-caption2 {
  font-size: 8pt;
}
.kvn-sns-semibold {
  font-weight: 600;
}
.kvn-sns-bold {
  font-weight: bold;
}
.kvn-sns-blue {
  color: mix(@theme_selected_bg_color, @theme_fg_color, 0.3);
}
.kvn-sns-orange {
  color: @kvn_warning_text;
}
.kvn-sns-red {
  color: mix(@error_color, @theme_fg_color, 0.2);
}
.kvn-sns-notice {
  background-color: alpha(@theme_selected_bg_color, 0.08);
  border-radius: 8px;
  padding: 10px;
}
.kvn-sns-badge {
  font-size: 8pt;
  padding: 2px 6px;
  border-radius: 999px;
  background-color: alpha(@theme_selected_bg_color, 0.15);
}
.kvn-sns-placeholder {
  background-color: alpha(@theme_fg_color, 0.07);
  color: @kvn_secondary_text;
}
.kvn-sns-overlay-title {
  color: white;
  background-color: alpha(black, 0.75);
  border-radius: 5px;
  padding: 3px 8px;
}
.kvn-sns-frame-14 {
  border: 1px solid @borders;
  border-radius: 14px;
}
.kvn-sns-frame-16 {
  border: 1px solid @borders;
  border-radius: 16px;
}
.kvn-sns-frame-3 {
  border: 1px solid @borders;
  border-radius: 3px;
}
.kvn-sns-clip-8 {
  border-radius: 8px;
}
.kvn-sns-divider {
  background-color: @borders;
  min-width: 1px;
}
.kvn-sns-facebook-text {
  background-color: alpha(@theme_bg_color, 0.6);
  padding: 10px;
}
.kvn-sns-line-card {
  background-color: @theme_base_color;
}
.kvn-sns-slack-bar {
  background-color: alpha(@theme_fg_color, 0.2);
  border-radius: 4px;
  min-width: 4px;
}
.kvn-sns-slack-title {
  color: mix(rgb(18, 99, 163), @theme_fg_color, 0.35);
}
.kvn-sns-discord-card {
  background-color: rgb(48, 51, 56);
  border-radius: 8px;
}
.kvn-sns-discord-card .kvn-sns-placeholder {
  background-color: alpha(white, 0.07);
}
.kvn-sns-discord-card .kvn-sns-placeholder label,
.kvn-sns-discord-card .kvn-sns-placeholder image {
  color: rgb(179, 179, 179);
}
.kvn-sns-discord-bar {
  background-color: rgb(89, 102, 242);
  min-width: 4px;
}
.kvn-sns-discord-domain {
  color: rgb(179, 179, 179);
}
.kvn-sns-discord-title {
  color: rgb(0, 168, 252);
}
.kvn-sns-discord-description {
  color: rgb(217, 217, 217);
}
)css";

}  // namespace

void install() {
  static bool installed = false;
  if (installed) return;
  installed = AppStyleSheet::install(styleSheet);
}

}  // namespace kvn::SNSPreviewStyle
