/*
 * Binds each given accelerator to GTK's built-in window.close action through one shortcut
 * controller, so a key press closes the window by the same route as any other close request.
 */
#include "KavennaApp/Widgets/WindowCloseKeys.hpp"

#include <gtkmm/shortcut.h>
#include <gtkmm/shortcutaction.h>
#include <gtkmm/shortcutcontroller.h>
#include <gtkmm/shortcuttrigger.h>

namespace kvn::WindowCloseKeys {

void install(Gtk::Window& window, std::span<const char* const> accelerators) {
  auto keys = Gtk::ShortcutController::create();
  for (const char* accelerator : accelerators) {
    keys->add_shortcut(Gtk::Shortcut::create(Gtk::ShortcutTrigger::parse_string(accelerator),
                                             Gtk::NamedAction::create("window.close")));
  }
  window.add_controller(keys);
}

}  // namespace kvn::WindowCloseKeys
