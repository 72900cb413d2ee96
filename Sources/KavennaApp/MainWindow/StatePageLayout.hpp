#pragma once

#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

namespace kvn::StatePageLayout {

// The measures of the pages that stand in the library pane in place of the grid (the empty
// library, the missing library folder), so that they read as one family.
inline constexpr int spacing = 14;
inline constexpr int symbolSize = 44;
inline constexpr int actionsSpacing = 8;
inline constexpr int textWidthCharacters = 60;

// Lays out `page`, a vertical box, as such a page: across the pane, from its top, with its margins,
// headed by the symbol `iconName` in the tertiary text colour.
void frame(Gtk::Box& page, const char* iconName);
// A button with a symbol before its title.
void setSymbolAndTitle(Gtk::Button& button, const char* iconName, const std::string& title);
// Centred text that wraps within `widthCharacters`.
void styleCentredText(Gtk::Label& label, int widthCharacters = textWidthCharacters);

}  // namespace kvn::StatePageLayout
