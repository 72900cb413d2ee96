#include "KavennaApp/MainWindow/WidthClamp.hpp"

#include <algorithm>

namespace kvn {

WidthClamp::WidthClamp(int maximumWidth) : maximumWidth_(maximumWidth) {
  // A clamp made with Gtk::make_managed is finalised by GTK when its parent goes, before its C++
  // destructor runs, and GTK expects a widget to have let go of its children by then: the
  // child goes when the clamp is disposed.
  signal_destroy().connect([this] { releaseChild(); });
}

WidthClamp::~WidthClamp() { releaseChild(); }

void WidthClamp::releaseChild() {
  if (child_) child_->unparent();
  child_ = nullptr;
}

void WidthClamp::setChild(Gtk::Widget& child) {
  releaseChild();
  child_ = &child;
  child.set_parent(*this);
}

Gtk::SizeRequestMode WidthClamp::get_request_mode_vfunc() const {
  return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH;
}

int WidthClamp::childWidth(int available) const {
  int minimum = 0;
  int natural = 0;
  int ignored = 0;
  child_->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
  return std::max(minimum, std::min({available, natural, maximumWidth_}));
}

void WidthClamp::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum,
                               int& natural, int& minimumBaseline, int& naturalBaseline) const {
  minimum = 0;
  natural = 0;
  minimumBaseline = -1;
  naturalBaseline = -1;
  if (!child_ || !child_->get_visible()) return;
  int ignored = 0;
  if (orientation == Gtk::Orientation::HORIZONTAL) {
    child_->measure(orientation, forSize, minimum, natural, ignored, ignored);
    natural = std::max(minimum, std::min(natural, maximumWidth_));
    return;
  }
  const int width = forSize < 0 ? -1 : childWidth(forSize);
  child_->measure(orientation, width, minimum, natural, ignored, ignored);
}

void WidthClamp::size_allocate_vfunc(int width, int height, int baseline) {
  if (!child_ || !child_->get_visible()) return;
  const int shown = childWidth(width);
  child_->size_allocate(Gtk::Allocation((width - shown) / 2, 0, shown, height), baseline);
}

}  // namespace kvn
