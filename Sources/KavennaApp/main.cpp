#include <gtkmm/application.h>

#include "KavennaApp/MainWindow.hpp"

int main(int argc, char* argv[]) {
  auto app = Gtk::Application::create("com.tavimoro.Kavenna");
  return app->make_window_and_run<kvn::MainWindow>(argc, argv);
}
