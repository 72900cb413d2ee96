#pragma once

namespace kvn {

// The look of the browse-and-capture window's rows and bars above the pane strip. Colours come
// from the application's palette and the toolkit theme's named colours, so one style sheet
// serves the light and the dark appearance.
namespace BrowseBarStyle {

// The workflow bar: the control background at 45 %.
inline constexpr const char* workflowBarClass = "kvn-browse-workflow";
// The guidance bar: a yellow wash, and its yellow warning symbol.
inline constexpr const char* guidanceBarClass = "kvn-browse-guidance";
inline constexpr const char* guidanceSymbolClass = "kvn-browse-guidance-symbol";
// The caption text of the guidance bar, semibold.
inline constexpr const char* guidanceTextClass = "kvn-browse-guidance-text";
// The queued status: its symbol in the success colour and its callout text.
inline constexpr const char* statusSymbolClass = "kvn-browse-status-symbol";
inline constexpr const char* statusTextClass = "kvn-browse-status-text";
// The orange "stop as infinite scroll" button.
inline constexpr const char* infiniteScrollButtonClass = "kvn-browse-infinite";

// The page adjustment bar: an accent wash; its status label (callout, semibold), its secondary
// callout texts and its caption.
inline constexpr const char* adjustmentBarClass = "kvn-browse-adjustment";
inline constexpr const char* adjustmentStatusClass = "kvn-browse-adjustment-status";
inline constexpr const char* adjustmentSecondaryClass = "kvn-browse-adjustment-secondary";
inline constexpr const char* adjustmentCaptionClass = "kvn-browse-adjustment-caption";

// Installs the style sheet on the default display once; later calls do nothing. Needs an open
// display.
void install();

}  // namespace BrowseBarStyle

}  // namespace kvn
