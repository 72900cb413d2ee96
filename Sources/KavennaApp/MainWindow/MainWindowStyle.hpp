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
// The sidebar's list of rows, whose cells keep the spacing between rows.
inline constexpr const char* sidebarListClass = "kvn-sidebar-list";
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
// Text in the accent colour, shaded toward the text colour so that it reads on the light and
// the dark background alike.
inline constexpr const char* accentTextClass = "kvn-accent-text";
// Text of medium weight.
inline constexpr const char* mediumWeightClass = "kvn-medium-weight";
// Text of semibold weight: the scope's name in the navigation bar.
inline constexpr const char* semiboldClass = "kvn-semibold";
// Digits of equal width, for counts that change in place.
inline constexpr const char* tabularDigitsClass = "kvn-tabular-digits";
// A symbol in the warning colour (the waiting symbol of a card, the overflow note's symbol).
inline constexpr const char* orangeSymbolClass = "kvn-orange-symbol";
// Text and symbols in the error colour (a site card's count of failed pages).
inline constexpr const char* redTextClass = "kvn-red-text";

// The item grid: the grid itself (its cells keep the spacing between cards), a card and its
// selected look, the thumbnail area, the favicon, the status badges, the tag chips, the flat
// buttons of the actions row, the check mark of selection mode (filled when checked) and the
// "保存完了" capsule of a card just captured.
inline constexpr const char* itemGridClass = "kvn-item-grid";
inline constexpr const char* itemCardClass = "kvn-item-card";
inline constexpr const char* itemCardSelectedClass = "kvn-item-card-selected";
inline constexpr const char* cardThumbnailClass = "kvn-card-thumbnail";
inline constexpr const char* cardFaviconClass = "kvn-card-favicon";
inline constexpr const char* badgeClass = "kvn-badge";
inline constexpr const char* orangeBadgeClass = "kvn-badge-orange";
inline constexpr const char* redBadgeClass = "kvn-badge-red";
inline constexpr const char* tagChipClass = "kvn-tag-chip";
inline constexpr const char* cardActionClass = "kvn-card-action";
inline constexpr const char* cardCheckClass = "kvn-card-check";
inline constexpr const char* cardCheckedClass = "kvn-card-checked";
inline constexpr const char* savedBadgeClass = "kvn-saved-badge";
// The bars above the grid: the navigation bar, the capture-waiting bar (an orange wash) and the
// selection toolbar; the orange note when the grid shows only part of the list.
inline constexpr const char* gridBarClass = "kvn-grid-bar";
inline constexpr const char* waitingBarClass = "kvn-waiting-bar";
inline constexpr const char* overflowNoteClass = "kvn-overflow-note";
// The small buttons of the bars above the grid.
inline constexpr const char* smallButtonClass = "kvn-small-button";
// The settings card of the first-use empty state.
inline constexpr const char* settingsCardClass = "kvn-settings-card";

// Installs the application's palette and this style sheet on the default display once; later
// calls do nothing. Needs an open display.
void install();

}  // namespace MainWindowStyle

}  // namespace kvn
