/*
 * Maps GDK key values to a small set of keys and picks an action from a snapshot of the window's
 * state. keyOf runs first to fill Input::key, then decide rules out modifiers and focus before it
 * looks at the key itself.
 */
#include "KavennaApp/MainWindow/MainWindowKeyDispatch.hpp"

#include <gdk/gdkkeysyms.h>

namespace kvn::MainWindowKeyDispatch {

Action decide(const Input& input) {
  if (input.commandModifiers) return Action::pass;
  const bool isReturn = input.key == Key::returnKey || input.key == Key::keypadEnter;
  // Return submits the search while its field has the focus.
  if (input.searchFieldFocused && isReturn) return Action::pass;
  // From here on nothing else claims the keys, so the cases below look only at the state of the
  // library pane.
  if (input.focus != Focus::none) return Action::pass;
  switch (input.key) {
    case Key::space:
      if (input.viewingSites || input.selecting || !input.hasSelectedItem) return Action::pass;
      return Action::quickPreview;
    case Key::backspace:
    case Key::forwardDelete:
      if (input.viewingSites) return Action::pass;
      // In selection mode the chosen items count, not the single selected item, so Delete with
      // nothing chosen passes on even if an item is selected.
      if (input.selecting) return input.hasChosenItems ? Action::requestDelete : Action::pass;
      return input.hasSelectedItem ? Action::requestDelete : Action::pass;
    case Key::returnKey:
    case Key::keypadEnter:
      // No check for a selection here: the handler that carries out the action reports whether
      // there was something to open.
      return input.viewingSites ? Action::activateSiteSelection : Action::openSelectedItem;
    case Key::left: return Action::moveLeft;
    case Key::right: return Action::moveRight;
    case Key::up: return Action::moveUp;
    case Key::down: return Action::moveDown;
    case Key::other: break;
  }
  return Action::pass;
}

// Keypad keys arrive under their navigation names only while Num Lock is off; with it on they are
// digits, which fall to other and are passed on.
Key keyOf(unsigned int keyval) {
  switch (keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_ISO_Enter: return Key::returnKey;
    case GDK_KEY_KP_Enter: return Key::keypadEnter;
    case GDK_KEY_space:
    case GDK_KEY_KP_Space: return Key::space;
    case GDK_KEY_BackSpace: return Key::backspace;
    case GDK_KEY_Delete:
    case GDK_KEY_KP_Delete: return Key::forwardDelete;
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left: return Key::left;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right: return Key::right;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up: return Key::up;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down: return Key::down;
    default: return Key::other;
  }
}

}  // namespace kvn::MainWindowKeyDispatch
