#pragma once

#include <gtkmm/widget.h>

namespace kvn {

// The name of the pointing-hand cursor in the toolkit's cursor themes.
inline constexpr const char* pointingHandCursorName = "pointer";

// Shows the pointing-hand cursor while the pointer is over a clickable widget. With `enabled`
// the widget gets the cursor as its own: the toolkit shows it on every hover over the widget and
// the arrow (the cursor of what lies below) once the pointer leaves or the widget goes away
// under it, so a removed widget never leaves the hand behind. Without `enabled` nothing is
// changed. Main thread only.
void pointingHandCursor(Gtk::Widget& widget, bool enabled = true);

}  // namespace kvn
