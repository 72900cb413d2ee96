#pragma once

#include <gtkmm/label.h>

namespace kvn {

// Makes `label` a leading-aligned text that wraps within the width its container gives it
// (between words, or between characters of Japanese text) instead of widening the container.
inline Gtk::Label& wrapWithinWidth(Gtk::Label& label) {
  label.set_xalign(0);
  label.set_wrap(true);
  label.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  label.set_max_width_chars(1);
  label.set_hexpand(true);
  return label;
}

}  // namespace kvn
