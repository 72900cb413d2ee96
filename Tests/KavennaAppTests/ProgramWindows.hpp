#pragma once

#include <sys/types.h>

#include <gdk/gdk.h>

#include <string>
#include <vector>

namespace kvn::test {

// The top-level windows of another program on the test's X server (the display DISPLAY names),
// seen and closed from outside as a window manager sees and closes them. Kept apart from the
// tests because Xlib's macros clash with GoogleTest and gtkmm.
struct ProgramWindow {
  unsigned long id = 0;
  std::string title;
};

// The mapped top-level windows whose owner is the process `pid` (their _NET_WM_PID), in the
// server's stacking order; none when the display cannot be opened.
std::vector<ProgramWindow> shownWindows(pid_t pid);

// The X11 window of a toolkit surface in this program; 0 when there is none.
unsigned long x11WindowOf(GdkSurface* surface);

// Resizes `window` from outside, as a window manager does when the user drags its border;
// whether the request was sent.
bool resizeFromOutside(unsigned long window, int width, int height);

// Maximises `window` from outside the way a window manager does: marks it maximised in its
// _NET_WM_STATE and gives it `width` × `height`. Whether the changes were sent.
bool maximizeFromOutside(unsigned long window, int width, int height);

// Asks `window` to close the way a window manager does when its close button is pressed (a
// WM_DELETE_WINDOW message); whether the message was sent.
bool askToClose(unsigned long window);

}  // namespace kvn::test
