#pragma once

#include <gtkmm/gridview.h>

namespace kvn {

// The grid view of the item grid and of the site overview: cards of at least a least width
// (`ItemCardView::minimumWidth` points for items) with `cardSpacing` points between them and
// around them, as many columns as fit. It takes no keyboard focus, for itself or its cards: the
// window's key handling drives the grids.
//
// It reports its column count as it lays itself out and holds its greatest column count at that
// number: the toolkit's grid makes cards for a fixed number of rows times the greatest column
// count around the scroll position, so a loose greatest count would make a card for nearly every
// item of a 300-item grid at once. Main thread only.
class ItemGridView : public Gtk::GridView {
 public:
  static constexpr int cardSpacing = 16;

  explicit ItemGridView(int minimumCardWidth = defaultMinimumCardWidth);
  ~ItemGridView() override;

  // The number of card columns at a width inside the grid's padding: as many cards of the least
  // width with the spacing between them as fit, at least 1.
  static int columns(int width, int minimumCardWidth = defaultMinimumCardWidth);

  // The column count as last laid out; 1 until then.
  int columnCount() const { return columns_; }

 protected:
  void size_allocate_vfunc(int width, int height, int baseline) override;

 private:
  static const int defaultMinimumCardWidth;

  int minimumCardWidth_;
  int columns_ = 1;
};

}  // namespace kvn
