#pragma once

#include <gtkmm/window.h>

namespace kvn {

// Keeps a window's keyboard focus where the window's own keys reach the window.
//
// A window hands every key to its focus widget first, and the key travels from the root down to
// that widget: the window's own key handler and the application's shortcuts (Ctrl+Q, Ctrl+Y,
// Ctrl+comma) sit on the window. Two places keep the focus and the keys without the user asking
// for it:
// - A focus widget taken out of the window (the item detail is rebuilt for another item while a
//   button of it has the focus, as the button that opened a dialog or a menu keeps it after it
//   closes). The toolkit is meant to move the focus on at the next frame, but it can keep naming
//   the removed widget: every key then goes to a widget outside the window and nothing answers
//   until a click focuses something else. Once the focus widget has left the window, the
//   window's focus is unset on the next idle turn; a focus the toolkit moved into the window in
//   the meantime stays.
// - The menu bar. Its item takes the focus as soon as the pointer passes over it, and keeps it
//   after its menu closes (a command chosen, Escape, a click elsewhere): the arrows then move
//   through the bar and Delete reaches nothing while the window looks idle. Whenever the focus
//   is in the bar with none of its menus open, it goes back to the widget that had it before,
//   or nowhere when that widget has gone.
// Main thread only.
namespace WindowFocusGuard {

// Guards `window` for as long as it exists; installing twice changes nothing.
void install(Gtk::Window& window);

// Guards every window of the process, each one made later as it is made, whether or not it is
// one of the application's: the secondary windows rebuild parts of themselves while shown as the
// library window does, and dialogs and file panels have popovers of their own. Calling it again
// changes nothing.
void installOnEveryWindow();

}  // namespace WindowFocusGuard

}  // namespace kvn
