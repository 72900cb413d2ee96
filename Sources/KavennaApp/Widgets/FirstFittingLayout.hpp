#pragma once

#include <vector>

#include <gtkmm/widget.h>
#include <sigc++/connection.h>

namespace kvn {

// Shows the first of several arrangements of the same content whose natural width fits the
// width it is given, or the last one when none fits; only the shown arrangement is drawn and
// takes part in keyboard focus. The shown one is stretched to the full width. Its height is the
// shown arrangement's height at that width. Main thread only.
class FirstFittingLayout : public Gtk::Widget {
 public:
  FirstFittingLayout();
  ~FirstFittingLayout() override;

  // Adds `arrangement` after the ones added before. The layout must not outlive it.
  void append(Gtk::Widget& arrangement);

  // Lets every arrangement go; the layout then shows nothing until others are added.
  void clear();

  // The index of the arrangement shown at the last allocation; 0 before the first.
  int shownIndex() const { return shown_; }

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                     int& minimumBaseline, int& naturalBaseline) const override;
  void size_allocate_vfunc(int width, int height, int baseline) override;

 private:
  int naturalWidth(Gtk::Widget& widget) const;
  // The first arrangement whose natural width fits `width` (any when width < 0), else the last.
  int fitting(int width) const;

  std::vector<Gtk::Widget*> arrangements_;
  int shown_ = 0;
  int allocatedWidth_ = -1;
  sigc::connection pendingResize_;
};

}  // namespace kvn
