#pragma once

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gdk/x11/gdkx.h>
#include <glib.h>
#include <gtk/gtk.h>

#include "Support/MainLoop.hpp"

namespace kvn::test {

// Real X input for display tests: the pointer and keyboard of the test's X server, driven with
// xdotool, so the widgets (and the pages of web views) receive trusted events exactly as from the
// user. The widget must be shown in a mapped window on the X11 backend. Each call waits for
// xdotool to finish, not for the widgets to react: run the main loop afterwards.
namespace RealPointer {

// The command line of xdotool with `arguments`, as the spawn functions take it: the words and
// the null-ended list of pointers into them.
struct XdotoolCommand {
  explicit XdotoolCommand(const std::vector<std::string>& arguments) : words(arguments) {
    words.insert(words.begin(), "xdotool");
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
  }
  std::vector<std::string> words;
  std::vector<gchar*> argv;
};

// Runs xdotool with `arguments` on the test's display; whether it succeeded.
inline bool xdotool(const std::vector<std::string>& arguments) {
  XdotoolCommand command(arguments);
  gint status = 0;
  GError* error = nullptr;
  const bool spawned =
      g_spawn_sync(nullptr, command.argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                   nullptr, nullptr, &status, &error);
  if (error) g_error_free(error);
  return spawned && g_spawn_check_wait_status(status, nullptr);
}

// Starts xdotool with `arguments` and returns at once; `finished` runs on the default main
// context with whether it succeeded once it has ended. For the benchmarks, where waiting for the
// program inside a turn of the main loop would count as the loop's own stall. False, and
// `finished` never runs, when it cannot be started.
inline bool startXdotool(const std::vector<std::string>& arguments,
                         std::function<void(bool)> finished) {
  XdotoolCommand command(arguments);
  GPid pid = 0;
  GError* error = nullptr;
  // Descriptors left open let the library start the program with posix_spawn rather than a
  // fork, which copies the page tables of this large process on the main loop.
  const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                              G_SPAWN_LEAVE_DESCRIPTORS_OPEN);
  const bool spawned = g_spawn_async(nullptr, command.argv.data(), nullptr, flags, nullptr,
                                     nullptr, &pid, &error);
  if (error) g_error_free(error);
  if (!spawned) return false;
  g_child_watch_add_full(
      G_PRIORITY_DEFAULT, pid,
      +[](GPid child, gint status, gpointer data) {
        g_spawn_close_pid(child);
        (*static_cast<std::function<void(bool)>*>(data))(
            g_spawn_check_wait_status(status, nullptr));
      },
      new std::function<void(bool)>(std::move(finished)),
      +[](gpointer data) { delete static_cast<std::function<void(bool)>*>(data); });
  return true;
}

// The point (x, y) of `widget` in its X window's own coordinates, with the window's id; false
// when the widget is not in a realised X11 window or popover.
struct WindowPoint {
  unsigned long window = 0;
  int x = 0;
  int y = 0;
};

inline bool windowPoint(GtkWidget* widget, double x, double y, WindowPoint& result) {
  // The widget's own surface: its window's, or that of the popover (a menu) it lies in.
  GtkNative* native = gtk_widget_get_native(widget);
  if (!native) return false;
  GdkSurface* surface = gtk_native_get_surface(native);
  if (!surface || !GDK_IS_X11_SURFACE(surface)) return false;
  graphene_point_t point = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
  graphene_point_t inRoot;
  if (!gtk_widget_compute_point(widget, GTK_WIDGET(native), &point, &inRoot)) return false;
  double offsetX = 0;
  double offsetY = 0;
  gtk_native_get_surface_transform(native, &offsetX, &offsetY);
  result.window = gdk_x11_surface_get_xid(surface);
  result.x = static_cast<int>(std::lround(inRoot.x + offsetX));
  result.y = static_cast<int>(std::lround(inRoot.y + offsetY));
  return true;
}

// The widget of `widget`'s window that takes a click at the point (x, y) of `widget`, as the
// window has laid itself out last; null when the point is outside the window or the widget is in
// none. A widget that lies under another, or outside the scrolled area that shows it, is not the
// one a click there reaches.
inline GtkWidget* widgetUnder(GtkWidget* widget, double x, double y) {
  GtkRoot* root = gtk_widget_get_root(widget);
  if (!root) return nullptr;
  graphene_point_t point = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
  graphene_point_t inRoot;
  if (!gtk_widget_compute_point(widget, GTK_WIDGET(root), &point, &inRoot)) return nullptr;
  return gtk_widget_pick(GTK_WIDGET(root), inRoot.x, inRoot.y, GTK_PICK_DEFAULT);
}

// Moves the pointer over the point (x, y) of `widget`.
inline bool move(GtkWidget* widget, double x, double y) {
  WindowPoint at;
  if (!windowPoint(widget, x, y, at)) return false;
  return xdotool({"mousemove", "--window", std::to_string(at.window),
                  std::to_string(at.x), std::to_string(at.y)});
}

// Moves the pointer over the point (x, y) of `widget` and presses and releases `button` (1
// primary, 3 secondary) there.
inline bool click(GtkWidget* widget, double x, double y, int button = 1) {
  if (!move(widget, x, y)) return false;
  return xdotool({"click", std::to_string(button)});
}

// Presses and releases a key, named as X names it ("Escape", "Return"), in the window that has
// the keyboard focus.
inline bool key(const std::string& name) { return xdotool({"key", name}); }

// The X window of this process's mapped toplevel titled `title`, running the default main
// context until there is one; 0 when none came within `timeout`. Found among the toolkit's own
// windows: a search of the X server's window tree fails when a window goes while it is walked,
// as the window of the test before may still do.
inline unsigned long windowTitled(const std::string& title,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  unsigned long found = 0;
  waitUntil(
      [&] {
        GListModel* toplevels = gtk_window_get_toplevels();
        for (guint index = 0; index < g_list_model_get_n_items(toplevels); ++index) {
          auto* window = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, index));
          // The list keeps its own reference.
          g_object_unref(window);
          const char* shown = gtk_window_get_title(window);
          if (!shown || title != shown || !gtk_widget_get_mapped(GTK_WIDGET(window))) continue;
          GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
          if (surface && GDK_IS_X11_SURFACE(surface)) {
            found = gdk_x11_surface_get_xid(surface);
            return true;
          }
        }
        return false;
      },
      timeout);
  return found;
}

// Gives the keyboard focus to the X window `window` and presses and releases `keys` there, with
// no other modifier held.
inline bool keyInXWindow(unsigned long window, const std::string& keys) {
  return xdotool({"windowfocus", "--sync", std::to_string(window)}) &&
         xdotool({"key", "--clearmodifiers", keys});
}

// Gives the keyboard focus to this process's window titled `title` and presses and releases
// `keys` there ("ctrl+s"), with no other modifier held.
inline bool keyInWindow(const std::string& title, const std::string& keys) {
  const unsigned long window = windowTitled(title);
  return window != 0 && keyInXWindow(window, keys);
}

// Gives the keyboard focus to the X window of `widget` and presses and releases `keys` there
// ("Tab", "shift+Tab", "ctrl+Return"), with no other modifier held.
inline bool keyInWidgetWindow(GtkWidget* widget, const std::string& keys) {
  WindowPoint at;
  return windowPoint(widget, 0, 0, at) && keyInXWindow(at.window, keys);
}

}  // namespace RealPointer

}  // namespace kvn::test
