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

// The site overview and its cards: the page count, the difference list, the copy commands and
// the button that adds pages.
inline constexpr const char* pages = "text-x-generic-symbolic";
inline constexpr const char* differences = "view-dual-symbolic";
inline constexpr const char* copy = "edit-copy-symbolic";
inline constexpr const char* add = "list-add-symbolic";

// The item grid and its cards.
inline constexpr const char* back = "go-previous-symbolic";
inline constexpr const char* breadcrumbSeparator = "pan-end-symbolic";
inline constexpr const char* captureWaiting = "camera-photo-symbolic";
inline constexpr const char* reminder = "alarm-symbolic";
inline constexpr const char* noImage = "image-x-generic-symbolic";
inline constexpr const char* generations = "view-dual-symbolic";
// Opens the browse-and-capture window: a new window.
inline constexpr const char* confirmCapture = "window-new-symbolic";
inline constexpr const char* moreActions = "view-more-symbolic";
inline constexpr const char* checked = "object-select-symbolic";
inline constexpr const char* dismissWaiting = "window-close-symbolic";
inline constexpr const char* next = "go-next-symbolic";
// The note that the grid shows only part of the list: narrowing the list is what helps.
inline constexpr const char* narrowDown = "system-search-symbolic";
inline constexpr const char* selectionDone = "object-select-symbolic";
inline constexpr const char* trash = "user-trash-symbolic";
// The empty states.
inline constexpr const char* library = "image-x-generic-symbolic";
inline constexpr const char* registerPages = "view-app-grid-symbolic";
inline constexpr const char* captureSettings = "camera-photo-symbolic";
inline constexpr const char* settings = "emblem-system-symbolic";
inline constexpr const char* chooseFolder = "folder-open-symbolic";
inline constexpr const char* noFailures = "emblem-ok-symbolic";
inline constexpr const char* allItems = "view-grid-symbolic";
inline constexpr const char* retry = "view-refresh-symbolic";

// A symbol that the text beside it already says: hidden from assistive technologies, so a
// screen reader reads the text once.
Gtk::Image& decorative(const char* iconName, int pixelSize = -1);

}  // namespace MainWindowSymbols

}  // namespace kvn
