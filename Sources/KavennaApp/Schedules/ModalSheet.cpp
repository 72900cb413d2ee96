/*
 * Sets up a modal window whose close request, from a key or the close button, first runs the
 * dismissal callback and then hides it.
 */
#include "KavennaApp/Schedules/ModalSheet.hpp"

#include <utility>

#include <gtkmm/shortcutcontroller.h>

namespace kvn {

ModalSheet::ModalSheet(Gtk::Window* parent, std::function<void()> onDismiss)
    : onDismiss_(std::move(onDismiss)) {
  set_modal(true);
  set_hide_on_close(true);
  set_resizable(false);
  if (parent) set_transient_for(*parent);
  // A widget that uses the key itself (an open drop-down list) gets it first.
  auto keys = Gtk::ShortcutController::create();
  for (const char* accelerator : {"Escape", "<Control>w"}) {
    keys->add_shortcut(Gtk::Shortcut::create(Gtk::ShortcutTrigger::parse_string(accelerator),
                                             Gtk::NamedAction::create("window.close")));
  }
  add_controller(keys);
  signal_close_request().connect(
      [this] {
        dismiss();
        // False lets the default handler go on and hide the window.
        return false;
      },
      false);
}

void ModalSheet::dismiss() {
  // Emptied before the call, so a close during or after the callback finds nothing left to run.
  std::function<void()> onDismiss = std::exchange(onDismiss_, nullptr);
  if (onDismiss) onDismiss();
}

}  // namespace kvn
