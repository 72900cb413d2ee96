#pragma once

#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

namespace kvn {

// What covers the library window while a drag with a URL hovers over it: a translucent wash of
// the window background outlined in the accent colour, with a link symbol and
// "URLをドロップして確認" in the accent colour in its middle. It takes no clicks or drops (they
// reach the window below) and is hidden from assistive technologies. Hidden until shown.
// Main thread only.
class DropOverlay : public Gtk::Box {
 public:
  // The width of the accent outline.
  static constexpr int outlineWidth = 3;
  // The space between the symbol and the text.
  static constexpr int spacing = 10;
  // The symbol's size: large enough to read as the subject of the whole window.
  static constexpr int symbolSize = 32;

  DropOverlay();

  Gtk::Label& label() { return label_; }

 private:
  Gtk::Box stack_;
  Gtk::Image symbol_;
  Gtk::Label label_;
};

}  // namespace kvn
