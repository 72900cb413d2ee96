#pragma once

namespace kvn {

// The layout of the settings window's forms: grouped sections on the window's chrome
// background, rows with a hairline between them. Colours and the help and warning texts come
// from the application's palette (AppTheme), which install() publishes first.
namespace SettingsStyle {

// A tab's scrolled page.
inline constexpr const char* pageClass = "kvn-settings-page";
// A section's header above its group.
inline constexpr const char* headerClass = "kvn-settings-header";
// The rounded group that holds a section's rows.
inline constexpr const char* groupClass = "kvn-settings-group";
// One row of a group.
inline constexpr const char* rowClass = "kvn-settings-row";

// Installs the application's palette and this style sheet on the default display once; later
// calls do nothing. Needs an open display.
void install();

}  // namespace SettingsStyle

}  // namespace kvn
