#pragma once

namespace kvn {

// The look of the social-card preview window. The cards imitate the services' own link
// previews; the frame around them takes its colours from the application's palette (AppTheme)
// and the toolkit theme, so one style sheet serves the light and the dark appearance.
namespace SNSPreviewStyle {

// Fonts.
inline constexpr const char* headlineClass = "kvn-sns-headline";
inline constexpr const char* calloutClass = "kvn-sns-callout";
inline constexpr const char* captionClass = "kvn-sns-caption";
inline constexpr const char* caption2Class = "kvn-sns-caption2";
inline constexpr const char* semiboldClass = "kvn-sns-semibold";
inline constexpr const char* boldClass = "kvn-sns-bold";
// Symbol colours of the notice and the lint's severities.
inline constexpr const char* blueClass = "kvn-sns-blue";
inline constexpr const char* orangeClass = "kvn-sns-orange";
inline constexpr const char* redClass = "kvn-sns-red";
// The notice of an item without metadata.
inline constexpr const char* noticeClass = "kvn-sns-notice";
// The badge beside the X layout that applies.
inline constexpr const char* badgeClass = "kvn-sns-badge";
// An image box without an image, and one whose image is still being decoded.
inline constexpr const char* placeholderClass = "kvn-sns-placeholder";
// The title over X's large image.
inline constexpr const char* overlayTitleClass = "kvn-sns-overlay-title";
// Rounded clips with a border of the separator colour, by corner radius.
inline constexpr const char* frame14Class = "kvn-sns-frame-14";
inline constexpr const char* frame16Class = "kvn-sns-frame-16";
inline constexpr const char* frame3Class = "kvn-sns-frame-3";
// Rounded clips without a border.
inline constexpr const char* clip8Class = "kvn-sns-clip-8";
// The vertical rule between X's small image and its text.
inline constexpr const char* dividerClass = "kvn-sns-divider";
// Facebook's text block, LINE's card.
inline constexpr const char* facebookTextClass = "kvn-sns-facebook-text";
inline constexpr const char* lineCardClass = "kvn-sns-line-card";
// Slack: the bar on the left and the title colour.
inline constexpr const char* slackBarClass = "kvn-sns-slack-bar";
inline constexpr const char* slackTitleClass = "kvn-sns-slack-title";
// Discord: the card, its bar and its three text colours.
inline constexpr const char* discordCardClass = "kvn-sns-discord-card";
inline constexpr const char* discordBarClass = "kvn-sns-discord-bar";
inline constexpr const char* discordDomainClass = "kvn-sns-discord-domain";
inline constexpr const char* discordTitleClass = "kvn-sns-discord-title";
inline constexpr const char* discordDescriptionClass = "kvn-sns-discord-description";

// Installs the style sheet on the default display once; later calls do nothing. Main thread.
void install();

}  // namespace SNSPreviewStyle

}  // namespace kvn
