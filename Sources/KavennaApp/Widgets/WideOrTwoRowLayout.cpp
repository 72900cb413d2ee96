/*
 * Arranges children in one row when their natural widths and gaps fit, and otherwise in two rows
 * chosen by each child's placement. Measuring and allocation both decide through fitsWide, which
 * rests on wideNaturalWidth, so the height reported for a width belongs to the arrangement that
 * width later gets. Child sizes are measured anew on each pass instead of being stored; allocation
 * records only which arrangement it used.
 */
#include "KavennaApp/Widgets/WideOrTwoRowLayout.hpp"

#include <algorithm>

namespace kvn {

WideOrTwoRowLayout::WideOrTwoRowLayout(int wideSpacing, int rowSpacing, int rowGap)
    : wideSpacing_(wideSpacing), rowSpacing_(rowSpacing), rowGap_(rowGap) {}

WideOrTwoRowLayout::~WideOrTwoRowLayout() {
  // Children attached with set_parent have to be unparented by their parent before it goes.
  for (const auto& child : children_) child.widget->unparent();
}

void WideOrTwoRowLayout::append(Gtk::Widget& child, Placement placement) {
  // The order of appending is the order from left to right, both in the single row and within each
  // of the two rows.
  children_.push_back(Child{.widget = &child, .placement = placement});
  child.set_parent(*this);
  queue_resize();
}

Gtk::SizeRequestMode WideOrTwoRowLayout::get_request_mode_vfunc() const {
  return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH;
}

WideOrTwoRowLayout::Size WideOrTwoRowLayout::width(Gtk::Widget& widget) const {
  Size size;
  int ignored = 0;
  // A size of -1 asks for the width with no limit on the height.
  widget.measure(Gtk::Orientation::HORIZONTAL, -1, size.minimum, size.natural, ignored, ignored);
  return size;
}

WideOrTwoRowLayout::Size WideOrTwoRowLayout::height(Gtk::Widget& widget, int forWidth) const {
  Size size;
  int ignored = 0;
  widget.measure(Gtk::Orientation::VERTICAL, forWidth, size.minimum, size.natural, ignored,
                 ignored);
  return size;
}

// Wide-only children count here: widths of 120, 1 and 80 with a spacing of 10 need 201 + 2 × 10 =
// 221, so at 220 the layout changes to two rows.
int WideOrTwoRowLayout::wideNaturalWidth() const {
  int total = 0;
  int count = 0;
  for (const auto& child : children_) {
    if (!child.widget->get_visible()) continue;
    total += width(*child.widget).natural;
    ++count;
  }
  return total + std::max(0, count - 1) * wideSpacing_;
}

WideOrTwoRowLayout::Size WideOrTwoRowLayout::rowWidth(Placement row) const {
  Size total;
  int count = 0;
  for (const auto& child : children_) {
    // Called for the first or second row, this leaves out wide-only children, which then add
    // neither width nor a gap.
    if (child.placement != row || !child.widget->get_visible()) continue;
    const Size size = width(*child.widget);
    total.minimum += size.minimum;
    total.natural += size.natural;
    ++count;
  }
  const int gaps = std::max(0, count - 1) * rowSpacing_;
  return Size{.minimum = total.minimum + gaps, .natural = total.natural + gaps};
}

int WideOrTwoRowLayout::rowHeight(Placement row) const {
  int tallest = 0;
  for (const auto& child : children_) {
    if (child.placement != row || !child.widget->get_visible()) continue;
    // The height is taken at the child's natural width because that is the width `place` gives it.
    tallest = std::max(tallest, height(*child.widget, width(*child.widget).natural).natural);
  }
  return tallest;
}

int WideOrTwoRowLayout::wideHeight() const {
  int tallest = 0;
  for (const auto& child : children_) {
    if (!child.widget->get_visible()) continue;
    tallest = std::max(tallest, height(*child.widget, width(*child.widget).natural).natural);
  }
  return tallest;
}

void WideOrTwoRowLayout::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum,
                                       int& natural, int& minimumBaseline,
                                       int& naturalBaseline) const {
  minimumBaseline = -1;
  naturalBaseline = -1;
  if (orientation == Gtk::Orientation::HORIZONTAL) {
    // The wider of the two rows sets the minimum, so a container can make the layout too narrow
    // for the single row.
    minimum = std::max(rowWidth(Placement::firstRow).minimum,
                       rowWidth(Placement::secondRow).minimum);
    // GTK needs a natural size no smaller than the minimum, which could fail without the max when
    // rowSpacing is larger than wideSpacing.
    natural = std::max(minimum, wideNaturalWidth());
    return;
  }
  // A forSize of -1 counts as fitting, so a height asked for without a width is that of the single
  // row.
  if (fitsWide(forSize)) {
    minimum = natural = wideHeight();
    return;
  }
  const int first = rowHeight(Placement::firstRow);
  const int second = rowHeight(Placement::secondRow);
  // The gap counts only when both rows have height: 30 and 20 with a gap of 6 give 56, but 30 and
  // an empty row give 30.
  minimum = natural = first + second + (first > 0 && second > 0 ? rowGap_ : 0);
}

void WideOrTwoRowLayout::size_allocate_vfunc(int width, int height, int baseline) {
  (void)baseline;
  wide_ = fitsWide(width);
  // Places the visible children of `row` (every child when `row` is none) from the left, each
  // at its natural width, centred in a row `rowHeight` high at `top`.
  const auto place = [this](const Placement* row, int top, int rowHeightValue, int spacing) {
    // x moves on only for children that are placed, so hidden ones leave no gap.
    int x = 0;
    for (const auto& child : children_) {
      Gtk::Widget& widget = *child.widget;
      if (row && child.placement != *row) continue;
      if (!widget.get_visible()) continue;
      const int childWidth = this->width(widget).natural;
      // Limits the child to the row's height, so the centring offset below is never negative.
      const int childHeight =
          std::min(rowHeightValue, this->height(widget, childWidth).natural);
      widget.size_allocate(
          Gtk::Allocation(x, top + (rowHeightValue - childHeight) / 2, childWidth, childHeight),
          -1);
      x += childWidth + spacing;
    }
  };
  // Wide-only children get no allocation in the two-row arrangement, so they must not be drawn
  // there; a later wide allocation turns them on again.
  for (const auto& child : children_) {
    child.widget->set_child_visible(wide_ || child.placement != Placement::wideOnly);
  }
  if (wide_) {
    // The single row is centred in the whole allocated height, which may be more than was asked
    // for.
    place(nullptr, 0, height, wideSpacing_);
    return;
  }
  const Placement first = Placement::firstRow;
  const Placement second = Placement::secondRow;
  const int firstHeight = rowHeight(first);
  place(&first, 0, firstHeight, rowSpacing_);
  // An empty first row takes neither height nor gap, so the second starts at the top, in line with
  // the measured height.
  place(&second, firstHeight + (firstHeight > 0 ? rowGap_ : 0), rowHeight(second), rowSpacing_);
}

}  // namespace kvn
