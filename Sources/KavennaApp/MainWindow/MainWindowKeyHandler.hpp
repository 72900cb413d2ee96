#pragma once

#include <cstdint>
#include <functional>

#include <gdkmm/enums.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/window.h>

#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/MainWindow/MainWindowKeyDispatch.hpp"
#include "KavennaApp/MainWindow/SiteOverviewPane.hpp"

namespace kvn {

// The keyboard of the library window: Space previews the selected item, Delete asks to delete
// the selection, Return opens the selected item for capture or enters the highlighted site, and
// the arrows move the selection through the item grid or the highlight through the site
// overview. One key controller on the window sees every key before the focused widget does
// (the capture phase); MainWindowKeyDispatch decides, and a key it passes on travels on
// unchanged, so typing in a field and the window's shortcuts are never disturbed. The
// controller belongs to the window it is installed on, so keys of other windows never reach
// it. Main thread only.
//
// A control takes the keys only when the keyboard moved the focus to it (Tab, or the arrows
// between controls once there), or while it sits in an open menu or popover. A control that
// has the focus because it was clicked, because it opened a dialog that has closed since, or
// because the program put it there leaves the keys to the library: the toolkit's own mark for
// a focus to show is no guide, as it turns on with any key the window passes on (the Control
// of a shortcut among them) and stays on after a click.
class MainWindowKeyHandler {
 public:
  struct Context {
    LibraryViewModel& viewModel;
    SiteOverviewPane& sites;
    // The column count of the item grid as last laid out.
    std::function<int()> gridColumns;
    // Whether the search field has the keyboard focus.
    std::function<bool()> searchFieldFocused;
  };

  explicit MainWindowKeyHandler(Context context);
  ~MainWindowKeyHandler();
  MainWindowKeyHandler(const MainWindowKeyHandler&) = delete;
  MainWindowKeyHandler& operator=(const MainWindowKeyHandler&) = delete;

  // Puts the controller on the window; installing again keeps the first one.
  void install(Gtk::Window& window);
  // Takes the controller off its window, if it is on one.
  void remove();

  // Carries out the key; true when it was handled and must travel no further.
  bool handleKeyDown(unsigned int keyval, Gdk::ModifierType state);

  // What has the keyboard focus in the window.
  MainWindowKeyDispatch::Focus focus() const;

  // The installed controller, for tests; null when none is installed.
  const Glib::RefPtr<Gtk::EventControllerKey>& controller() const { return controller_; }

 private:
  bool carryOut(unsigned int keyval, Gdk::ModifierType state);
  bool moveSelection(std::int64_t offset);
  std::int64_t activeGridColumns() const;
  bool openConfirmedCaptureForKeyboardSelection();
  void focusChanged();

  Context context_;
  Glib::RefPtr<Gtk::EventControllerKey> controller_;
  Gtk::Window* window_ = nullptr;
  sigc::connection focusWatch_;
  // A key passed on is on its way to the focused widget and the window's own bindings until the
  // next turn of the main loop; a focus that moves meanwhile was moved by the keyboard.
  bool passingKey_ = false;
  sigc::connection passingEnds_;
  // The widget the keyboard last moved the focus to, without a reference.
  mutable GWeakRef keyboardFocus_{};
};

}  // namespace kvn
