#pragma once

#include <string>

#include <gtkmm/widget.h>

namespace kvn {

// Gives `widget` the name that screen readers announce, for controls that show only a symbol or
// whose visible title is elsewhere.
inline void setAccessibleLabel(Gtk::Widget& widget, const std::string& label) {
  gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 label.c_str(), -1);
}

}  // namespace kvn
