/*
 * Finds the default application and wraps its active window; a default application that is not a
 * Gtk::Application yields null.
 */
#include "KavennaApp/Widgets/ActiveWindow.hpp"

#include <memory>

#include <gtkmm/application.h>

namespace kvn {

Gtk::Window* activeApplicationWindow() {
  const auto application =
      std::dynamic_pointer_cast<Gtk::Application>(Gio::Application::get_default());
  if (!application) return nullptr;
  return Glib::wrap(gtk_application_get_active_window(application->gobj()));
}

}  // namespace kvn
