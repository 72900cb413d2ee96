/*
 * Replaces the natural width a scrolled window reports and leaves its other measurements to the
 * base class.
 */
#include "KavennaApp/ItemDetail/TagSuggestionScroller.hpp"

#include <algorithm>

namespace kvn {

TagSuggestionScroller::TagSuggestionScroller(int naturalWidth) : naturalWidth_(naturalWidth) {}

void TagSuggestionScroller::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum,
                                          int& natural, int& minimumBaseline,
                                          int& naturalBaseline) const {
  Gtk::ScrolledWindow::measure_vfunc(orientation, forSize, minimum, natural, minimumBaseline,
                                     naturalBaseline);
  // GTK needs a natural size no smaller than the minimum: a minimum of 500 wins over a wish of
  // 460.
  if (orientation == Gtk::Orientation::HORIZONTAL) natural = std::max(minimum, naturalWidth_);
}

}  // namespace kvn
