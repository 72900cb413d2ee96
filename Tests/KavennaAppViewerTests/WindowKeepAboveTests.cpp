#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include "KavennaApp/Widgets/WindowKeepAbove.hpp"
#include "Support/GtkInit.hpp"
#include "Support/MainLoop.hpp"

// Last: the X11 headers define macros that clash with ordinary names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/x11/gdkx.h>

namespace kvn {
namespace {

// The window-manager states the window asks for, as a window manager reads them when it takes
// the window on (the test's X server runs none, so the property stays as the window wrote it).
std::vector<Atom> requestedStates(Gtk::Window& window) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window.gobj()));
  GdkDisplay* display = gdk_surface_get_display(surface);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  std::vector<Atom> states;
  if (XGetWindowProperty(gdk_x11_display_get_xdisplay(display), gdk_x11_surface_get_xid(surface),
                         gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_STATE"), 0, 64,
                         False, XA_ATOM, &type, &format, &count, &remaining, &data) == Success &&
      data) {
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    states.assign(atoms, atoms + count);
    XFree(data);
  }
  return states;
}

TEST(WindowKeepAbove, AFloatingWindowAsksToBeKeptAboveOnX11) {
  test::initGtk();
  if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) GTEST_SKIP() << "not on X11";
  GdkDisplay* display = gdk_display_get_default();
  const Atom above = gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_STATE_ABOVE");

  Gtk::Window floating;
  keepWindowAbove(floating);
  floating.present();
  Gtk::Window ordinary;
  ordinary.present();
  ASSERT_TRUE(test::waitUntil([&] { return floating.get_mapped() && ordinary.get_mapped(); }));
  const std::vector<Atom> floatingStates = requestedStates(floating);
  EXPECT_NE(std::find(floatingStates.begin(), floatingStates.end(), above), floatingStates.end());
  const std::vector<Atom> ordinaryStates = requestedStates(ordinary);
  EXPECT_EQ(std::find(ordinaryStates.begin(), ordinaryStates.end(), above), ordinaryStates.end());
  floating.destroy();
  ordinary.destroy();
}

}  // namespace
}  // namespace kvn
