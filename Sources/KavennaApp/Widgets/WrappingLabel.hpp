#pragma once

#include <gtkmm/label.h>

namespace kvn {

// The narrowest width, in characters, at which the toolkit measures a wrapping label. Without
// one it measures the label's least width with a layout of no width at all: one character a
// line, each line shaped again from there to the end of the text, so the cost grows with the
// square of the text's length and a paragraph of a few hundred characters took tens of
// milliseconds whenever a pane holding it was built. The text still wraps at any width its
// container gives it; the label only asks for at least this many characters.
inline constexpr int wrapMeasureFloorCharacters = 16;

// Keeps the measuring of a wrapping `label` cheap: it asks for at least `characters` average
// characters of width (and, as the toolkit does with that floor, as much natural width).
inline Gtk::Label& floorWrapMeasure(Gtk::Label& label,
                                    int characters = wrapMeasureFloorCharacters) {
  if (label.get_width_chars() < characters) label.set_width_chars(characters);
  return label;
}

// Makes `label` a leading-aligned text that wraps within the width its container gives it
// (between words, or between characters of Japanese text) instead of widening the container.
inline Gtk::Label& wrapWithinWidth(Gtk::Label& label) {
  label.set_xalign(0);
  label.set_wrap(true);
  label.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  // Its natural width no wider than its floor, so the container's width decides the lines.
  floorWrapMeasure(label);
  label.set_max_width_chars(wrapMeasureFloorCharacters);
  label.set_hexpand(true);
  return label;
}

}  // namespace kvn
