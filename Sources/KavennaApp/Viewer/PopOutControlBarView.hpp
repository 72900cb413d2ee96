#pragma once

#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/dropdown.h>
#include <gtkmm/label.h>
#include <gtkmm/scale.h>
#include <gtkmm/togglebutton.h>
#include <sigc++/connection.h>

#include "KavennaApp/Widgets/FirstFittingLayout.hpp"

namespace kvn {

class PopOutWindowController;

// The viewer's control bar: the width picker, the outline check box and the opacity slider. It
// shows its regular layout (a segmented picker) when that fits the window's width, else its
// compact one (a pop-up menu). Both follow the controller's state and change it. Main thread
// only; the controller must outlive the bar.
class PopOutControlBarView : public Gtk::Box {
 public:
  explicit PopOutControlBarView(PopOutWindowController& controller);
  ~PopOutControlBarView() override;

  // The parts of one layout, for tests.
  struct Layout {
    Gtk::Box box{Gtk::Orientation::HORIZONTAL};
    // With fewer than two options: the only label instead of a picker.
    Gtk::Label* onlyLabel = nullptr;
    std::vector<Gtk::ToggleButton*> segments;
    Gtk::DropDown* menu = nullptr;
    Gtk::CheckButton outlines;
    Gtk::Scale opacity;
    Gtk::Label percent;
  };
  const Layout& regular() const { return regular_; }
  const Layout& compact() const { return compact_; }
  // 0 while the regular layout is shown, 1 for the compact one.
  int shownLayout() const { return layouts_.shownIndex(); }

 private:
  void build(Layout& layout, bool compact);
  void buildPicker(Layout& layout, bool compact);
  void buildOpacity(Layout& layout, int sliderWidth);
  void update();

  PopOutWindowController& controller_;
  Layout regular_;
  Layout compact_;
  // After the layouts it shows, so it lets them go before they are destroyed.
  FirstFittingLayout layouts_;
  // Set while the bar shows the controller's state, so the controls' own signals do not write
  // it back.
  bool updating_ = false;
  sigc::connection changed_;
};

}  // namespace kvn
