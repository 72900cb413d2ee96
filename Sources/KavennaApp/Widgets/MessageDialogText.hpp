#pragma once

#include <gtkmm/messagedialog.h>

namespace kvn {

// The fewest characters a line of a message dialog's text holds.
inline constexpr int messageDialogLineCharacters = 20;

// Gives the texts of a message dialog a width of at least `messageDialogLineCharacters`
// characters. The toolkit's wrapping labels otherwise measure Japanese text inconsistently: their
// plain minimum width (a line of two or three characters, where the line-breaking rules allow a
// break between any two) is narrower than the width they ask for a given height, which the
// toolkit reports as overlapping widgets. A text with a line width of its own keeps both
// measures equal, and a dialog never wraps its question into a column of characters. Call it
// after setting the texts; it applies to the labels then in the message area. Main thread only.
void keepMessageDialogLinesReadable(Gtk::MessageDialog& dialog);

}  // namespace kvn
