/*
 * Lays out one entry as a header above a stack that holds the image and, on demand, the outlines.
 * The constructor builds the fixed parts once from the entry; afterwards only the image's opacity
 * and the outlines change. setShowsRegions() creates or destroys the overlay, so an image without
 * outlines carries no overlay widget.
 */
#include "KavennaApp/Viewer/PopOutEntryView.hpp"

#include <cmath>

#include <gtkmm/image.h>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Widgets/SymbolAndTitle.hpp"

namespace kvn {

namespace {

// Rounds up so that a fraction of a point is not cut off: 412.3 gives 413. NaN, infinity, zero and
// negative sizes give 0.
int wholePoints(double value) {
  return std::isfinite(value) && value > 0 ? static_cast<int>(std::ceil(value)) : 0;
}

}  // namespace

PopOutEntryView::PopOutEntryView(const PopOutEntry& entry)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 4), entry_(entry) {
  set_halign(Gtk::Align::START);
  set_valign(Gtk::Align::START);
  const int width = wholePoints(entry.nativeSize.width);

  header_.add_css_class("kvn-popout-header");
  header_.set_size_request(width, -1);
  label_.set_text(entry.label);
  label_.add_css_class("kvn-popout-caption");
  label_.set_ellipsize(Pango::EllipsizeMode::END);
  label_.set_xalign(0);
  header_.append(label_);
  if (const std::optional<std::string> adjustments = entry.adjustmentLabel()) {
    auto* count = Gtk::make_managed<Gtk::Label>(*adjustments);
    count->set_ellipsize(Pango::EllipsizeMode::END);
    Gtk::Box& badge = makeSymbolAndTitle("edit-select-all-symbolic", *count);
    badge.add_css_class("kvn-popout-adjustments");
    badge.set_tooltip_text(KVNLocalization::text(
        "位置枠は保存時点の目安です。固定・追従・再配置された要素ではずれることがあります"));
    header_.append(badge);
  }
  append(header_);

  // The second argument is pixels per point: 2560 pixels drawn at 1280 points give 2.0.
  image_.setImage(entry.image, entry.image ? static_cast<double>(entry.image->pixelWidth()) /
                                                 entry.nativeSize.width
                                           : 1.0);
  image_.set_size_request(width, wholePoints(entry.nativeSize.height));
  image_.set_halign(Gtk::Align::START);
  image_.set_valign(Gtk::Align::START);
  stack_.set_child(image_);
  stack_.set_halign(Gtk::Align::START);
  stack_.set_valign(Gtk::Align::START);
  stack_.set_overflow(Gtk::Overflow::HIDDEN);
  append(stack_);
}

void PopOutEntryView::setShowsRegions(bool shows) {
  shows = shows && entry_.canOutlineRegions();
  // Repeated calls with the same state keep the overlay as it is.
  if (shows == static_cast<bool>(outlines_)) return;
  if (!shows) {
    // The stack must let go of the overlay before it is destroyed.
    stack_.remove_overlay(*outlines_);
    outlines_.reset();
    return;
  }
  // canOutlineRegions() has made sure that regionScale holds a value.
  outlines_ = std::make_unique<PopOutAdjustmentOverlay>(entry_.adjustmentRegions, entry_.nativeSize,
                                                        *entry_.regionScale);
  stack_.add_overlay(*outlines_);
}

}  // namespace kvn
