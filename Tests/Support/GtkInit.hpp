#pragma once

#include <gtk/gtk.h>
#include <gtkmm/init.h>

namespace kvn::test {

// Opens the display and sets up the C++ wrappers, for tests that use widgets without running the
// application (which does both at its start).
inline void initGtk() {
  gtk_init();
  Gtk::init_gtkmm_internals();
}

// As initGtk, for programs that report a missing display themselves: false without one.
inline bool tryInitGtk() {
  if (!gtk_init_check()) return false;
  Gtk::init_gtkmm_internals();
  return true;
}

// A first base class for fixtures whose members are widgets: base classes are built before
// members, so the toolkit is ready when the first widget is made.
struct GtkInitialised {
  GtkInitialised() { initGtk(); }
};

}  // namespace kvn::test
