#pragma once

#include <gtkmm/button.h>

namespace kvn {

// Keeps a prominent (filled) button legible while it is disabled. The theme fades a disabled
// prominent button until its title is hard to read; with this style the button keeps its size,
// place, title and symbol, and while it is insensitive it is drawn as a rounded rectangle with
// 6-pixel corners filled with `AppTheme::disabledProminentBackground`, outlined 1 pixel wide in
// `AppTheme::disabledProminentBorder`, its title and symbol in `AppTheme::disabledProminentText`.
// Sensitive, it looks like any prominent button. The look comes from the style sheet that
// `AppTheme::install` publishes; nothing is added to the accessibility tree.
class ReadableDisabledProminentButton {
 public:
  static constexpr const char* styleClass = "kvn-readable-disabled";

  // Marks the button prominent ("suggested-action") and readable while disabled.
  static void apply(Gtk::Button& button);
};

}  // namespace kvn
