#pragma once

#include <algorithm>
#include <optional>

#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/widget.h>

#include "KavennaApp/Browse/BrowsePaneFailure.hpp"
#include "KavennaApp/Browse/BrowsePaneStatus.hpp"
#include "KVNCore/Records/CaptureWidths.hpp"
#include "KVNCore/Records/ResponsiveWidth.hpp"

typedef struct _GtkWidget GtkWidget;

namespace kvn {

// One pane of the browse window's strip: a column exactly as wide as its capture width, with a
// header that names the width and tells the pane's state, and below it the pane's live web view
// at its true size, framed with rounded corners. A pane whose load failed shows, in place of the
// page, the address it tried and why it failed. While another width is adjusted, a dark cover
// lies over the whole column and takes every click, so the page gets none.
//
// The web view belongs to the browse model: the column only places it (`attach`) and lets it go
// again (`detach`, and when the column goes), never destroying it.
//
// Main thread only.
class BrowsePaneColumn : public Gtk::Widget {
 public:
  // Space between the header and the web view.
  static constexpr int headerGap = 6;
  // The lowest height of a web view, whatever the width's viewport height.
  static constexpr int minimumWebViewHeight = 200;
  // Space between the header's items.
  static constexpr int headerSpacing = 6;

  // The height of a pane's web view for a viewport height: at least minimumWebViewHeight.
  static int webViewHeight(int viewportHeightPoints) {
    return std::max(viewportHeightPoints, minimumWebViewHeight);
  }

  // What the column shows of its pane's state.
  struct Look {
    BrowsePaneStatus status = BrowsePaneStatus::notLoaded;
    // This width is the one being adjusted: the header's mark and the accent outline.
    bool isAdjusted = false;
    // Another width is being adjusted: the cover.
    bool isDimmed = false;
    // Why the pane's last load failed: shown over the web view.
    std::optional<BrowsePaneFailure> failure;

    bool operator==(const Look&) const = default;
  };

  BrowsePaneColumn(ResponsiveWidth width, CaptureWidths::Size size);
  ~BrowsePaneColumn() override;
  BrowsePaneColumn(const BrowsePaneColumn&) = delete;
  BrowsePaneColumn& operator=(const BrowsePaneColumn&) = delete;

  ResponsiveWidth width() const { return width_; }
  CaptureWidths::Size size() const { return size_; }

  // Places the web view in the frame at the column's size, taking it from the container it is
  // in. Another web view placed before is let go first.
  void attach(GtkWidget* webView);
  // Lets the web view go without destroying it; nothing when none is placed.
  void detach();
  // The placed web view; null when none.
  GtkWidget* webView() const { return webView_; }

  void setLook(const Look& look);
  const Look& look() const { return look_; }

  // The parts, for tests and for the strip.
  Gtk::Label& titleLabel() { return title_; }
  Gtk::Label& heightLabel() { return height_; }
  Gtk::Label& statusLabel() { return status_; }
  Gtk::Widget& statusDot() { return dot_; }
  Gtk::Widget& adjustmentMark() { return mark_; }
  Gtk::Widget& dimmingCover() { return dimming_; }
  Gtk::Widget& frame() { return frame_; }
  Gtk::Widget& failurePanel() { return failurePanel_; }
  Gtk::Label& failureAddressLabel() { return failureAddress_; }
  Gtk::Label& failureReasonLabel() { return failureReason_; }
  Gtk::Label& failureHintLabel() { return failureHint_; }

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                     int& minimumBaseline, int& naturalBaseline) const override;
  void size_allocate_vfunc(int width, int height, int baseline) override;

 private:
  int headerHeight() const;
  void buildFailurePanel();
  void showFailure(const std::optional<BrowsePaneFailure>& failure);

  ResponsiveWidth width_;
  CaptureWidths::Size size_;
  Look look_;
  bool lookShown_ = false;
  GtkWidget* webView_ = nullptr;

  Gtk::Box header_{Gtk::Orientation::HORIZONTAL, headerSpacing};
  Gtk::Box dot_;
  Gtk::Label title_;
  Gtk::Label height_;
  Gtk::Label status_;
  Gtk::Box mark_{Gtk::Orientation::HORIZONTAL, 3};
  Gtk::Image markIcon_;
  Gtk::Label markLabel_;
  Gtk::Overlay frame_;
  Gtk::Box outline_;
  Gtk::Box failurePanel_{Gtk::Orientation::VERTICAL, 8};
  Gtk::Label failureTitle_;
  Gtk::Label failureAddress_;
  Gtk::Label failureReason_;
  Gtk::Label failureHint_;
  Gtk::Label failureDetail_;
  Gtk::Box dimming_;
};

}  // namespace kvn
