#pragma once

#include <string>

#include <gtkmm/widget.h>

namespace kvn {

// A tooltip whose text the widget keeps and hands to the toolkit only when the pointer rests on
// it, for widgets that are made or rebound often: the cards of a grid, the rows of a list.
// Setting a tooltip's text makes the toolkit check at once whether the pointer is over the
// widget, which on X11 is a round trip to the display server for every call; a grid that binds
// dozens of cards would wait for hundreds of them. Main thread only.
//
// Gives `widget` the tooltip `text`; an empty text shows none. The first call connects the
// widget's query; later calls only replace the text. The text is also the widget's accessible
// description, as a text tooltip's is.
void setQueriedTooltip(Gtk::Widget& widget, std::string text);

// The text `widget` shows as its queried tooltip; empty for none.
std::string queriedTooltip(const Gtk::Widget& widget);

}  // namespace kvn
