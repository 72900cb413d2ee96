#include "KavennaApp/MainWindow/MainWindowSymbols.hpp"

#include <gtk/gtk.h>

namespace kvn::MainWindowSymbols {

Gtk::Image& decorative(const char* iconName, int pixelSize) {
  auto* image = Gtk::make_managed<Gtk::Image>();
  image->set_from_icon_name(iconName);
  if (pixelSize > 0) image->set_pixel_size(pixelSize);
  gtk_accessible_update_state(GTK_ACCESSIBLE(image->gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE,
                              -1);
  return *image;
}

}  // namespace kvn::MainWindowSymbols
