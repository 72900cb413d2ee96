#include "KavennaApp/Widgets/ReadableDisabledProminentButton.hpp"

namespace kvn {

void ReadableDisabledProminentButton::apply(Gtk::Button& button) {
  button.add_css_class("suggested-action");
  button.add_css_class(styleClass);
}

}  // namespace kvn
