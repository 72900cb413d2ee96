#pragma once

namespace kvn {

// The look of the site difference window. Colours come from the application's palette
// (AppTheme) and the toolkit theme's warning and error colours, so one style sheet serves the
// light and the dark appearance.
namespace SiteDiffStyle {

// The window's title line.
inline constexpr const char* headlineClass = "kvn-site-diff-headline";
// The small explanatory and date lines.
inline constexpr const char* captionClass = "kvn-site-diff-caption";
// The change badge: the callout font with digits of equal width.
inline constexpr const char* badgeClass = "kvn-site-diff-badge";
// The badge's colours, and the warning colour of the lines about pages not compared.
inline constexpr const char* orangeClass = "kvn-site-diff-orange";
inline constexpr const char* redClass = "kvn-site-diff-red";
// The list of rows.
inline constexpr const char* listClass = "kvn-site-diff-list";

// Installs the style sheet on the default display once; later calls do nothing. Main thread.
void install();

}  // namespace SiteDiffStyle

}  // namespace kvn
