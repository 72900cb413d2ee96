#pragma once

#include <cstdint>

namespace kvn {

// What a key pressed in the library window does, decided from the key, the modifiers held,
// what has the keyboard focus and the state of the library pane, without touching a widget.
// Text editing always wins: keys meant for a text field or a control are passed on, and so is
// every key held with Control, Alt or Super, so the menus' shortcuts (Ctrl+F for the search)
// keep working. Shift is not looked at: Shift+Down moves like Down. Pure.
namespace MainWindowKeyDispatch {

// The keys the library window acts on; every other key is `other`.
enum class Key { returnKey, keypadEnter, space, backspace, forwardDelete, left, right, up, down, other };

// What has the keyboard focus: nothing that takes keys, a text field (or any editable text), or
// another control the user moved to with the keyboard.
enum class Focus { none, textField, control };

struct Input {
  Key key = Key::other;
  // Control, Alt or Super is held.
  bool commandModifiers = false;
  Focus focus = Focus::none;
  bool searchFieldFocused = false;
  // The state of the library pane.
  bool viewingSites = false;
  bool selecting = false;
  bool hasSelectedItem = false;
  bool hasChosenItems = false;
};

enum class Action {
  pass,
  quickPreview,
  requestDelete,
  // Return in the site overview: opens the highlighted site.
  activateSiteSelection,
  // Return in the item grid: opens the selected item's page for capture.
  openSelectedItem,
  // The arrows: the selection moves by one place, or by a row of the grid.
  moveLeft,
  moveRight,
  moveUp,
  moveDown,
};

Action decide(const Input& input);

// The key of a GDK key value (GDK_KEY_*).
Key keyOf(unsigned int keyval);

}  // namespace MainWindowKeyDispatch

}  // namespace kvn
