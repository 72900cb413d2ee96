#pragma once

#include <vector>

#include <gtkmm/widget.h>

namespace kvn {

// Lays its children out in the first of two arrangements that fits the width it is given
// without compressing them: all in one row at their natural widths, or, when that row does not
// fit, in two left-aligned rows, each child in the row it was appended for. Children appended as
// wide-only (separators) are shown in the one-row arrangement alone. Children are centred
// vertically in their row; hidden children take no space. Main thread only.
class WideOrTwoRowLayout : public Gtk::Widget {
 public:
  enum class Placement { firstRow, secondRow, wideOnly };

  // `wideSpacing` between the children of the single row; `rowSpacing` between the children of
  // each of the two rows, and `rowGap` between those rows.
  WideOrTwoRowLayout(int wideSpacing, int rowSpacing, int rowGap);
  ~WideOrTwoRowLayout() override;

  // Takes `child` as the next child. The layout must not outlive it.
  void append(Gtk::Widget& child, Placement placement);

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
    Placement placement;
  };
  struct Size {
    int minimum = 0;
    int natural = 0;
  };

  Size width(Gtk::Widget& widget) const;
  Size height(Gtk::Widget& widget, int forWidth) const;
  // The natural width of the one row, and of one of the two rows.
  int wideNaturalWidth() const;
  Size rowWidth(Placement row) const;
  int rowHeight(Placement row) const;
  int wideHeight() const;
  bool fitsWide(int width) const { return width < 0 || wideNaturalWidth() <= width; }

  int wideSpacing_;
  int rowSpacing_;
  int rowGap_;
  bool wide_ = true;
  std::vector<Child> children_;
};

}  // namespace kvn
