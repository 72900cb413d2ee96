#pragma once

#include <functional>

#include <gtkmm/gestureclick.h>
#include <gtkmm/widget.h>
#include <sigc++/connection.h>

namespace kvn {

// The clicks on a card of the item grid. Outside selection mode the first click counts at once
// and a double click counts as well, after it; in selection mode a single click counts only once
// the double-click interval has passed without a second click, and a double click counts as
// nothing, so a double click never toggles a card twice. Every click on the card gives the
// window's keys to the grid: the window's focus is unset, out of a text field of the detail that
// had it. Clicks on the card's own buttons stay with those buttons. Main thread only.
class GridItemActivationModifier {
 public:
  enum class Activation { singleClick, doubleClick };

  // Handles the clicks on `widget`, which must outlive this. `isSelecting` is asked at each
  // click.
  GridItemActivationModifier(Gtk::Widget& widget, std::function<bool()> isSelecting,
                             std::function<void(Activation)> onActivation);
  ~GridItemActivationModifier();
  GridItemActivationModifier(const GridItemActivationModifier&) = delete;
  GridItemActivationModifier& operator=(const GridItemActivationModifier&) = delete;

  // What the release of the `pressCount`-th click of a series does; the gesture calls it, and
  // tests call it as a click would.
  void released(int pressCount);
  // Forgets a single click of selection mode still waiting for the double-click interval.
  void cancelPending();
  bool hasPendingClick() const { return pending_.connected(); }

 private:
  std::function<bool()> isSelecting_;
  std::function<void(Activation)> onActivation_;
  Glib::RefPtr<Gtk::GestureClick> gesture_;
  sigc::connection pending_;
};

}  // namespace kvn
