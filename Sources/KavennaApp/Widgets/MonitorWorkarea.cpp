#include "KavennaApp/Widgets/MonitorWorkarea.hpp"

#include <gdk/gdk.h>
#include "KVNPlatform/Base/GLibPtr.hpp"
#include "KavennaApp/Widgets/ActiveWindow.hpp"

// Last: the X11 headers define macros that clash with ordinary names.
#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif

namespace kvn {

namespace {

std::optional<MonitorWorkarea> workareaOf(GdkMonitor* monitor) {
  if (!monitor) return std::nullopt;
  GdkRectangle area{};
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_MONITOR(monitor)) {
    gdk_x11_monitor_get_workarea(monitor, &area);
  } else {
    gdk_monitor_get_geometry(monitor, &area);
  }
#else
  gdk_monitor_get_geometry(monitor, &area);
#endif
  if (area.width <= 0 || area.height <= 0) return std::nullopt;
  return MonitorWorkarea{.width = area.width, .height = area.height};
}

}  // namespace

std::optional<MonitorWorkarea> MonitorWorkarea::showing(const Gtk::Window* window) {
  if (!window) return std::nullopt;
  GdkSurface* surface =
      gtk_native_get_surface(GTK_NATIVE(const_cast<GtkWindow*>(window->gobj())));
  if (!surface) return std::nullopt;
  return workareaOf(
      gdk_display_get_monitor_at_surface(gdk_surface_get_display(surface), surface));
}

std::optional<MonitorWorkarea> MonitorWorkarea::forNewWindow() {
  if (auto area = showing(activeApplicationWindow())) return area;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GListModel* monitors = gdk_display_get_monitors(display);
  if (g_list_model_get_n_items(monitors) == 0) return std::nullopt;
  const GObjectPtr<GdkMonitor> first(static_cast<GdkMonitor*>(g_list_model_get_item(monitors, 0)));
  return workareaOf(first.get());
}

}  // namespace kvn
