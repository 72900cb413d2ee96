#include "KavennaApp/Widgets/WindowFocusGuard.hpp"

#include <gtk/gtk.h>

namespace kvn::WindowFocusGuard {

namespace {

constexpr const char* guardKey = "kvn-window-focus-guard";
// Marks a popover (a menu of the menu bar among them) with the window whose guard already watches
// its closing.
constexpr const char* watchedMenuKey = "kvn-window-focus-guard-menu";

GtkWidget* menuBarOf(GtkWidget* widget) {
  return widget ? gtk_widget_get_ancestor(widget, GTK_TYPE_POPOVER_MENU_BAR) : nullptr;
}

GtkWidget* popoverOf(GtkWidget* widget) {
  return widget ? gtk_widget_get_ancestor(widget, GTK_TYPE_POPOVER) : nullptr;
}

// Whether a menu of the bar (a submenu included) is on the screen.
bool hasOpenMenu(GtkWidget* widget) {
  if (GTK_IS_POPOVER(widget) && gtk_widget_get_mapped(widget)) return true;
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
       child = gtk_widget_get_next_sibling(child)) {
    if (hasOpenMenu(child)) return true;
  }
  return false;
}

// Lives as long as its window (the window's data) and refers to it without a reference.
struct Guard {
  GtkWindow* window = nullptr;
  // The focus widget being watched, with a reference of the guard's own: the window lets go of
  // its old focus widget before it announces the new one.
  GtkWidget* watched = nullptr;
  gulong rootChanged = 0;
  // The last focus widget outside the menu bar and the popovers, without a reference.
  GWeakRef contentFocus{};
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
    if (GtkWidget* bar = menuBarOf(focus)) {
      watchMenus(bar);
      scheduleCheck();
    } else if (GtkWidget* popover = popoverOf(focus)) {
      for (; popover; popover = popoverOf(gtk_widget_get_parent(popover))) watchClosing(popover);
      scheduleCheck();
    } else {
      g_weak_ref_set(&contentFocus, focus);
    }
    if (!focus) return;
    watched = GTK_WIDGET(g_object_ref(focus));
    rootChanged = g_signal_connect(watched, "notify::root", G_CALLBACK(onRootChanged), this);
  }

  // Checks the focus again whenever a menu of the bar closes: the bar keeps the focus its item
  // took when the menu opened.
  void watchMenus(GtkWidget* widget) {
    if (GTK_IS_POPOVER(widget)) watchClosing(widget);
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
         child = gtk_widget_get_next_sibling(child)) {
      watchMenus(child);
    }
  }

  // Checks the focus again whenever `popover` closes. A popover can outlive the window (one
  // kept by its owner and given another parent), so its handler ends with the window: the
  // toolkit stops calling it once the window is disposed, before the guard goes.
  void watchClosing(GtkWidget* popover) {
    if (g_object_get_data(G_OBJECT(popover), watchedMenuKey) == window) return;
    g_object_set_data(G_OBJECT(popover), watchedMenuKey, window);
    g_signal_connect_object(popover, "unmap", G_CALLBACK(+[](GtkWindow* window, GtkWidget*) {
                              if (auto* guard = of(window)) guard->scheduleCheck();
                            }),
                            window, G_CONNECT_SWAPPED);
  }

  // The guard of `window`, or none.
  static Guard* of(GtkWindow* window) {
    return static_cast<Guard*>(g_object_get_data(G_OBJECT(window), guardKey));
  }

  // The focus is checked once the change that moved it has ended, on an idle turn before the
  // next frame.
  void scheduleCheck() {
    if (check != 0) return;
    check = g_idle_add_full(G_PRIORITY_HIGH_IDLE, &Guard::checkFocus, this, nullptr);
  }

  static void onRootChanged(GtkWidget*, GParamSpec*, gpointer data) {
    static_cast<Guard*>(data)->scheduleCheck();
  }

  static gboolean checkFocus(gpointer data) {
    auto* guard = static_cast<Guard*>(data);
    guard->check = 0;
    GtkWindow* window = guard->window;
    GtkWidget* focus = gtk_window_get_focus(window);
    if (focus && gtk_widget_get_root(focus) != GTK_ROOT(window)) {
      gtk_window_set_focus(window, nullptr);
    } else if (GtkWidget* bar = menuBarOf(focus); bar && !hasOpenMenu(bar)) {
      guard->giveBack();
    } else if (GtkWidget* popover = popoverOf(focus); popover && !gtk_widget_get_mapped(popover)) {
      guard->giveBack();
    }
    return G_SOURCE_REMOVE;
  }

  // The focus goes back to where it was before the menu bar or a popover took it, or nowhere
  // when that widget has left the window or can no longer take it.
  void giveBack() {
    auto* previous = static_cast<GtkWidget*>(g_weak_ref_get(&contentFocus));
    const bool canTakeIt = previous && gtk_widget_get_root(previous) == GTK_ROOT(window) &&
                           gtk_widget_get_mapped(previous) && gtk_widget_grab_focus(previous);
    if (!canTakeIt) gtk_window_set_focus(window, nullptr);
    if (previous) g_object_unref(previous);
  }

  static void onFocusChanged(GtkWindow*, GParamSpec*, gpointer data) {
    static_cast<Guard*>(data)->watchFocus();
  }

  static void release(gpointer data) {
    auto* guard = static_cast<Guard*>(data);
    if (guard->check != 0) g_source_remove(guard->check);
    guard->stopWatching();
    g_weak_ref_clear(&guard->contentFocus);
    delete guard;
  }
};

void guardWindow(GtkWindow* window) {
  if (Guard::of(window)) return;
  auto* guard = new Guard{.window = window};
  g_weak_ref_init(&guard->contentFocus, nullptr);
  g_object_set_data_full(G_OBJECT(window), guardKey, guard, &Guard::release);
  g_signal_connect(window, "notify::focus-widget", G_CALLBACK(&Guard::onFocusChanged), guard);
  guard->watchFocus();
}

// Guards the `count` windows from `position` on in the process's list of windows.
void guardListed(GListModel* windows, guint position, guint count) {
  for (guint index = position; index < position + count; ++index) {
    auto* window = static_cast<GtkWindow*>(g_list_model_get_item(windows, index));
    guardWindow(window);
    g_object_unref(window);
  }
}

}  // namespace

void install(Gtk::Window& window) { guardWindow(window.gobj()); }

void installOnEveryWindow() {
  static const bool installed = [] {
    GListModel* windows = gtk_window_get_toplevels();
    guardListed(windows, 0, g_list_model_get_n_items(windows));
    const auto changed = +[](GListModel* list, guint position, guint, guint added, gpointer) {
      guardListed(list, position, added);
    };
    g_signal_connect(windows, "items-changed", G_CALLBACK(changed), nullptr);
    return true;
  }();
  (void)installed;
}

}  // namespace kvn::WindowFocusGuard
