#include "KavennaApp/MainWindow/ItemGridView.hpp"

#include <algorithm>

#include "KavennaApp/MainWindow/ItemCardView.hpp"
#include "KavennaApp/MainWindow/MainWindowStyle.hpp"

namespace kvn {

const int ItemGridView::defaultMinimumCardWidth = ItemCardView::minimumWidth;

ItemGridView::ItemGridView(int minimumCardWidth) : minimumCardWidth_(minimumCardWidth) {
  MainWindowStyle::install();
  // The style sheet pads the grid and each cell by half the spacing.
  add_css_class(MainWindowStyle::itemGridClass);
  set_min_columns(1);
  set_max_columns(1);
  set_can_focus(false);
}

ItemGridView::~ItemGridView() = default;

int ItemGridView::columns(int width, int minimumCardWidth) {
  return std::max(1, (width + cardSpacing) / (minimumCardWidth + cardSpacing));
}

void ItemGridView::size_allocate_vfunc(int width, int height, int baseline) {
  // The cells' padding lies inside the width given here, the grid's own outside it.
  columns_ = columns(width - cardSpacing, minimumCardWidth_);
  // The count is applied before the toolkit's grid places its cards below, so that no frame is
  // painted with the cards in the columns of an earlier width. The resize this asks for is
  // answered by the layout that runs now.
  if (static_cast<int>(get_max_columns()) != columns_) set_max_columns(static_cast<guint>(columns_));
  Gtk::GridView::size_allocate_vfunc(width, height, baseline);
}

}  // namespace kvn
