#pragma once

#include <gtk/gtk.h>
#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

namespace kvn {

// A symbol of the icon theme, owned by the container it is put in.
inline Gtk::Image& makeSymbol(const char* iconName) {
  auto* image = Gtk::make_managed<Gtk::Image>();
  image->set_from_icon_name(iconName);
  return *image;
}

// A symbol that the text beside it already says: hidden from assistive technologies, so a
// screen reader reads the text once. Owned by the container it is put in.
inline Gtk::Image& makeDecorativeSymbol(const char* iconName, int pixelSize = -1) {
  Gtk::Image& image = makeSymbol(iconName);
  if (pixelSize > 0) image.set_pixel_size(pixelSize);
  gtk_accessible_update_state(GTK_ACCESSIBLE(image.gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE,
                              -1);
  return image;
}

// A symbol and a title side by side, 6 pixels apart, as the content of a button; owned by the
// container it is put in.
inline Gtk::Box& makeSymbolAndTitle(const char* iconName, Gtk::Widget& title) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
  box->append(makeSymbol(iconName));
  box->append(title);
  return *box;
}

}  // namespace kvn
