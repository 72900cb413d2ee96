#pragma once

#include <gtkmm/scrolledwindow.h>

namespace kvn {

// The scrolled box of the tags section's suggestion grid: as wide as `naturalWidth` where the
// pane has the room, narrower where it has not. A grid view measures only the buttons it has
// made, none before its first layout, so its own natural width would leave a single narrow
// column. Main thread only.
class TagSuggestionScroller : public Gtk::ScrolledWindow {
 public:
  explicit TagSuggestionScroller(int naturalWidth);

 protected:
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                     int& minimumBaseline, int& naturalBaseline) const override;

 private:
  int naturalWidth_;
};

}  // namespace kvn
