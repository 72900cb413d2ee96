#include "KavennaApp/Widgets/QueriedTooltip.hpp"

#include <utility>

#include <gtkmm/tooltip.h>

namespace kvn {

namespace {

// The text lives with the widget, so the query reads what was set last.
GQuark tooltipQuark() {
  static const GQuark quark = g_quark_from_static_string("kvn-queried-tooltip");
  return quark;
}

std::string* storedText(const Gtk::Widget& widget) {
  return static_cast<std::string*>(g_object_get_qdata(G_OBJECT(widget.gobj()), tooltipQuark()));
}

}  // namespace

void setQueriedTooltip(Gtk::Widget& widget, std::string text) {
  std::string* stored = storedText(widget);
  if (stored && *stored == text) return;
  // Assistive technologies read the tooltip as the widget's description, as they read a text
  // tooltip's; the update stays within the process.
  gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                 text.c_str(), -1);
  if (stored) {
    *stored = std::move(text);
    return;
  }
  stored = new std::string(std::move(text));
  g_object_set_qdata_full(G_OBJECT(widget.gobj()), tooltipQuark(), stored,
                          [](gpointer data) { delete static_cast<std::string*>(data); });
  // Setting the flag, unlike setting a text, asks the display server nothing.
  widget.set_has_tooltip(true);
  widget.signal_query_tooltip().connect(
      [&widget](int, int, bool, const Glib::RefPtr<Gtk::Tooltip>& tooltip) {
        const std::string* current = storedText(widget);
        if (!current || current->empty()) return false;
        tooltip->set_text(*current);
        return true;
      },
      false);
}

std::string queriedTooltip(const Gtk::Widget& widget) {
  const std::string* stored = storedText(widget);
  return stored ? *stored : std::string();
}

}  // namespace kvn
