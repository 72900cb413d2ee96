#pragma once

#include <gdkmm/texture.h>
#include <gtkmm/widget.h>

namespace kvn {

// A picture that fills its whole area, keeping its aspect ratio: whatever does not fit is cut
// off, below the top of the image (cards show the top of a page) or equally on both sides of its
// centre (link cards crop as the social services do). It asks for no size of its own; its parent
// gives it one, so a large image never widens its parent. Main thread only.
class CoverPicture : public Gtk::Widget {
 public:
  // Which part of the image stays when it is taller than the area.
  enum class Anchor { top, centre };

  explicit CoverPicture(Anchor anchor = Anchor::top);

  // Null shows nothing.
  void setTexture(Glib::RefPtr<Gdk::Texture> texture);
  const Glib::RefPtr<Gdk::Texture>& texture() const { return texture_; }

 protected:
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                     int& minimumBaseline, int& naturalBaseline) const override;
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  Anchor anchor_;
  Glib::RefPtr<Gdk::Texture> texture_;
};

}  // namespace kvn
