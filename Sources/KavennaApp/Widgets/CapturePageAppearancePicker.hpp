#pragma once

#include <array>

#include <gtkmm/box.h>
#include <gtkmm/togglebutton.h>
#include <sigc++/signal.h>

#include "KVNCore/Records/CapturePageAppearance.hpp"

namespace kvn {

// The segmented control of the capture and recording windows that chooses the colour scheme a
// page is shown and captured in: "システム", "ライト" and "ダーク", linked toggle buttons in
// one group, titled "撮影するページの表示モード" for assistive technologies. It keeps its
// natural size and never stretches.
//
// The control edits a value its owner holds: a choice of the user is announced with
// signalSelectionChanged, a value the owner sets is shown at once without being announced.
// Applying the value to web views is the owner's task. WebKitGTK has one appearance for all
// web content of the process, so the tooltip says that the choice reaches the pages of every
// open capture and recording window.
//
// Main thread only.
class CapturePageAppearancePicker : public Gtk::Box {
 public:
  CapturePageAppearancePicker();

  CapturePageAppearance selection() const { return selection_; }
  // Shows `value` as chosen, without announcing it.
  void setSelection(CapturePageAppearance value);
  // Emitted with the user's choice, once for each change.
  sigc::signal<void(CapturePageAppearance)>& signalSelectionChanged() { return changed_; }

  // While disabled the control still shows its value but ignores every click.
  void setDisabled(bool disabled);
  bool isDisabled() const { return disabled_; }

  // The segment of a value.
  Gtk::ToggleButton& segment(CapturePageAppearance value);

 private:
  void onToggled(CapturePageAppearance value);
  void showSelection();

  static constexpr std::array<CapturePageAppearance, 3> values{
      CapturePageAppearance::system, CapturePageAppearance::light, CapturePageAppearance::dark};

  std::array<Gtk::ToggleButton, 3> segments_;
  CapturePageAppearance selection_ = CapturePageAppearance::system;
  bool disabled_ = false;
  // Set while the control itself changes the buttons, whose toggles are then no user choice.
  bool updating_ = false;
  sigc::signal<void(CapturePageAppearance)> changed_;
};

}  // namespace kvn
