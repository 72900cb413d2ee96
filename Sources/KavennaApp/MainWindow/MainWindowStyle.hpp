#pragma once

namespace kvn {

// The look of the library window's own parts: the capture bar, the hint, the banners, the
// sidebar rows and the detail placeholders. Colours come from the application's palette
// (AppTheme) and the toolkit theme's named colours, so one style sheet serves the light and the
// dark appearance.
namespace MainWindowStyle {

// The row of the capture bar and of the search bar: the toolbar background.
inline constexpr const char* toolbarClass = "kvn-main-toolbar";
// The first-use hint: a faint wash of the accent colour.
inline constexpr const char* hintClass = "kvn-onboarding-hint";
// A message banner: orange for notices and load problems, red for errors. The symbol of the row
// takes the banner's colour through `bannerSymbolClass`.
inline constexpr const char* warningBannerClass = "kvn-banner-warning";
inline constexpr const char* errorBannerClass = "kvn-banner-error";
inline constexpr const char* bannerSymbolClass = "kvn-banner-symbol";
// A row of the sidebar, its count, and the selected state of a row.
inline constexpr const char* sidebarRowClass = "kvn-sidebar-row";
inline constexpr const char* sidebarCountClass = "kvn-sidebar-count";
// A section title of the sidebar and its foldable form.
inline constexpr const char* sidebarHeaderClass = "kvn-sidebar-header";
// A symbol drawn in the accent colour (the selected tag's symbol, the hint's bulb).
inline constexpr const char* accentSymbolClass = "kvn-accent-symbol";
// The callout font of the hint and the banners, and the small fonts of the sidebar.
inline constexpr const char* calloutClass = "kvn-callout";
inline constexpr const char* captionClass = "kvn-caption";
inline constexpr const char* caption2Class = "kvn-caption2";
// The headline font of the placeholders.
inline constexpr const char* headlineClass = "kvn-headline";

// Installs the application's palette and this style sheet on the default display once; later
// calls do nothing. Needs an open display.
void install();

}  // namespace MainWindowStyle

}  // namespace kvn
