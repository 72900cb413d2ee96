#include "KavennaApp/Widgets/WindowFocusGuard.hpp"

#include <gtk/gtk.h>

namespace kvn::WindowFocusGuard {

namespace {

constexpr const char* guardKey = "kvn-window-focus-guard";

// Lives as long as its window (the window's data) and refers to it without a reference.
struct Guard {
  GtkWindow* window = nullptr;
  // The focus widget being watched, with a reference of the guard's own: the window lets go of
  // its old focus widget before it announces the new one.
  GtkWidget* watched = nullptr;
  gulong rootChanged = 0;
  guint check = 0;

  void stopWatching() {
    if (!watched) return;
    // A widget destroyed while it had the focus has dropped its handlers already.
    if (g_signal_handler_is_connected(watched, rootChanged)) {
      g_signal_handler_disconnect(watched, rootChanged);
    }
    rootChanged = 0;
    g_object_unref(watched);
    watched = nullptr;
  }

  void watchFocus() {
    stopWatching();
    GtkWidget* focus = gtk_window_get_focus(window);
    if (!focus) return;
    watched = GTK_WIDGET(g_object_ref(focus));
    rootChanged = g_signal_connect(watched, "notify::root", G_CALLBACK(onRootChanged), this);
  }

  // The focus widget left (or joined) a widget tree: whether it is still this window's is
  // checked once the change that moved it has ended, on an idle turn before the next frame.
  static void onRootChanged(GtkWidget*, GParamSpec*, gpointer data) {
    auto* guard = static_cast<Guard*>(data);
    if (guard->check != 0) return;
    guard->check = g_idle_add_full(G_PRIORITY_HIGH_IDLE, &Guard::checkFocus, guard, nullptr);
  }

  static gboolean checkFocus(gpointer data) {
    auto* guard = static_cast<Guard*>(data);
    guard->check = 0;
    GtkWidget* focus = gtk_window_get_focus(guard->window);
    if (focus && gtk_widget_get_root(focus) != GTK_ROOT(guard->window)) {
      gtk_window_set_focus(guard->window, nullptr);
    }
    return G_SOURCE_REMOVE;
  }

  static void onFocusChanged(GtkWindow*, GParamSpec*, gpointer data) {
    static_cast<Guard*>(data)->watchFocus();
  }

  static void release(gpointer data) {
    auto* guard = static_cast<Guard*>(data);
    if (guard->check != 0) g_source_remove(guard->check);
    guard->stopWatching();
    delete guard;
  }
};

}  // namespace

void install(Gtk::Window& window) {
  GtkWindow* native = window.gobj();
  if (g_object_get_data(G_OBJECT(native), guardKey)) return;
  auto* guard = new Guard{.window = native};
  g_object_set_data_full(G_OBJECT(native), guardKey, guard, &Guard::release);
  g_signal_connect(native, "notify::focus-widget", G_CALLBACK(&Guard::onFocusChanged), guard);
  guard->watchFocus();
}

}  // namespace kvn::WindowFocusGuard
