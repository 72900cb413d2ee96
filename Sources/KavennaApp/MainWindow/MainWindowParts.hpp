#pragma once

#include <gtkmm/button.h>
#include <gtkmm/label.h>

namespace kvn {

// The looks that several parts of the library window share, set on their labels and buttons in
// one place so the parts stay alike.
namespace MainWindowParts {

// The caption font in the secondary text colour: counts, details and section titles.
void styleSecondaryCaption(Gtk::Label& label);

// The wrapping callout text of a banner or the hint: it takes the row's free width, starts at
// the leading edge and keeps `verticalPadding` above and below.
void styleCalloutText(Gtk::Label& label, int verticalPadding);

// The frameless close button at the trailing end of a banner or the hint, `horizontalPadding`
// from the edge. A click does not take the focus from the work.
void styleCloseButton(Gtk::Button& button, Gtk::Align valign, int horizontalPadding);

}  // namespace MainWindowParts

}  // namespace kvn
