#pragma once

#include <functional>
#include <memory>

#include <gtkmm/box.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/separator.h>

#include "KavennaApp/BrowseWindow/BrowseAdjustmentBar.hpp"
#include "KavennaApp/BrowseWindow/BrowseGuidanceBar.hpp"
#include "KavennaApp/BrowseWindow/BrowseNavigationRow.hpp"
#include "KavennaApp/BrowseWindow/BrowsePaneStrip.hpp"
#include "KavennaApp/BrowseWindow/BrowseWorkflowBar.hpp"
#include "KavennaApp/Widgets/CapturePageAppearancePicker.hpp"

namespace kvn {

class BrowseModel;

// The whole content of the browse-and-capture window, from top to bottom: the navigation row,
// then the workflow bar and the guidance bar (or, while a page is adjusted, the adjustment bar),
// then the pane strip with the live web views, which takes the remaining space. Everything it
// shows comes from the window's browse model; every action calls the model or one of the
// owner's callbacks. Its one state of its own is the different-URL confirmation while it shows.
//
// Ctrl+S asks for a capture as the capture button does, and only while that button is enabled;
// Ctrl+W closes the window the view is shown in, as the window's close button does.
// Main thread only; the model must outlive the view.
class BrowseCaptureView : public Gtk::Box {
 public:
  struct Callbacks {
    // Captures the shown panes; true deletes the item the window was opened for after success.
    std::function<void(bool deleteOriginItemAfterSuccess)> onCapture;
    std::function<void()> onCancelCapture;
    // Whether the item the window was opened for may be deleted after the capture.
    std::function<bool()> canDeleteOriginItem;
    // Whether the item the window was opened for waits for capture, so that it stays in the
    // capture queue when another page is captured; none: it does not.
    std::function<bool()> isOriginItemWaiting;
  };

  BrowseCaptureView(BrowseModel& model, Callbacks callbacks);
  ~BrowseCaptureView() override;

  // The capture button or Ctrl+S: asks first when the page shown is not the one the window was
  // opened for, else captures.
  void requestCapture();

  BrowseNavigationRow& navigationRow() { return navigation_; }
  BrowseWorkflowBar& workflowBar() { return workflow_; }
  BrowseGuidanceBar& guidanceBar() { return guidance_; }
  BrowseAdjustmentBar& adjustmentBar() { return adjustment_; }
  BrowsePaneStrip& paneStrip() { return strip_; }
  CapturePageAppearancePicker& appearancePicker() { return picker_; }
  // The different-URL confirmation while it shows; none otherwise.
  Gtk::MessageDialog* differentURLConfirmation() { return confirmation_.get(); }

 private:
  void refresh();
  void showDifferentURLConfirmation();
  void closeConfirmation();

  BrowseModel& model_;
  Callbacks callbacks_;
  CapturePageAppearancePicker picker_;
  BrowseNavigationRow navigation_;
  Gtk::Separator navigationSeparator_;
  BrowseWorkflowBar workflow_;
  Gtk::Separator workflowSeparator_;
  BrowseGuidanceBar guidance_;
  BrowseAdjustmentBar adjustment_;
  Gtk::Separator stripSeparator_;
  BrowsePaneStrip strip_;
  std::unique_ptr<Gtk::MessageDialog> confirmation_;
};

}  // namespace kvn
