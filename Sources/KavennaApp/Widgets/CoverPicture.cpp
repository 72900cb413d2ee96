#include "KavennaApp/Widgets/CoverPicture.hpp"

#include <algorithm>
#include <utility>

#include <gsk/gsk.h>
#include <gtk/gtk.h>
#include <gtkmm/native.h>
#include <gtkmm/snapshot.h>

#include "KavennaApp/Widgets/TextureSurface.hpp"

namespace kvn {

namespace {

// Whether the window draws with the toolkit's software renderer at one pixel per point. That
// renderer converts the whole of every picture it draws, pixel by pixel, in every frame the
// window paints, whatever part of the window changed: a grid of card pictures would cost most
// of each frame. A picture drawn as a cairo surface is converted at most once, when the widget
// draws itself (not at all when the texture carries its pixels in cairo's layout), and the frames
// after only copy the part they paint.
bool drawsThroughCairo(Gtk::Widget& widget) {
  if (widget.get_scale_factor() != 1) return false;
  Gtk::Native* native = widget.get_native();
  GskRenderer* renderer = native ? gtk_native_get_renderer(native->gobj()) : nullptr;
  return renderer && GSK_IS_CAIRO_RENDERER(renderer);
}

}  // namespace

CoverPicture::CoverPicture(Anchor anchor) : anchor_(anchor) { set_overflow(Gtk::Overflow::HIDDEN); }

void CoverPicture::setTexture(Glib::RefPtr<Gdk::Texture> texture) {
  if (texture == texture_) return;
  texture_ = std::move(texture);
  queue_draw();
}

void CoverPicture::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural,
                                     int& minimumBaseline, int& naturalBaseline) const {
  minimum = 0;
  natural = 0;
  minimumBaseline = -1;
  naturalBaseline = -1;
}

void CoverPicture::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  const int width = get_width();
  const int height = get_height();
  if (!texture_ || width <= 0 || height <= 0) return;
  const double imageWidth = texture_->get_width();
  const double imageHeight = texture_->get_height();
  if (imageWidth <= 0 || imageHeight <= 0) return;
  // Scaled to fill: the larger of the two ratios, so the area is covered in both directions.
  const double scale = std::max(width / imageWidth, height / imageHeight);
  const double drawnWidth = imageWidth * scale;
  const double drawnHeight = imageHeight * scale;
  const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width),
                                                  static_cast<float>(height));
  const graphene_rect_t drawn =
      GRAPHENE_RECT_INIT(static_cast<float>((width - drawnWidth) / 2),
                         anchor_ == Anchor::top ? 0.0F : static_cast<float>((height - drawnHeight) / 2),
                         static_cast<float>(drawnWidth), static_cast<float>(drawnHeight));
  GtkSnapshot* raw = snapshot->gobj();
  if (drawsThroughCairo(*this)) {
    if (const CairoSurfacePtr pixels = cairoSurfaceOf(texture_->gobj())) {
      cairo_t* cr = gtk_snapshot_append_cairo(raw, &area);
      cairo_rectangle(cr, 0, 0, width, height);
      cairo_clip(cr);
      cairo_translate(cr, drawn.origin.x, drawn.origin.y);
      cairo_scale(cr, scale, scale);
      cairo_set_source_surface(cr, pixels.get(), 0, 0);
      // As the texture is drawn: its edge pixels continue beyond it instead of fading out.
      cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
      cairo_paint(cr);
      cairo_destroy(cr);
      return;
    }
  }
  gtk_snapshot_push_clip(raw, &area);
  gtk_snapshot_append_texture(raw, texture_->gobj(), &drawn);
  gtk_snapshot_pop(raw);
}

}  // namespace kvn
