#pragma once

namespace kvn {

// The look of the registration sheet and the reminder editors. Colours come from the
// application's palette (AppTheme), so one style sheet serves the light and the dark appearance.
namespace SchedulesStyle {

// Fonts: a sheet's headline, the callout of rows and lists, the caption of help texts.
inline constexpr const char* headlineClass = "kvn-schedules-headline";
inline constexpr const char* calloutClass = "kvn-schedules-callout";
inline constexpr const char* captionClass = "kvn-schedules-caption";
inline constexpr const char* semiboldClass = "kvn-schedules-semibold";
// Text in the warning colour (notices, a due reminder, missed runs) and in blue (a reminder
// is set).
inline constexpr const char* orangeClass = "kvn-schedules-orange";
inline constexpr const char* blueClass = "kvn-schedules-blue";
// The green box of a registration's outcome.
inline constexpr const char* resultBannerClass = "kvn-schedules-result";
// The paste editor: its rounded outline, and the strip below it that is dragged to resize it
// with the small bar in its middle.
inline constexpr const char* editorFrameClass = "kvn-schedules-editor-frame";
inline constexpr const char* dragHandleClass = "kvn-schedules-drag-handle";
inline constexpr const char* dragGripClass = "kvn-schedules-drag-grip";
// The candidate list: a faint outline around it.
inline constexpr const char* candidateListClass = "kvn-schedules-candidates";

// Installs the style sheet on the default display once; later calls do nothing. Main thread.
void install();

}  // namespace SchedulesStyle

}  // namespace kvn
