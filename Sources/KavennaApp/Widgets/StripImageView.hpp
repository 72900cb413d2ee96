#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <gtkmm/widget.h>
#include <sigc++/connection.h>

#include "KavennaApp/Widgets/StripImage.hpp"

namespace kvn {

// Shows a StripImage of any height, stretched to the widget's width with the image's aspect
// ratio, drawing only the tiles that are visible: inside a Gtk::ScrolledWindow (or any
// container that clips) a 50,000-pixel capture costs a screenful of tiles, under the Cairo and
// the GL renderer alike. It redraws when a scrolled ancestor scrolls.
//
// Its natural size is the image's pixel size divided by `pixelsPerUnit` (2 shows a 2× capture
// at its size in points with all its pixels on a 2× display). By default that is also its
// minimum size and the size the image is drawn at, from the top-left corner; with
// `setFitsWidth(true)` it shrinks to any width, the image is drawn at the widget's width and
// its height follows.
//
// Two images can be composed with it: a view over another draws with an opacity (onion skin)
// or only inside a horizontal band (swipe); a widget of its own can instead append an image's
// visible tiles itself with StripImage::appendVisibleTiles and `visibleArea`. Main thread only.
class StripImageView : public Gtk::Widget {
 public:
  StripImageView();
  ~StripImageView() override;

  // Shows `image` (nothing when null) at `pixelsPerUnit` image pixels to a unit of the layout.
  void setImage(std::shared_ptr<StripImage> image, double pixelsPerUnit = 1.0);
  const std::shared_ptr<StripImage>& image() const { return image_; }

  // The opacity of the image, 0 to 1; 1 at first.
  void setImageOpacity(double opacity);
  double imageOpacity() const { return opacity_; }

  // Draws only the part of the image between `left` and `right`, fractions of the widget's
  // width from its left edge (a swipe shows one image left of the handle, the other right of
  // it); none draws it whole, as at first.
  struct HorizontalClip {
    double left = 0;
    double right = 1;
  };
  void setHorizontalClip(std::optional<HorizontalClip> clip);

  // Whether the widget may be narrower than the image's natural width; false at first.
  void setFitsWidth(bool fitsWidth);

  // The part of `widget` that can be seen now, in its own coordinates: its bounds cut by every
  // ancestor that clips its children (a scrolled window's viewport, the window). Empty when
  // nothing of it shows.
  static graphene_rect_t visibleArea(Gtk::Widget& widget);

  // How many tiles the last drawing appended; for tests.
  int lastAppendedTileCount() const { return lastAppendedTiles_; }

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                     int& minimumBaseline, int& naturalBaseline) const override;
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
  void on_map() override;
  void on_unmap() override;

 private:
  double naturalWidth() const;
  double heightForWidth(double width) const;
  void followScrolling();

  std::shared_ptr<StripImage> image_;
  double pixelsPerUnit_ = 1.0;
  double opacity_ = 1.0;
  std::optional<HorizontalClip> clip_;
  bool fitsWidth_ = false;
  int lastAppendedTiles_ = 0;
  std::vector<sigc::connection> scrolling_;
};

}  // namespace kvn
