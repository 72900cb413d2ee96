#pragma once

#include <array>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/separator.h>
#include <gtkmm/togglebutton.h>

#include "KavennaApp/Widgets/WideOrStackedLayout.hpp"

namespace kvn {

class BrowseModel;

// The bar of the browse-and-capture window while the user hides elements of a page: it says
// that adjustment mode is on, picks the width being adjusted, reminds how hiding works, and
// offers undo, reset and done (also Escape). The page takes the clicks that hide elements; the
// bar only steers the model. One row when it fits, else stacked. Main thread only; the model
// must outlive the bar.
class BrowseAdjustmentBar : public Gtk::Box {
 public:
  explicit BrowseAdjustmentBar(BrowseModel& model);

  Gtk::Label& targetLabel() { return pcOnlyTarget_; }
  // The target width's buttons in the order PC, tablet, smartphone.
  Gtk::ToggleButton& targetButton(std::size_t index) { return targets_.at(index); }
  // Undo and reset with their titles (one row) and as symbols alone (stacked).
  Gtk::Button& undoButton() { return undo_; }
  Gtk::Button& compactUndoButton() { return compactUndo_; }
  Gtk::Button& resetButton() { return reset_; }
  Gtk::Button& compactResetButton() { return compactReset_; }
  Gtk::Button& doneButton() { return done_; }
  bool isWide() const { return layout_.isWide(); }

 private:
  void refresh();

  BrowseModel& model_;
  Gtk::Box status_;
  Gtk::Separator firstSeparator_{Gtk::Orientation::VERTICAL};
  Gtk::Box target_;
  Gtk::Label pcOnlyTarget_;
  Gtk::Box targetChoice_;
  Gtk::Box targetButtons_;
  std::array<Gtk::ToggleButton, 3> targets_;
  Gtk::Box action_;
  Gtk::Separator secondSeparator_{Gtk::Orientation::VERTICAL};
  Gtk::Button undo_;
  Gtk::Button compactUndo_;
  Gtk::Button reset_;
  Gtk::Button compactReset_;
  Gtk::Button done_;
  bool updating_ = false;
  // Declared last: it goes first and hands its children back while they still exist.
  WideOrStackedLayout layout_;
};

}  // namespace kvn
