#pragma once

namespace kvn {

// The look of the recording window. Colours come from the toolkit theme's named colours, so one
// style sheet serves the light and the dark appearance.
namespace RecordingStyle {

// The panel over the page while a recording runs: the window's own background, nearly opaque,
// with rounded corners, so its texts in the palette's text colours read in either appearance.
inline constexpr const char* progressPanelClass = "kvn-recording-progress";

// Adds the style sheet to the display once.
void install();

}  // namespace RecordingStyle

}  // namespace kvn
