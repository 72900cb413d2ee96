#include "KavennaApp/Widgets/MessageDialogText.hpp"

#include <gtkmm/box.h>
#include <gtkmm/label.h>

namespace kvn {

void keepMessageDialogLinesReadable(Gtk::MessageDialog& dialog) {
  for (Gtk::Widget* child = dialog.get_message_area()->get_first_child(); child != nullptr;
       child = child->get_next_sibling()) {
    auto* label = dynamic_cast<Gtk::Label*>(child);
    if (label && label->get_wrap() && label->get_width_chars() < messageDialogLineCharacters) {
      label->set_width_chars(messageDialogLineCharacters);
    }
  }
}

}  // namespace kvn
