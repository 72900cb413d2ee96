#include "KavennaApp/MainWindow/SidebarListView.hpp"

#include <gtkmm/eventcontrollerkey.h>

#include "KavennaApp/MainWindow/MainWindowStyle.hpp"

namespace kvn {

namespace {

// Gives the keyboard focus to the first (or, with `last`, the last) shown widget inside `widget`
// that takes it; whether one did.
bool focusShownWidget(Gtk::Widget& widget, bool last) {
  if (!widget.get_visible() || !widget.is_sensitive()) return false;
  // A widget that takes no focus itself may hold one that does (a row of the list is focusable
  // for the list's own selection, which the sidebar does not use).
  if (widget.get_focusable() && widget.get_can_focus() && widget.grab_focus()) return true;
  for (Gtk::Widget* child = last ? widget.get_last_child() : widget.get_first_child(); child;
       child = last ? child->get_prev_sibling() : child->get_next_sibling()) {
    if (focusShownWidget(*child, last)) return true;
  }
  return false;
}

}  // namespace

SidebarListView::SidebarListView() {
  MainWindowStyle::install();
  add_css_class(MainWindowStyle::sidebarListClass);

  auto keys = Gtk::EventControllerKey::create();
  keys->signal_key_pressed().connect(
      [this](guint keyval, guint, Gdk::ModifierType state) {
        if (keyval != GDK_KEY_Tab && keyval != GDK_KEY_KP_Tab && keyval != GDK_KEY_ISO_Left_Tab) {
          return false;
        }
        // With Control or Alt, Tab is the window's.
        if ((state & (Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::ALT_MASK)) !=
            Gdk::ModifierType{}) {
          return false;
        }
        const bool shift =
            (state & Gdk::ModifierType::SHIFT_MASK) == Gdk::ModifierType::SHIFT_MASK;
        // Where no row is left to take the focus, the window moves it on past the list.
        return moveFocus(!shift && keyval != GDK_KEY_ISO_Left_Tab);
      },
      false);
  add_controller(keys);
}

bool SidebarListView::moveFocus(bool forward) {
  Gtk::Widget* from = get_focus_child();
  if (!from) return false;
  if (child_focus(forward ? Gtk::DirectionType::TAB_FORWARD : Gtk::DirectionType::TAB_BACKWARD)) {
    return true;
  }
  // The toolkit's list keeps the rows out of view unmapped, and its Tab passes over unmapped
  // rows: the focus would leave the list at the last row in view. The rows beyond take it here,
  // in the order of the list (the list's children are its rows in that order), and the list
  // scrolls to the row that has it.
  for (Gtk::Widget* row = forward ? from->get_next_sibling() : from->get_prev_sibling(); row;
       row = forward ? row->get_next_sibling() : row->get_prev_sibling()) {
    if (focusShownWidget(*row, !forward)) return true;
  }
  return false;
}

}  // namespace kvn
