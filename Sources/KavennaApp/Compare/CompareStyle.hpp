#pragma once

namespace kvn {

// The look of the compare window. Colours come from the toolkit theme's named colours, so one
// style sheet serves the light and the dark appearance.
namespace CompareStyle {

inline constexpr const char* captionClass = "kvn-compare-caption";
// The orange warning symbol of an image that could not be loaded, and its faint panel.
inline constexpr const char* warningClass = "kvn-compare-warning";
inline constexpr const char* placeholderClass = "kvn-compare-placeholder";
// The swipe divider and its handle, in the accent colour.
inline constexpr const char* dividerClass = "kvn-compare-divider";
inline constexpr const char* handleClass = "kvn-compare-handle";

// Adds the style sheet to the display once; the first compare view does it otherwise. Adding a
// style sheet restyles every widget of every window shown, so the application adds it at
// start-up, before its main window fills.
void install();

}  // namespace CompareStyle

}  // namespace kvn
