#pragma once

#include <gtkmm/scrolledwindow.h>
#include <sigc++/connection.h>

namespace kvn {

// Shows a content without scrolling of its own in a scrolled window, and brings the control that
// takes the keyboard focus in it into view, as GTK's viewport does, but only a control drawn on
// the window's own surface.
//
// A menu opened from a button of the content hangs below that button in the widget tree while it
// shows on a surface of its own, and its items take the focus as the pointer passes over them.
// GTK's viewport measures such an item as if it lay in the content at the button and scrolls it
// into view: opening a submenu slid the content sideways and up under the open menu. The menu
// shows wherever it fits, so its items never need the content to move.
// Main thread only.
class FocusInView {
 public:
  // Makes `content` the child of `scroller`; both must outlive this object.
  FocusInView(Gtk::ScrolledWindow& scroller, Gtk::Widget& content);
  ~FocusInView();
  FocusInView(const FocusInView&) = delete;
  FocusInView& operator=(const FocusInView&) = delete;

 private:
  // Follows the focus of the window the scrolled window is shown in, while it is shown.
  void watchWindow();
  void reveal();

  Gtk::ScrolledWindow& scroller_;
  Gtk::Widget& content_;
  sigc::connection mapped_;
  sigc::connection unmapped_;
  sigc::connection focusMoved_;
};

}  // namespace kvn
