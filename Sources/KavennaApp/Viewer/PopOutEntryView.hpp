#pragma once

#include <memory>

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>

#include "KavennaApp/Viewer/PopOutAdjustmentOverlay.hpp"
#include "KavennaApp/Viewer/PopOutEntry.hpp"
#include "KavennaApp/Widgets/StripImageView.hpp"

namespace kvn {

// One image of the viewer: a header as wide as the image with its label and, when elements were
// hidden, their count; under it the image at its size in points with its opacity, and the
// outlines of the hidden regions on top when they are switched on. Main thread only.
class PopOutEntryView : public Gtk::Box {
 public:
  explicit PopOutEntryView(const PopOutEntry& entry);

  void setImageOpacity(double opacity) { image_.setImageOpacity(opacity); }
  // Outlines the regions (when the entry can place them) or takes the outlines away.
  void setShowsRegions(bool shows);

  StripImageView& image() { return image_; }
  const PopOutAdjustmentOverlay* outlines() const { return outlines_.get(); }

 private:
  const PopOutEntry entry_;
  Gtk::Box header_{Gtk::Orientation::HORIZONTAL, 8};
  Gtk::Label label_;
  Gtk::Overlay stack_;
  StripImageView image_;
  std::unique_ptr<PopOutAdjustmentOverlay> outlines_;
};

}  // namespace kvn
