#pragma once

#include <gdkmm/texture.h>
#include <gtkmm/widget.h>

namespace kvn {

// A picture that fills its whole area, keeping its aspect ratio, and shows the top of the image:
// whatever does not fit is cut off below (and equally on both sides when the image is wider
// than the area). It asks for no size of its own; its parent gives it one. Main thread only.
class TopPinnedPicture : public Gtk::Widget {
 public:
  TopPinnedPicture();

  // Null shows nothing.
  void setTexture(Glib::RefPtr<Gdk::Texture> texture);
  const Glib::RefPtr<Gdk::Texture>& texture() const { return texture_; }

 protected:
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                     int& minimumBaseline, int& naturalBaseline) const override;
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  Glib::RefPtr<Gdk::Texture> texture_;
};

}  // namespace kvn
