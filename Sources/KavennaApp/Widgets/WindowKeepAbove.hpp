#pragma once

#include <gtkmm/window.h>

namespace kvn {

// Asks the window manager to keep `window` above ordinary windows, as a floating panel: where
// the windowing system lets an application ask (X11, through the window-manager state "above"),
// each time the window is mapped. Wayland leaves the stacking to
// the compositor, and there the window stacks like any other. Main thread only.
void keepWindowAbove(Gtk::Window& window);

}  // namespace kvn
