#pragma once

#include <vector>

#include <gtkmm/widget.h>
#include <sigc++/connection.h>

namespace kvn {

// Lays its children out in the first of two arrangements that fits the width it is given
// without compressing them: all in one row at their natural widths, or, when that row does not
// fit, stacked in left-aligned rows, each child in the row it was given. Some children belong to
// one arrangement only (a separator to the single row, a compact button to the stacked rows).
// Children are centred vertically in their row; hidden children take no space. Main thread
// only.
class WideOrStackedLayout : public Gtk::Widget {
 public:
  // `wideSpacing` between the children of the single row; `rowSpacing` between the children of
  // each stacked row, and `rowGap` between those rows.
  WideOrStackedLayout(int wideSpacing, int rowSpacing, int rowGap);
  ~WideOrStackedLayout() override;

  // Takes `child` as the next child of the single row and of stacked row `row` (0 is the top).
  // The layout must not outlive its children.
  void append(Gtk::Widget& child, int row);
  // A child of the single row only.
  void appendWideOnly(Gtk::Widget& child);
  // A child of stacked row `row` only.
  void appendStackedOnly(Gtk::Widget& child, int row);
  // Takes `child` as the last child of the single row and of stacked row `row`: it takes what is
  // left of its row's width, and only its minimum width counts when the layout chooses its
  // arrangement, so that what it shows (a message that comes and goes) never moves the other
  // children to another row. Where less than its minimum is left, it is not shown, and it
  // never widens the layout's own minimum.
  void appendFilling(Gtk::Widget& child, int row);

  // The children are in one row in the last allocation.
  bool isWide() const { return wide_; }

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                     int& minimumBaseline, int& naturalBaseline) const override;
  void size_allocate_vfunc(int width, int height, int baseline) override;

 private:
  struct Child {
    Gtk::Widget* widget;
    bool wide;
    // The stacked row, or -1 when the child is in the single row only.
    int row;
    // The child takes the rest of its row (appendFilling).
    bool fills = false;
  };
  struct Size {
    int minimum = 0;
    int natural = 0;
  };

  void add(Gtk::Widget& child, bool wide, int row, bool fills = false);
  // The width a child asks for when the arrangement is chosen: its natural width, or its
  // minimum when it fills its row.
  int fittingWidth(const Child& child) const;
  bool shown(const Child& child, bool wide) const;
  Size width(Gtk::Widget& widget) const;
  int naturalHeight(Gtk::Widget& widget) const;
  int rowCount() const;
  int wideNaturalWidth() const;
  Size rowWidth(int row) const;
  // The height of the single row (row -1) or of a stacked row.
  int rowHeight(int row) const;
  int stackedHeight() const;
  bool fitsWide(int width) const { return width < 0 || wideNaturalWidth() <= width; }

  int wideSpacing_;
  int rowSpacing_;
  int rowGap_;
  bool wide_ = true;
  // The width of the last allocation, -1 before the first. A container that asks for the height
  // without a width (a split pane does) gets the height of the arrangement at that width; when
  // a new width changes the arrangement, the layout asks to be measured again.
  int allocatedWidth_ = -1;
  sigc::connection pendingResize_;
  std::vector<Child> children_;
};

}  // namespace kvn
