#pragma once

#include <gtkmm/window.h>

namespace kvn {

// The window of the running application that was active last; none without a running
// application or window. Nothing is added to the window's references: gtkmm's own
// Gtk::Application::get_active_window() adds one that nobody gives back, which keeps the
// window and everything in it alive after it was destroyed.
Gtk::Window* activeApplicationWindow();

}  // namespace kvn
