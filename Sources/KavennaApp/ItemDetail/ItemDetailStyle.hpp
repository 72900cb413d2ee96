#pragma once

#include <gtkmm/label.h>

namespace kvn {

// The look of the item detail pane's sections. Colours come from the application's palette
// (AppTheme) and the toolkit theme's named colours, so one style sheet serves the light and the
// dark appearance.
namespace ItemDetailStyle {

// Fonts: the second-level title of the item's name, the headline of a section's heading, the
// subheadline, callout, caption and small caption of rows and chips.
inline constexpr const char* titleClass = "kvn-detail-title";
inline constexpr const char* headlineClass = "kvn-detail-headline";
inline constexpr const char* subheadlineClass = "kvn-detail-subheadline";
inline constexpr const char* calloutClass = "kvn-detail-callout";
inline constexpr const char* captionClass = "kvn-detail-caption";
inline constexpr const char* caption2Class = "kvn-detail-caption2";
inline constexpr const char* semiboldClass = "kvn-detail-semibold";
// Digits of equal width.
inline constexpr const char* tabularClass = "kvn-detail-tabular";
// Text in the accent colour.
inline constexpr const char* accentTextClass = "kvn-detail-accent";
// A width preview: a frame with rounded corners and a faint outline; its placeholder fill; the
// cell of a width whose capture failed (orange) and the all-widths cell (accent outline).
inline constexpr const char* previewClass = "kvn-detail-preview";
inline constexpr const char* previewPlaceholderClass = "kvn-detail-preview-placeholder";
inline constexpr const char* missingWidthClass = "kvn-detail-missing-width";
inline constexpr const char* allWidthsClass = "kvn-detail-all-widths";
inline constexpr const char* miniatureClass = "kvn-detail-miniature";
inline constexpr const char* badgeClass = "kvn-detail-grid-badge";
// The green banner after a capture.
inline constexpr const char* successBannerClass = "kvn-detail-success-banner";
// A button drawn as its content alone (a preview, a row that toggles).
inline constexpr const char* plainButtonClass = "kvn-detail-plain";
// The colour dot of an item's domain.
inline constexpr const char* colorDotClass = "kvn-detail-color-dot";
// The Open Graph image thumbnail, with rounded corners.
inline constexpr const char* ogImageClass = "kvn-detail-og-image";
// Text in the warning and the error colour, readable in both appearances.
inline constexpr const char* orangeClass = "kvn-detail-orange";
inline constexpr const char* redClass = "kvn-detail-red";
// One row of the generation list: rounded, padded; highlighted with the palette's selection
// background when it is the displayed generation.
inline constexpr const char* generationRowClass = "kvn-generation-row";
// The list that holds the generation rows: no background or frame of its own.
inline constexpr const char* generationListClass = "kvn-generation-list";
// The grid of suggested tags: no background of its own, 6 points between its buttons, which
// keep little padding so that a narrow column leaves room for the name.
inline constexpr const char* tagSuggestionsClass = "kvn-tag-suggestions";
// The outline around the note editor.
inline constexpr const char* noteFrameClass = "kvn-note-frame";

// Makes `label` a section's heading: the headline font, at the leading edge.
void styleHeading(Gtk::Label& label);

// Installs the style sheet on the default display once; later calls do nothing. Main thread.
void install();

}  // namespace ItemDetailStyle

}  // namespace kvn
