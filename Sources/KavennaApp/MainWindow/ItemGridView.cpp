#include "KavennaApp/MainWindow/ItemGridView.hpp"

#include <algorithm>

#include <glibmm/main.h>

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

ItemGridView::~ItemGridView() { pendingColumns_.disconnect(); }

int ItemGridView::columns(int width, int minimumCardWidth) {
  return std::max(1, (width + cardSpacing) / (minimumCardWidth + cardSpacing));
}

void ItemGridView::size_allocate_vfunc(int width, int height, int baseline) {
  // The cells' padding lies inside the width given here, the grid's own outside it.
  columns_ = columns(width - cardSpacing, minimumCardWidth_);
  if (static_cast<int>(get_max_columns()) != columns_ && !pendingColumns_.connected()) {
    // Changed after this layout, which must not ask for another while it runs.
    pendingColumns_ = Glib::signal_idle().connect([this] {
      pendingColumns_.disconnect();
      set_max_columns(static_cast<guint>(columns_));
      return false;
    });
  }
  Gtk::GridView::size_allocate_vfunc(width, height, baseline);
}

}  // namespace kvn
