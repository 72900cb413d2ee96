#pragma once

#include <array>
#include <functional>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/separator.h>
#include <gtkmm/stack.h>
#include <gtkmm/togglebutton.h>

#include "KavennaApp/Browse/BrowseMessageKind.hpp"
#include "KavennaApp/Widgets/WideOrStackedLayout.hpp"

namespace kvn {

class BrowseModel;

// The bar of the browse-and-capture window with the work on the shown page: scroll
// synchronisation, the widths shown, the page appearance (a picker the owner makes), page
// adjustment, scrolling to the bottom, stopping an infinite scroll, the capture button and the
// one-line status. All in one row when it fits, else in two. The controls keep their places
// under the pointer: the status takes what is left of its row (a long message is cut short,
// whole in its tooltip) and a message coming or going never moves the controls to another row,
// and the scroll synchronisation switch leaves its place empty while only the PC pane shows.
// Main thread only; the model must outlive the bar.
class BrowseWorkflowBar : public Gtk::Box {
 public:
  struct Actions {
    // The capture button: the owner asks first when the page is not the one the window was
    // opened for.
    std::function<void()> requestCapture;
    // "ページを調整": page adjustment starts on the PC pane.
    std::function<void()> beginPageAdjustment;
  };

  // The picker must outlive the bar.
  BrowseWorkflowBar(BrowseModel& model, Gtk::Widget& appearancePicker, Actions actions);

  Gtk::CheckButton& scrollSyncCheck() { return scrollSync_; }
  // The width modes' buttons in the order pc, pcSp, all.
  Gtk::ToggleButton& widthModeButton(std::size_t index) { return widthModes_.at(index); }
  Gtk::Button& pageAdjustmentButton() { return adjust_; }
  Gtk::Button& scrollToBottomButton() { return scrollToBottom_; }
  Gtk::Button& infiniteScrollButton() { return infiniteScroll_; }
  Gtk::Button& captureButton() { return capture_; }
  Gtk::Box& statusRow() { return status_; }
  Gtk::Label& statusLabel() { return statusText_; }
  Gtk::Image& statusSymbol() { return statusSymbol_; }
  bool isWide() const { return layout_.isWide(); }
  // The least width the status keeps in its row, so that a message is never left no room.
  static constexpr int statusMinimumWidth = 160;

  // Page adjustment may begin: nothing is busy, loading or settling and the PC pane is ready.
  static bool canBeginPageAdjustment(BrowseModel& model);

 private:
  void refresh();
  void showStatusKind(BrowseMessageKind kind);

  BrowseModel& model_;
  Actions actions_;
  Gtk::CheckButton scrollSync_;
  // The switch, or an empty place of its size.
  Gtk::Stack scrollSyncPlace_;
  Gtk::Box scrollSyncAbsent_;
  Gtk::Box widthMode_;
  Gtk::Box widthModeButtons_;
  std::array<Gtk::ToggleButton, 3> widthModes_;
  Gtk::Separator firstSeparator_{Gtk::Orientation::VERTICAL};
  Gtk::Separator secondSeparator_{Gtk::Orientation::VERTICAL};
  Gtk::Button adjust_;
  Gtk::Button scrollToBottom_;
  Gtk::Image scrollToBottomIcon_;
  Gtk::Label scrollToBottomLabel_;
  Gtk::Button infiniteScroll_;
  Gtk::Button capture_;
  Gtk::Label captureLabel_;
  // The status's place, which stays while the status row inside it comes and goes.
  Gtk::Box statusPlace_;
  Gtk::Box status_;
  Gtk::Image statusSymbol_;
  Gtk::Label statusText_;
  // Declared last: it goes first and hands its children back while they still exist.
  WideOrStackedLayout layout_;
  bool updating_ = false;
};

}  // namespace kvn
