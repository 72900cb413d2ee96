#include "KavennaApp/Widgets/WindowKeepAbove.hpp"

#include <gdk/gdk.h>

// Last: the X11 headers define macros that clash with ordinary names.
#ifdef GDK_WINDOWING_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/x11/gdkx.h>
#endif

namespace kvn {

namespace {

#ifdef GDK_WINDOWING_X11

GdkSurface* x11SurfaceOf(Gtk::Window& window) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window.gobj()));
  return surface && GDK_IS_X11_SURFACE(surface) ? surface : nullptr;
}

Atom atomNamed(GdkSurface* surface, const char* name) {
  return gdk_x11_get_xatom_by_name_for_display(gdk_surface_get_display(surface), name);
}

// The window's own record of the state, which a window manager reads when it takes the window
// on. The toolkit writes the property when it maps the window, so it is added to afterwards.
void addAboveToProperty(GdkSurface* surface) {
  Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
  const Atom above = atomNamed(surface, "_NET_WM_STATE_ABOVE");
  XChangeProperty(display, gdk_x11_surface_get_xid(surface), atomNamed(surface, "_NET_WM_STATE"),
                  XA_ATOM, 32, PropModeAppend, reinterpret_cast<const unsigned char*>(&above), 1);
}

// Once it is mapped the window manager owns the state; the window asks it through the root
// window.
void askWindowManagerForAbove(GdkSurface* surface) {
  constexpr long addState = 1;
  constexpr long fromApplication = 1;
  Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = gdk_x11_surface_get_xid(surface);
  event.xclient.message_type = atomNamed(surface, "_NET_WM_STATE");
  event.xclient.format = 32;
  event.xclient.data.l[0] = addState;
  event.xclient.data.l[1] = static_cast<long>(atomNamed(surface, "_NET_WM_STATE_ABOVE"));
  event.xclient.data.l[3] = fromApplication;
  XSendEvent(display, DefaultRootWindow(display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

#endif

}  // namespace

void keepWindowAbove(Gtk::Window& window) {
#ifdef GDK_WINDOWING_X11
  // After the toolkit's own handling of the map, which shows the window.
  window.signal_map().connect([&window] {
    if (GdkSurface* surface = x11SurfaceOf(window)) {
      addAboveToProperty(surface);
      askWindowManagerForAbove(surface);
    }
  });
#else
  (void)window;
#endif
}

}  // namespace kvn
