#pragma once

#include <vector>

#include <gtkmm/widget.h>

#include "KVNCore/Records/CaptureAdjustmentRegion.hpp"
#include "KVNCore/Records/CaptureDimensions.hpp"

namespace kvn {

// Dashed frames over a drawn capture image where page elements were hidden before the capture:
// per region the accent colour at a tenth of its opacity inside, and a 2-point frame of 6-point
// dashes 4 points apart. Exactly `imageSize` large, clipped to it; it takes no pointer events
// and is hidden from assistive technologies. Only the frames within sight are drawn, so a
// 50,000-point image costs what a screenful does. Main thread only.
class PopOutAdjustmentOverlay : public Gtk::Widget {
 public:
  // `regions` in page points, multiplied by `regionScale` into the image's points.
  PopOutAdjustmentOverlay(std::vector<CaptureAdjustmentRegion> regions,
                          CaptureDimensions::Size imageSize, double regionScale = 1.0);

 protected:
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                     int& minimumBaseline, int& naturalBaseline) const override;
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  std::vector<CaptureAdjustmentRegion> regions_;
  CaptureDimensions::Size imageSize_;
  double regionScale_;
};

}  // namespace kvn
