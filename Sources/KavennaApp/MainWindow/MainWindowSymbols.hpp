#pragma once

#include <gtkmm/image.h>

namespace kvn {

// The symbols of the library window, as names of the desktop's symbolic icon theme, and the
// one way to make a symbol that only decorates a text next to it.
namespace MainWindowSymbols {

inline constexpr const char* hint = "dialog-information-symbolic";
inline constexpr const char* warning = "dialog-warning-symbolic";
inline constexpr const char* newerFormat = "software-update-available-symbolic";
inline constexpr const char* error = "dialog-error-symbolic";
inline constexpr const char* sites = "web-browser-symbolic";
inline constexpr const char* selecting = "selection-mode-symbolic";
inline constexpr const char* noSelection = "sidebar-show-right-symbolic";
inline constexpr const char* search = "system-search-symbolic";
inline constexpr const char* clearSearch = "edit-clear-symbolic";
inline constexpr const char* folded = "pan-end-symbolic";
inline constexpr const char* expanded = "pan-down-symbolic";
// The theme has no tag symbol; a bookmark reads as a label attached to an item. A selected tag
// shows the same symbol in the accent colour.
inline constexpr const char* tag = "user-bookmarks-symbolic";
inline constexpr const char* untagged = "action-unavailable-symbolic";

// A symbol that the text beside it already says: hidden from assistive technologies, so a
// screen reader reads the text once.
Gtk::Image& decorative(const char* iconName, int pixelSize = -1);

}  // namespace MainWindowSymbols

}  // namespace kvn
