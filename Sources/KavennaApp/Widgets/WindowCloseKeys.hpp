#pragma once

#include <span>

#include <gtkmm/window.h>

namespace kvn {

// Keys that close a window as the desktop's other secondary windows close (Escape, Ctrl+W).
namespace WindowCloseKeys {

// Makes each of `accelerators` (in the toolkit's accelerator syntax) close `window`. A widget
// that uses the key itself (an open drop-down list, a text field) gets it first.
void install(Gtk::Window& window, std::span<const char* const> accelerators);

}  // namespace WindowCloseKeys

}  // namespace kvn
