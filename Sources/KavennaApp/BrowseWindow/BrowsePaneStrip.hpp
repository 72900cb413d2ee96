#pragma once

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/revealer.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>
#include <gtkmm/viewport.h>
#include <sigc++/connection.h>

#include "KavennaApp/Browse/BrowseModel.hpp"
#include "KavennaApp/Browse/BrowseModelState.hpp"
#include "KavennaApp/BrowseWindow/BrowsePaneColumn.hpp"
#include "KVNCore/Records/CaptureWidths.hpp"
#include "KVNCore/Records/ResponsiveWidth.hpp"

namespace kvn {

// The lower, largest area of the browse-and-capture window: the browse model's live panes side
// by side at their true sizes, never scaled, from left to right the smartphone pane (while the
// follower panes are shown), the tablet pane (while it is shown) and always the PC pane, each a
// BrowsePaneColumn. The row of panes is left-aligned with 16 pixels between the panes and around
// them, and scrolls both ways when the window is smaller. Only the user scrolls the strip: the
// focus moving into a pane (a click on a link, the adjustment mode) leaves it where it is, so the
// pane headers and the other panes stay in view.
//
// While a capture runs (the model's isBusy), a cover lies over the whole strip, fading in and
// out: a spinner, the capture's progress and a button that stops the capture. The cover takes
// every click meant for the panes beneath it.
//
// The strip keeps no state of its own: it follows the model's published properties and the
// panes' loading and URL changes. The web views are the model's; the strip places them in its
// columns as the panes appear, lets them go as they disappear and when the strip goes, and
// never destroys them.
//
// Main thread only. The model must outlive the strip.
class BrowsePaneStrip : public Gtk::Overlay {
 public:
  // Space between the panes and around the row.
  static constexpr int spacing = 16;
  // How long the capture cover takes to fade in or out.
  static constexpr int coverFadeMilliseconds = 200;

  // `onCancelCapture` runs once for each press of the cover's stop button. `widths` gives the
  // panes' sizes.
  BrowsePaneStrip(BrowseModel& model, std::function<void()> onCancelCapture,
                  CaptureWidths widths = {});
  ~BrowsePaneStrip() override;
  BrowsePaneStrip(const BrowsePaneStrip&) = delete;
  BrowsePaneStrip& operator=(const BrowsePaneStrip&) = delete;

  // The width the row of the shown panes needs: their widths, the spaces between them and the
  // margins on both sides. 1312, 1718 and 2502 for PC alone, PC and smartphone, and all three at
  // the built-in widths.
  static int panesContentWidth(const BrowseModelState& state, const CaptureWidths& widths = {});

  // The width the strip needs to show its panes whole without scrolling sideways: the row of
  // the shown panes with its margins as laid out, and the vertical scroll bar where that takes
  // room of its own.
  int neededWidth() const;

  // The widths of the shown panes, from left to right.
  static std::vector<ResponsiveWidth> shownWidths(const BrowseModelState& state);

  // The column of a width, shown or not.
  BrowsePaneColumn& column(ResponsiveWidth width);
  // The shown columns, from left to right.
  std::vector<BrowsePaneColumn*> shownColumns();

  // The parts, for tests and for the window.
  Gtk::ScrolledWindow& scroller() { return scroller_; }
  Gtk::Box& row() { return row_; }
  // The capture cover; shown while the model is busy.
  Gtk::Revealer& busyCover() { return cover_; }
  Gtk::Label& progressLabel() { return progress_; }
  Gtk::Button& cancelButton() { return cancel_; }

 private:
  void refresh();
  void refreshPanes();
  void refreshCover();
  void placeColumns();
  void connectPaneSignals();
  void disconnectPaneSignals();
  static void onPaneNotify(void* object, void* property, void* data);

  BrowseModel& model_;
  std::function<void()> onCancelCapture_;
  CaptureWidths widths_;
  // By pane index: PC, tablet, smartphone.
  std::array<std::unique_ptr<BrowsePaneColumn>, 3> columns_;
  std::vector<ResponsiveWidth> placed_;

  Gtk::ScrolledWindow scroller_;
  Gtk::Viewport viewport_{nullptr, nullptr};
  Gtk::Box row_{Gtk::Orientation::HORIZONTAL, spacing};
  Gtk::Revealer cover_;
  Gtk::Box coverBackground_{Gtk::Orientation::VERTICAL};
  Gtk::Box coverContent_{Gtk::Orientation::VERTICAL, 12};
  Gtk::Spinner spinner_;
  Gtk::Label progress_;
  Gtk::Button cancel_;

  sigc::connection propertyChanged_;
  // The web views' notify handlers, with the object each is connected on.
  std::vector<std::pair<void*, unsigned long>> paneHandlers_;
};

}  // namespace kvn
