/*
 * Paints tinted rectangles with dashed borders through GTK's measure and snapshot calls. Regions,
 * image size and scale are fixed at construction; measuring uses the size alone, while each
 * snapshot scales and clips the regions again and draws only what meets the visible area of that
 * moment.
 */
#include "KavennaApp/Viewer/PopOutAdjustmentOverlay.hpp"

#include <cmath>

#include <gtkmm/snapshot.h>

#include "KavennaApp/Viewer/PopOutAdjustmentGeometry.hpp"
#include "KavennaApp/Widgets/StripImageView.hpp"

namespace kvn {

namespace {

constexpr double lineWidth = 2.0;
constexpr double dashes[] = {6.0, 4.0};

// The accent colour as the window's style sheet gives it to the overlay (its text colour).
GdkRGBA accentColour(Gtk::Widget& widget) {
  GdkRGBA colour;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_style_context_get_color(gtk_widget_get_style_context(widget.gobj()), &colour);
  G_GNUC_END_IGNORE_DEPRECATIONS
  return colour;
}

graphene_rect_t rectOf(const CaptureAdjustmentRegion& region) {
  return GRAPHENE_RECT_INIT(static_cast<float>(region.x), static_cast<float>(region.y),
                            static_cast<float>(region.width), static_cast<float>(region.height));
}

}  // namespace

PopOutAdjustmentOverlay::PopOutAdjustmentOverlay(std::vector<CaptureAdjustmentRegion> regions,
                                                 CaptureDimensions::Size imageSize,
                                                 double regionScale)
    : regions_(std::move(regions)), imageSize_(imageSize), regionScale_(regionScale) {
  set_can_target(false);
  add_css_class("kvn-popout-outline");
  set_overflow(Gtk::Overflow::HIDDEN);
  // Start alignment keeps the widget at its measured size in the top-left corner when the parent
  // has more room, so its origin stays where region coordinates begin.
  set_halign(Gtk::Align::START);
  set_valign(Gtk::Align::START);
  gtk_accessible_update_state(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
}

void PopOutAdjustmentOverlay::measure_vfunc(Gtk::Orientation orientation, int, int& minimum,
                                            int& natural, int& minimumBaseline,
                                            int& naturalBaseline) const {
  // -1 tells GTK that the widget has no baseline.
  minimumBaseline = naturalBaseline = -1;
  const double size =
      orientation == Gtk::Orientation::HORIZONTAL ? imageSize_.width : imageSize_.height;
  // Rounding up keeps a fractional last point inside the widget: 100.2 asks for 101. A size that
  // is not finite or not positive asks for 0 and never reaches the integer conversion.
  minimum = natural = std::isfinite(size) && size > 0 ? static_cast<int>(std::ceil(size)) : 0;
}

void PopOutAdjustmentOverlay::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  const graphene_rect_t visible = StripImageView::visibleArea(*this);
  if (visible.size.width <= 0 || visible.size.height <= 0) return;
  GtkSnapshot* target = snapshot->gobj();
  const GdkRGBA accent = accentColour(*this);
  GdkRGBA fill = accent;
  fill.alpha *= 0.1f;
  for (const CaptureAdjustmentRegion& region : regions_) {
    const std::optional<CaptureAdjustmentRegion> clipped = PopOutAdjustmentGeometry::clippedRect(
        PopOutAdjustmentGeometry::scaled(region, regionScale_), imageSize_);
    // A region reaching past the image is framed along the image's edge, since the frame follows
    // the clipped rectangle.
    if (!clipped) continue;
    const graphene_rect_t bounds = rectOf(*clipped);
    // The part within sight, with room for the frame's line: a drawing as large as a whole
    // tall region would go beyond what a renderer can hold.
    graphene_rect_t shown;
    graphene_rect_t framed = bounds;
    // A negative inset grows the rectangle: x 10 and width 100 become x 8 and width 104.
    graphene_rect_inset(&framed, static_cast<float>(-lineWidth), static_cast<float>(-lineWidth));
    if (!graphene_rect_intersection(&framed, &visible, &shown)) continue;
    graphene_rect_t filled;
    // The tint uses the region's own bounds, not the grown ones, so it never spills outside. When
    // only the grown margin is in sight, there is nothing to fill.
    if (graphene_rect_intersection(&bounds, &visible, &filled)) {
      gtk_snapshot_append_color(target, &fill, &filled);
    }
    cairo_t* cr = gtk_snapshot_append_cairo(target, &shown);
    gdk_cairo_set_source_rgba(cr, &accent);
    cairo_set_line_width(cr, lineWidth);
    // The dashes are counted from the region's corner, not from the visible part, so the pattern
    // stays fixed to the region whichever part of it is in sight.
    cairo_set_dash(cr, dashes, 2, 0);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, 10);
    // The frame runs inside the region's edges, as a border drawn within its rectangle.
    cairo_rectangle(cr, bounds.origin.x + lineWidth / 2, bounds.origin.y + lineWidth / 2,
                    std::max(0.0, bounds.size.width - lineWidth),
                    std::max(0.0, bounds.size.height - lineWidth));
    // For a region 1 point wide the rectangle's width is held at 0 instead of becoming -1.
    cairo_stroke(cr);
    // The context belongs to the caller; releasing it completes this region's drawing.
    cairo_destroy(cr);
  }
}

}  // namespace kvn
