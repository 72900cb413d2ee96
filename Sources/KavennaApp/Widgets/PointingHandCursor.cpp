#include "KavennaApp/Widgets/PointingHandCursor.hpp"

namespace kvn {

void pointingHandCursor(Gtk::Widget& widget, bool enabled) {
  if (!enabled) return;
  widget.set_cursor(pointingHandCursorName);
}

}  // namespace kvn
