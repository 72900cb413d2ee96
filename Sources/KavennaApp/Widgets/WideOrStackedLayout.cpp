/*
 * Arranges children in a single row or in stacked rows, choosing by whether the single row's
 * fitting width is within the width given. Measuring sums widths and takes the tallest heights
 * over the children that `shown` lets through; allocation makes the same choice, marks which
 * children take part and then places them. Row -1 stands for the single row throughout. The last
 * allocated width is remembered to answer height requests that come without a width, and a change
 * of arrangement queues another resize from an idle callback.
 */
#include "KavennaApp/Widgets/WideOrStackedLayout.hpp"

#include <algorithm>

#include <glibmm/main.h>

namespace kvn {

WideOrStackedLayout::WideOrStackedLayout(int wideSpacing, int rowSpacing, int rowGap)
    : wideSpacing_(wideSpacing), rowSpacing_(rowSpacing), rowGap_(rowGap) {}

WideOrStackedLayout::~WideOrStackedLayout() {
  // The idle callback captures `this`, so it must not run after destruction. Children attached
  // with set_parent have to be unparented by their parent before it goes.
  pendingResize_.disconnect();
  for (const auto& child : children_) child.widget->unparent();
}

void WideOrStackedLayout::add(Gtk::Widget& child, bool wide, int row, bool fills) {
  // The order of adding is the order from left to right in both arrangements.
  children_.push_back(Child{.widget = &child, .wide = wide, .row = row, .fills = fills});
  child.set_parent(*this);
  queue_resize();
}

void WideOrStackedLayout::append(Gtk::Widget& child, int row) { add(child, true, row); }

// Row -1 fails the `row >= 0` test in `shown`, and adds nothing to rowCount, since -1 + 1 is 0.
void WideOrStackedLayout::appendWideOnly(Gtk::Widget& child) { add(child, true, -1); }

void WideOrStackedLayout::appendStackedOnly(Gtk::Widget& child, int row) {
  add(child, false, row);
}

void WideOrStackedLayout::appendFilling(Gtk::Widget& child, int row) {
  add(child, true, row, /*fills=*/true);
}

int WideOrStackedLayout::fittingWidth(const Child& child) const {
  const Size size = width(*child.widget);
  return child.fills ? size.minimum : size.natural;
}

bool WideOrStackedLayout::shown(const Child& child, bool wide) const {
  // This is the widget's own visible flag, not the child-visible flag that allocation sets. A
  // child left out of one arrangement therefore still counts when the other is measured.
  if (!child.widget->get_visible()) return false;
  return wide ? child.wide : child.row >= 0;
}

Gtk::SizeRequestMode WideOrStackedLayout::get_request_mode_vfunc() const {
  return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH;
}

WideOrStackedLayout::Size WideOrStackedLayout::width(Gtk::Widget& widget) const {
  Size size;
  int ignored = 0;
  widget.measure(Gtk::Orientation::HORIZONTAL, -1, size.minimum, size.natural, ignored, ignored);
  return size;
}

int WideOrStackedLayout::naturalHeight(Gtk::Widget& widget) const {
  int minimum = 0;
  int natural = 0;
  int ignored = 0;
  widget.measure(Gtk::Orientation::VERTICAL, width(widget).natural, minimum, natural, ignored,
                 ignored);
  return natural;
}

// The highest row number plus one, hidden children included, so a row may turn out empty; callers
// skip rows of height 0.
int WideOrStackedLayout::rowCount() const {
  int count = 0;
  for (const auto& child : children_) count = std::max(count, child.row + 1);
  return count;
}

int WideOrStackedLayout::wideNaturalWidth() const {
  int total = 0;
  int count = 0;
  for (const auto& child : children_) {
    if (!shown(child, true)) continue;
    total += fittingWidth(child);
    ++count;
  }
  // Three shown children of 100, 20 and 80 with a spacing of 10 give 200 + 2 × 10 = 220. The max
  // keeps an empty layout at 0 instead of a negative width.
  return total + std::max(0, count - 1) * wideSpacing_;
}

WideOrStackedLayout::Size WideOrStackedLayout::rowWidth(int row) const {
  Size total;
  int count = 0;
  for (const auto& child : children_) {
    if (child.row != row || !shown(child, false)) continue;
    // A filling child gives way altogether when the layout is given less than it asks for.
    total.minimum += child.fills ? 0 : width(*child.widget).minimum;
    total.natural += fittingWidth(child);
    ++count;
  }
  const int gaps = std::max(0, count - 1) * rowSpacing_;
  return Size{.minimum = total.minimum + gaps, .natural = total.natural + gaps};
}

int WideOrStackedLayout::rowHeight(int row) const {
  const bool wide = row < 0;
  int tallest = 0;
  for (const auto& child : children_) {
    if (!shown(child, wide) || (!wide && child.row != row)) continue;
    tallest = std::max(tallest, naturalHeight(*child.widget));
  }
  return tallest;
}

int WideOrStackedLayout::stackedHeight() const {
  int total = 0;
  for (int row = 0; row < rowCount(); ++row) {
    const int height = rowHeight(row);
    if (height == 0) continue;
    // The gap goes only between rows that have height: rows of 30, 0 and 20 with a gap of 8 give
    // 58.
    total += (total > 0 ? rowGap_ : 0) + height;
  }
  return total;
}

void WideOrStackedLayout::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum,
                                        int& natural, int& minimumBaseline,
                                        int& naturalBaseline) const {
  minimumBaseline = -1;
  naturalBaseline = -1;
  if (orientation == Gtk::Orientation::HORIZONTAL) {
    // The minimum comes from the widest stacked row, not from the single row; otherwise a
    // container could never make the layout narrow enough to stack.
    minimum = 0;
    for (int row = 0; row < rowCount(); ++row) minimum = std::max(minimum, rowWidth(row).minimum);
    natural = std::max(minimum, wideNaturalWidth());
    return;
  }
  minimum = natural =
      fitsWide(forSize >= 0 ? forSize : allocatedWidth_) ? rowHeight(-1) : stackedHeight();
}

void WideOrStackedLayout::size_allocate_vfunc(int width, int height, int baseline) {
  (void)baseline;
  // Must run before allocatedWidth_ changes, as it compares the old arrangement with the new. The
  // first allocation compares with -1, which counts as wide, so a narrow first width also queues a
  // resize. The connected test keeps one request pending at a time.
  if (fitsWide(width) != fitsWide(allocatedWidth_) && !pendingResize_.connected()) {
    pendingResize_ = Glib::signal_idle().connect([this] {
      queue_resize();
      // Returning false removes the idle source after one run.
      return false;
    });
  }
  allocatedWidth_ = width;
  wide_ = fitsWide(width);
  // Resets every child first, so a filling child left out by an earlier allocation gets another
  // chance; `place` may turn it off again.
  for (const auto& child : children_) {
    child.widget->set_child_visible(wide_ ? child.wide : child.row >= 0);
  }
  // Places the children of one row (-1: the single row) from the left at their natural widths,
  // centred in the row's height at `top`.
  // A filling child takes the rest of the width, and is left out where that is less than its
  // minimum.
  const auto place = [this, width](int row, int top, int rowHeightValue, int spacing) {
    const bool wide = row < 0;
    int x = 0;
    for (const auto& child : children_) {
      if (!shown(child, wide) || (!wide && child.row != row)) continue;
      Gtk::Widget& widget = *child.widget;
      const Size size = this->width(widget);
      // With a width of 300, x at 260 and a minimum of 60, only 40 is left, so the child is left
      // out and x does not move.
      if (child.fills && width - x < size.minimum) {
        widget.set_child_visible(false);
        continue;
      }
      const int childWidth = child.fills ? width - x : size.natural;
      // Never taller than the row; spare height is halved above the child, so a child of 30 in a
      // row of 40 starts 5 down.
      const int childHeight = std::min(rowHeightValue, naturalHeight(widget));
      widget.size_allocate(
          Gtk::Allocation(x, top + (rowHeightValue - childHeight) / 2, childWidth, childHeight),
          -1);
      x += childWidth + spacing;
    }
  };
  if (wide_) {
    place(-1, 0, height, wideSpacing_);
    return;
  }
  int top = 0;
  for (int row = 0; row < rowCount(); ++row) {
    const int rowHeightValue = rowHeight(row);
    // Skips the same rows as stackedHeight, so the placed rows add up to the measured height.
    if (rowHeightValue == 0) continue;
    place(row, top, rowHeightValue, rowSpacing_);
    top += rowHeightValue + rowGap_;
  }
}

}  // namespace kvn
