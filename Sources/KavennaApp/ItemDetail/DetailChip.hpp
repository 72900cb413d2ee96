#pragma once

#include <string>

#include <gtkmm/box.h>

namespace kvn {

// A small orange chip of a symbol and a caption, as the detail pane marks states that need the
// user's attention ("撮影待ち", "高さ上限で切り詰め"), made in the empty horizontal box `chip`.
void fillDetailChip(Gtk::Box& chip, const char* iconName, const std::string& title);

}  // namespace kvn
