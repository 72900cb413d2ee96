#pragma once

#include <gtk/gtk.h>
#include <gtkmm/window.h>

namespace kvn::test {

// The action of the window's own shortcut whose trigger is exactly `keyval` with `modifiers`,
// null when there is none: what pressing the key in the window runs.
inline GtkShortcutAction* windowShortcutAction(Gtk::Window& window, guint keyval,
                                               GdkModifierType modifiers) {
  GtkShortcutTrigger* wanted = gtk_keyval_trigger_new(keyval, modifiers);
  GtkShortcutAction* found = nullptr;
  GListModel* controllers = gtk_widget_observe_controllers(GTK_WIDGET(window.gobj()));
  for (guint i = 0; !found && i < g_list_model_get_n_items(controllers); ++i) {
    GObject* controller = G_OBJECT(g_list_model_get_item(controllers, i));
    if (GTK_IS_SHORTCUT_CONTROLLER(controller)) {
      GListModel* shortcuts = G_LIST_MODEL(controller);
      for (guint j = 0; !found && j < g_list_model_get_n_items(shortcuts); ++j) {
        auto* shortcut = GTK_SHORTCUT(g_list_model_get_item(shortcuts, j));
        if (gtk_shortcut_trigger_equal(gtk_shortcut_get_trigger(shortcut), wanted)) {
          found = gtk_shortcut_get_action(shortcut);
        }
        g_object_unref(shortcut);
      }
    }
    g_object_unref(controller);
  }
  g_object_unref(controllers);
  g_object_unref(wanted);
  return found;
}

}  // namespace kvn::test
