#pragma once

#include <gtkmm/applicationwindow.h>

namespace kvn {

// The library window "main". Its root view arrives with the library view model; until then it
// shows the application's name.
class MainWindow : public Gtk::ApplicationWindow {
 public:
  static constexpr int minimumWidth = 960;
  static constexpr int minimumHeight = 640;

  MainWindow();
};

}  // namespace kvn
