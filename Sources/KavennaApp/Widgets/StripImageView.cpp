#include "KavennaApp/Widgets/StripImageView.hpp"

#include <algorithm>
#include <cmath>

#include <gtkmm/adjustment.h>
#include <gtkmm/snapshot.h>

#include "KavennaApp/Widgets/TextureSurface.hpp"

namespace kvn {

StripImageView::StripImageView() { set_overflow(Gtk::Overflow::HIDDEN); }

StripImageView::~StripImageView() {
  for (sigc::connection& connection : scrolling_) connection.disconnect();
}

void StripImageView::setImage(std::shared_ptr<StripImage> image, double pixelsPerUnit) {
  image_ = std::move(image);
  pixelsPerUnit_ = std::isfinite(pixelsPerUnit) && pixelsPerUnit > 0 ? pixelsPerUnit : 1.0;
  queue_resize();
  queue_draw();
}

void StripImageView::setImageOpacity(double opacity) {
  opacity = std::isfinite(opacity) ? std::clamp(opacity, 0.0, 1.0) : 1.0;
  if (opacity == opacity_) return;
  opacity_ = opacity;
  queue_draw();
}

void StripImageView::setHorizontalClip(std::optional<HorizontalClip> clip) {
  clip_ = clip;
  queue_draw();
}

void StripImageView::setFitsWidth(bool fitsWidth) {
  if (fitsWidth == fitsWidth_) return;
  fitsWidth_ = fitsWidth;
  queue_resize();
}

double StripImageView::naturalWidth() const {
  return image_ ? static_cast<double>(image_->pixelWidth()) / pixelsPerUnit_ : 0.0;
}

double StripImageView::heightForWidth(double width) const {
  if (!image_) return 0.0;
  return width * static_cast<double>(image_->pixelHeight()) /
         static_cast<double>(image_->pixelWidth());
}

Gtk::SizeRequestMode StripImageView::get_request_mode_vfunc() const {
  return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH;
}

void StripImageView::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum,
                                   int& natural, int& minimumBaseline,
                                   int& naturalBaseline) const {
  minimumBaseline = naturalBaseline = -1;
  const int width = static_cast<int>(std::ceil(naturalWidth()));
  if (orientation == Gtk::Orientation::HORIZONTAL) {
    natural = width;
    minimum = fitsWidth_ ? 0 : width;
    return;
  }
  const double forWidth = fitsWidth_ && forSize >= 0 ? forSize : naturalWidth();
  minimum = natural = static_cast<int>(std::ceil(heightForWidth(forWidth)));
}

graphene_rect_t StripImageView::visibleArea(Gtk::Widget& widget) {
  GtkWidget* self = widget.gobj();
  graphene_rect_t visible =
      GRAPHENE_RECT_INIT(0, 0, static_cast<float>(widget.get_width()),
                         static_cast<float>(widget.get_height()));
  for (GtkWidget* ancestor = gtk_widget_get_parent(self); ancestor;
       ancestor = gtk_widget_get_parent(ancestor)) {
    const bool clips = gtk_widget_get_overflow(ancestor) == GTK_OVERFLOW_HIDDEN ||
                       GTK_IS_NATIVE(ancestor);
    if (!clips) continue;
    graphene_point_t corners[2] = {
        GRAPHENE_POINT_INIT(0, 0),
        GRAPHENE_POINT_INIT(static_cast<float>(gtk_widget_get_width(ancestor)),
                            static_cast<float>(gtk_widget_get_height(ancestor)))};
    graphene_point_t mapped[2];
    if (!gtk_widget_compute_point(ancestor, self, &corners[0], &mapped[0]) ||
        !gtk_widget_compute_point(ancestor, self, &corners[1], &mapped[1])) {
      return GRAPHENE_RECT_INIT(0, 0, 0, 0);
    }
    const graphene_rect_t ancestorArea =
        GRAPHENE_RECT_INIT(mapped[0].x, mapped[0].y, mapped[1].x - mapped[0].x,
                           mapped[1].y - mapped[0].y);
    if (!graphene_rect_intersection(&visible, &ancestorArea, &visible)) {
      return GRAPHENE_RECT_INIT(0, 0, 0, 0);
    }
  }
  return visible;
}

void StripImageView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  lastAppendedTiles_ = 0;
  if (!image_ || opacity_ <= 0) return;
  // At its natural size the image keeps it whatever room it is given; fitted, it follows the
  // widget's width.
  const double width = fitsWidth_ ? get_width() : std::min<double>(get_width(), naturalWidth());
  if (width <= 0) return;
  const graphene_rect_t destination =
      GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(heightForWidth(width)));
  graphene_rect_t visible = visibleArea(*this);
  if (clip_) {
    const double left = std::clamp(clip_->left, 0.0, 1.0) * width;
    const double right = std::clamp(clip_->right, 0.0, 1.0) * width;
    const graphene_rect_t band = GRAPHENE_RECT_INIT(
        static_cast<float>(left), visible.origin.y, static_cast<float>(std::max(0.0, right - left)),
        visible.size.height);
    if (!graphene_rect_intersection(&visible, &band, &visible)) return;
  }
  if (visible.size.width <= 0 || visible.size.height <= 0) return;

  GtkSnapshot* target = snapshot->gobj();
  if (clip_) gtk_snapshot_push_clip(target, &visible);
  if (opacity_ < 1) gtk_snapshot_push_opacity(target, opacity_);
  lastAppendedTiles_ =
      image_->appendVisibleTiles(target, destination, visible, get_scale_factor(),
                                 drawsThroughCairo(gobj()));
  if (opacity_ < 1) gtk_snapshot_pop(target);
  if (clip_) gtk_snapshot_pop(target);
}

void StripImageView::followScrolling() {
  for (sigc::connection& connection : scrolling_) connection.disconnect();
  scrolling_.clear();
  // The toolkit keeps a widget's drawing while only its place changes; the visible tiles change
  // with every scroll, so the widget draws again then.
  for (Gtk::Widget* ancestor = get_parent(); ancestor; ancestor = ancestor->get_parent()) {
    GtkWidget* widget = ancestor->gobj();
    if (!GTK_IS_SCROLLABLE(widget)) continue;
    for (GtkAdjustment* adjustment : {gtk_scrollable_get_hadjustment(GTK_SCROLLABLE(widget)),
                                      gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(widget))}) {
      if (!adjustment) continue;
      Glib::RefPtr<Gtk::Adjustment> wrapped = Glib::wrap(adjustment, /*take_copy=*/true);
      scrolling_.push_back(
          wrapped->signal_value_changed().connect([this] { queue_draw(); }));
    }
  }
}

void StripImageView::on_map() {
  Gtk::Widget::on_map();
  followScrolling();
}

void StripImageView::on_unmap() {
  for (sigc::connection& connection : scrolling_) connection.disconnect();
  scrolling_.clear();
  Gtk::Widget::on_unmap();
}

}  // namespace kvn
