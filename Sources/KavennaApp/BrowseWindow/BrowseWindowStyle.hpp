#pragma once

#include <string>

#include "KavennaApp/Browse/BrowseMessageKind.hpp"
#include "KavennaApp/Browse/BrowsePaneStatus.hpp"

namespace kvn {

// The look of the browse-and-capture window: the bars above the panes, the strip's background,
// the pane headers with their status dots, the framed web views, the dimming of panes that are
// not being adjusted and the capture cover. Colours come from the application's palette
// (AppTheme) and the toolkit theme's named colours, so one style sheet serves the light and the
// dark appearance.
namespace BrowseWindowStyle {

// The scrolling area behind the panes: grey at 12 % opacity.
inline constexpr const char* stripClass = "kvn-browse-strip";
// The small font of a pane header.
inline constexpr const char* captionClass = "kvn-browse-caption";
// The callout font of the capture cover's progress text.
inline constexpr const char* calloutClass = "kvn-browse-callout";
// The 7-by-7 round status dot of a pane header; its colour comes from a class of dotClass.
inline constexpr const char* dotBaseClass = "kvn-browse-dot";
// The frame of a web view: the text background under the page and 6-pixel rounded corners.
inline constexpr const char* paneFrameClass = "kvn-browse-pane-frame";
// The outline drawn along the frame: 1 pixel of grey at 30 %, or 2 pixels of the accent
// colour with `adjustedOutlineClass`.
inline constexpr const char* paneOutlineClass = "kvn-browse-pane-outline";
inline constexpr const char* adjustedOutlineClass = "kvn-browse-pane-adjusted";
// The "being adjusted" mark of a header: the accent colour, shaded toward the text colour so it
// reads on light and dark backgrounds.
inline constexpr const char* adjustmentMarkClass = "kvn-browse-adjustment-mark";
// What a pane whose load failed shows in place of its page: a panel over the web view in the
// text background, its bold title and its address in a monospace font.
inline constexpr const char* failurePanelClass = "kvn-browse-failure";
inline constexpr const char* failureTitleClass = "kvn-browse-failure-title";
inline constexpr const char* failureAddressClass = "kvn-browse-failure-address";
// The cover over a pane while another width is adjusted: black at 48 %, rounded.
inline constexpr const char* dimmingClass = "kvn-browse-dimming";
// The capture cover over the whole strip: the window background, translucent.
inline constexpr const char* busyCoverClass = "kvn-browse-busy-cover";
// The panel in the middle of the capture cover that holds its spinner, text and button.
inline constexpr const char* busyPanelClass = "kvn-browse-busy-panel";

// The workflow bar: the control background at 45 %.
inline constexpr const char* workflowBarClass = "kvn-browse-workflow";
// The guidance bar: a yellow wash, and its yellow warning symbol.
inline constexpr const char* guidanceBarClass = "kvn-browse-guidance";
inline constexpr const char* guidanceSymbolClass = "kvn-browse-guidance-symbol";
// The caption text of the guidance bar, semibold.
inline constexpr const char* guidanceTextClass = "kvn-browse-guidance-text";
// The queued status: its symbol, coloured by a class of statusKindClass, and its callout text.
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

// The class giving a status dot its colour: grey when not loaded, orange while preparing,
// green when ready, the accent colour while capturing, the error colour when the load failed.
std::string dotClass(BrowsePaneStatus status);

// The class giving the queued status's symbol the colour of its kind: the success colour, the
// warning colour or the theme's error colour; work under way shows no symbol.
std::string statusKindClass(BrowseMessageKind kind);

// Installs the style sheet on the default display once; does nothing without a display.
void install();

}  // namespace BrowseWindowStyle

}  // namespace kvn
