/*
 * Draws a texture scaled to cover the widget's area, cutting off what overflows. Setting a texture
 * only queues a redraw; the geometry is worked out afresh from the current size in each snapshot.
 * Measuring ignores the texture, so a new picture needs no new layout.
 */
#include "KavennaApp/Widgets/CoverPicture.hpp"

#include <algorithm>
#include <utility>

#include <gtk/gtk.h>
#include <gtkmm/snapshot.h>

#include "KavennaApp/Widgets/TextureSurface.hpp"

namespace kvn {

CoverPicture::CoverPicture(Anchor anchor) : anchor_(anchor) { set_overflow(Gtk::Overflow::HIDDEN); }

void CoverPicture::setTexture(Glib::RefPtr<Gdk::Texture> texture) {
  // Compares the pointers, not the pixels: setting the texture already held costs no redraw.
  if (texture == texture_) return;
  texture_ = std::move(texture);
  queue_draw();
}

void CoverPicture::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural,
                                     int& minimumBaseline, int& naturalBaseline) const {
  minimum = 0;
  natural = 0;
  // -1 tells GTK that there is no baseline.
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
  // An image of 1000 × 2000 in an area of 200 × 100 has scale 0.2 and is drawn 200 × 400: at y = 0
  // for top, at y = -150 for centre.
  const double drawnWidth = imageWidth * scale;
  const double drawnHeight = imageHeight * scale;
  const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width),
                                                  static_cast<float>(height));
  const graphene_rect_t drawn =
      GRAPHENE_RECT_INIT(static_cast<float>((width - drawnWidth) / 2),
                         anchor_ == Anchor::top ? 0.0F : static_cast<float>((height - drawnHeight) / 2),
                         static_cast<float>(drawnWidth), static_cast<float>(drawnHeight));
  GtkSnapshot* raw = snapshot->gobj();
  // The software renderer would convert the whole picture in every frame; cairo draws it from
  // its own bytes.
  if (drawsThroughCairo(gobj()) && appendThroughCairo(raw, texture_->gobj(), drawn, area)) return;
  // The drawn rectangle may reach beyond the area, so it is clipped; each push needs its pop.
  gtk_snapshot_push_clip(raw, &area);
  gtk_snapshot_append_texture(raw, texture_->gobj(), &drawn);
  gtk_snapshot_pop(raw);
}

}  // namespace kvn
