#include "KavennaApp/Widgets/PointingHandCursor.hpp"

#include <gtk/gtk.h>

namespace kvn {

void pointingHandCursor(Gtk::Widget& widget, bool enabled) {
  if (!enabled) return;
  // A widget shown again keeps its cursor: a new cursor object would be set up anew.
  if (const GdkCursor* current = gtk_widget_get_cursor(widget.gobj());
      current && g_strcmp0(gdk_cursor_get_name(const_cast<GdkCursor*>(current)),
                           pointingHandCursorName) == 0) {
    return;
  }
  widget.set_cursor(pointingHandCursorName);
}

}  // namespace kvn
