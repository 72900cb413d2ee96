#pragma once

#include <gtkmm/widget.h>

namespace kvn {

// Shows one child at most `maximumWidth` wide, centred in whatever width it is given, so that
// wrapping text inside stays a comfortable measure on a wide window. It is never narrower than
// the child can be. Main thread only.
class WidthClamp : public Gtk::Widget {
 public:
  explicit WidthClamp(int maximumWidth);
  ~WidthClamp() override;

  // Takes `child` as the one child; the clamp must outlive nothing else than it.
  void setChild(Gtk::Widget& child);

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                     int& minimumBaseline, int& naturalBaseline) const override;
  void size_allocate_vfunc(int width, int height, int baseline) override;

 private:
  // Unparents the child, if any.
  void releaseChild();
  // The child's width within `available`.
  int childWidth(int available) const;

  int maximumWidth_;
  Gtk::Widget* child_ = nullptr;
};

}  // namespace kvn
