#pragma once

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

// A symbol and a title side by side, 6 pixels apart, as the content of a button; owned by the
// container it is put in.
inline Gtk::Box& makeSymbolAndTitle(const char* iconName, Gtk::Widget& title) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
  box->append(makeSymbol(iconName));
  box->append(title);
  return *box;
}

}  // namespace kvn
