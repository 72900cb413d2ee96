#pragma once

#include <gtkmm/window.h>

namespace kvn {

// Keeps a window's keyboard focus inside the window.
//
// A window hands every key to its focus widget first, and the key travels from the root down to
// that widget: the window's own key handler and the application's shortcuts (Ctrl+Q, Ctrl+Y,
// Ctrl+comma) sit on the window. When the focus widget is taken out of the window (the item
// detail is rebuilt for another item while a button of it has the focus, as the button that
// opened a dialog or a menu keeps it after it closes), the toolkit is meant to move the focus on
// at the next frame, but it can keep naming the removed widget: every key then goes to a widget
// outside the window and nothing answers until a click focuses something else.
//
// The guard watches the focus widget; once it has left the window, the window's focus is unset
// on the next idle turn, so the keys reach the window again at once. A focus the toolkit moved
// into the window in the meantime stays. Main thread only.
namespace WindowFocusGuard {

// Guards `window` for as long as it exists; installing twice changes nothing.
void install(Gtk::Window& window);

}  // namespace WindowFocusGuard

}  // namespace kvn
