/*
 * Finds, resizes, maximises and closes X11 windows from outside the program that owns them. Apart
 * from x11WindowOf, each function opens a server connection of its own, which DisplayPtr closes on
 * return, so calls share nothing but window IDs, which mean the same on every connection to one
 * server. shownWindows and x11WindowOf supply such IDs, and the other functions act on them.
 */
#include "ProgramWindows.hpp"

#include <gdk/x11/gdkx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <memory>

namespace kvn::test {

namespace {

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// One property of `window` as raw data, or none.
struct Property {
  // Owned here and released by the destructor. Pass a Property by reference and use a new one for
  // each read: a copy would free the same data twice, and a second read would overwrite the
  // pointer.
  unsigned char* data = nullptr;
  unsigned long count = 0;
  ~Property() {
    if (data) XFree(data);
  }
};

bool readProperty(Display* display, Window window, Atom name, Atom type, Property& property) {
  Atom actualType = None;
  int format = 0;
  unsigned long remaining = 0;
  // The length of 1024 counts 32-bit units, so at most 4096 bytes are read. A property of another
  // type still returns Success but without items, hence the further checks.
  return XGetWindowProperty(display, window, name, 0, 1024, False, type, &actualType, &format,
                            &property.count, &remaining, &property.data) == Success &&
         actualType == type && property.data && property.count > 0;
}

}  // namespace

std::vector<ProgramWindow> shownWindows(pid_t pid) {
  std::vector<ProgramWindow> windows;
  const DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) return windows;
  Display* x = display.get();
  const Atom pidAtom = XInternAtom(x, "_NET_WM_PID", False);
  const Atom nameAtom = XInternAtom(x, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(x, "UTF8_STRING", False);
  Window root = None;
  Window parent = None;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) return windows;
  for (unsigned int index = 0; index < count; ++index) {
    const Window window = children[index];
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(x, window, &attributes) || attributes.map_state != IsViewable) {
      continue;
    }
    Property owner;
    if (!readProperty(x, window, pidAtom, XA_CARDINAL, owner)) continue;
    // Xlib hands over 32-bit items as an array of long, 8 bytes each on 64-bit Linux, so the PID
    // is read as unsigned long and not as a 32-bit integer.
    if (static_cast<pid_t>(*reinterpret_cast<unsigned long*>(owner.data)) != pid) continue;
    Property name;
    std::string title;
    if (readProperty(x, window, nameAtom, utf8, name)) {
      title.assign(reinterpret_cast<const char*>(name.data), name.count);
    }
    windows.push_back({window, title});
  }
  if (children) XFree(children);
  return windows;
}

unsigned long x11WindowOf(GdkSurface* surface) {
  if (!surface || !GDK_IS_X11_SURFACE(surface)) return 0;
  return gdk_x11_surface_get_xid(surface);
}

bool resizeFromOutside(unsigned long window, int width, int height) {
  const DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) return false;
  XResizeWindow(display.get(), window, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XSync(display.get(), False);
  return true;
}

bool maximizeFromOutside(unsigned long window, int width, int height) {
  const DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) return false;
  Display* x = display.get();
  const Atom states[] = {XInternAtom(x, "_NET_WM_STATE_MAXIMIZED_VERT", False),
                         XInternAtom(x, "_NET_WM_STATE_MAXIMIZED_HORZ", False)};
  // Written before the resize, so the program is told that it is maximised before its new size
  // arrives. Replacing drops any other state the property held.
  XChangeProperty(x, window, XInternAtom(x, "_NET_WM_STATE", False), XA_ATOM, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(states), 2);
  XResizeWindow(x, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XSync(x, False);
  return true;
}

bool askToClose(unsigned long window) {
  const DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) return false;
  Display* x = display.get();
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With NoEventMask the server sends the event to the client that created the window. That
  // program decides whether to close, so true says only that the message went out.
  const bool sent = XSendEvent(x, window, False, NoEventMask, &event) != 0;
  XSync(x, False);
  return sent;
}

}  // namespace kvn::test
