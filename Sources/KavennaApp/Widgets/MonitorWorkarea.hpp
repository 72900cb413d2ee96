#pragma once

#include <optional>

#include <gtkmm/window.h>

namespace kvn {

// The part of a monitor that windows may use, in pixels: without panels and docks where the
// windowing system says so (X11), else the whole monitor (Wayland keeps that to itself).
struct MonitorWorkarea {
  int width = 0;
  int height = 0;

  friend bool operator==(const MonitorWorkarea&, const MonitorWorkarea&) = default;

  // The work area of the monitor `window` is on; none for no window, before the window has a
  // surface, or when the monitor reports an empty area.
  static std::optional<MonitorWorkarea> showing(const Gtk::Window* window);
  // The work area a window about to open is given: that of the monitor of the application's
  // active window, else that of the display's first monitor; none without a display or monitor.
  static std::optional<MonitorWorkarea> forNewWindow();
};

}  // namespace kvn
