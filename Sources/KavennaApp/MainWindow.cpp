/*
 * Gives the window its title, name and minimum size, with a text label as its first content.
 */
#include "KavennaApp/MainWindow.hpp"

#include <gtkmm/label.h>

namespace kvn {

MainWindow::MainWindow() {
  set_title("Kavenna");
  set_name("main");
  set_size_request(minimumWidth, minimumHeight);
  set_default_size(minimumWidth, minimumHeight);
  auto* label = Gtk::make_managed<Gtk::Label>("Kavenna");
  set_child(*label);
}

}  // namespace kvn
