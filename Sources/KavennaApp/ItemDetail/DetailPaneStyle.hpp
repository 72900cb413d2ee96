#pragma once

namespace kvn {

// The style classes of the item detail pane's generation list, note and delete section, on top
// of the application's palette (AppTheme). Main thread only.
namespace DetailPaneStyle {

// Installs the style sheet on the default display once; later calls do nothing.
void install();

// Text sizes and weights of the pane.
inline constexpr const char* headlineClass = "kvn-detail-headline";
inline constexpr const char* captionClass = "kvn-detail-caption";
inline constexpr const char* caption2Class = "kvn-detail-caption2";
// Digits of equal width, so generation numbers line up.
inline constexpr const char* monospacedDigitsClass = "kvn-detail-tabular";
// The accent colour for names, locks and the change mark; orange and red for the status badge.
inline constexpr const char* accentClass = "kvn-detail-accent";
inline constexpr const char* orangeClass = "kvn-detail-orange";
inline constexpr const char* redClass = "kvn-detail-red";
// One row of the generation list: rounded, padded; highlighted with the palette's selection
// background when it is the displayed generation.
inline constexpr const char* generationRowClass = "kvn-generation-row";
// The list that holds the generation rows: no background or frame of its own.
inline constexpr const char* generationListClass = "kvn-generation-list";
// The outline around the note editor.
inline constexpr const char* noteFrameClass = "kvn-note-frame";

}  // namespace DetailPaneStyle

}  // namespace kvn
