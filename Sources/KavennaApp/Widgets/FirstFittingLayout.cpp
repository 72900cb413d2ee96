/*
 * Holds several child widgets and shows one of them, chosen by comparing natural widths with the
 * width at hand. Measuring and allocating both choose through fitting(), so the height reported
 * for a width belongs to the arrangement then shown at it. Allocation records the width and the
 * index, which later height requests without a width and the check for a change rely on.
 */
#include "KavennaApp/Widgets/FirstFittingLayout.hpp"

#include <algorithm>

#include <glibmm/main.h>

namespace kvn {

FirstFittingLayout::FirstFittingLayout() { set_overflow(Gtk::Overflow::HIDDEN); }

FirstFittingLayout::~FirstFittingLayout() {
  // The idle callback captures this, so it must not run after destruction.
  pendingResize_.disconnect();
  // GTK expects a widget to have let go of its children before it is finalized.
  for (Gtk::Widget* arrangement : arrangements_) arrangement->unparent();
}

void FirstFittingLayout::clear() {
  for (Gtk::Widget* arrangement : arrangements_) arrangement->unparent();
  arrangements_.clear();
  // Matches append(), which makes the first arrangement added the visible one.
  shown_ = 0;
  queue_resize();
}

void FirstFittingLayout::append(Gtk::Widget& arrangement) {
  arrangements_.push_back(&arrangement);
  arrangement.set_parent(*this);
  arrangement.set_child_visible(arrangements_.size() == 1);
  queue_resize();
}

Gtk::SizeRequestMode FirstFittingLayout::get_request_mode_vfunc() const {
  return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH;
}

int FirstFittingLayout::naturalWidth(Gtk::Widget& widget) const {
  int minimum = 0;
  int natural = 0;
  int ignored = 0;
  widget.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
  return natural;
}

// With natural widths 400, 250 and 120, a width of 300 gives index 1 and a width of 100 gives 2,
// the last. An empty list gives 0, which callers must not use as an index.
int FirstFittingLayout::fitting(int width) const {
  if (arrangements_.empty()) return 0;
  if (width < 0) return 0;
  for (std::size_t i = 0; i < arrangements_.size(); ++i) {
    if (naturalWidth(*arrangements_[i]) <= width) return static_cast<int>(i);
  }
  return static_cast<int>(arrangements_.size()) - 1;
}

void FirstFittingLayout::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum,
                                       int& natural, int& minimumBaseline,
                                       int& naturalBaseline) const {
  minimumBaseline = -1;
  naturalBaseline = -1;
  minimum = natural = 0;
  if (arrangements_.empty()) return;
  int ignored = 0;
  if (orientation == Gtk::Orientation::HORIZONTAL) {
    // As narrow as the narrowest arrangement allows (narrower still, the last one is shown
    // cut); as wide as the first one likes.
    minimum = -1;
    for (Gtk::Widget* arrangement : arrangements_) {
      int arrangementMinimum = 0;
      int arrangementNatural = 0;
      arrangement->measure(orientation, -1, arrangementMinimum, arrangementNatural, ignored,
                           ignored);
      minimum = minimum < 0 ? arrangementMinimum : std::min(minimum, arrangementMinimum);
    }
    // GTK requires the natural size to be no smaller than the minimum.
    natural = std::max(minimum, naturalWidth(*arrangements_.front()));
    return;
  }
  // Without a width the last allocated one stands in; before any allocation that is -1, which
  // selects the first arrangement and measures it unconstrained.
  const int width = forSize >= 0 ? forSize : allocatedWidth_;
  Gtk::Widget& shown = *arrangements_[static_cast<std::size_t>(fitting(width))];
  shown.measure(orientation, width >= 0 ? width : -1, minimum, natural, ignored, ignored);
}

void FirstFittingLayout::size_allocate_vfunc(int width, int height, int baseline) {
  (void)baseline;
  const int index = fitting(width);
  const bool changed = index != shown_;
  allocatedWidth_ = width;
  shown_ = index;
  for (std::size_t i = 0; i < arrangements_.size(); ++i) {
    Gtk::Widget& arrangement = *arrangements_[i];
    const bool isShown = static_cast<int>(i) == index;
    arrangement.set_child_visible(isShown);
    if (isShown) arrangement.size_allocate(Gtk::Allocation(0, 0, width, height), -1);
  }
  // A container that asked for the height without a width got the height of the arrangement
  // shown before; the new one may need another, so the layout asks to be measured again.
  if (changed && !pendingResize_.connected()) {
    // Queued for an idle turn because a resize requested during allocation may be lost. Returning
    // false ends the connection, so a later change can queue another.
    pendingResize_ = Glib::signal_idle().connect([this] {
      queue_resize();
      return false;
    });
  }
}

}  // namespace kvn
