#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>

#include "KavennaApp/Shell/KavennaApp.hpp"

namespace kvn::tour {

// One row of the screenshot tour: a state of the application's windows and how to get there.
// The tour runs the rows in order on one running application, each picture named
// "<name>-<language>-<theme>.png"; later windows add their rows to `all`.
struct TourState {
  // What to photograph once the state is reached.
  struct Shot {
    // The window whose content is the picture.
    Gtk::Window* window = nullptr;
    // When set, one picture per screenful of this scroller, from its top down to its end; the
    // pictures after the first are named "<name>-part<n>-<language>-<theme>.png".
    Gtk::ScrolledWindow* pagedScroller = nullptr;
  };

  // The state's name in file names: lower case, words joined by "-".
  std::string name;
  // Drives the running application into the state through its own actions and accessors and
  // returns what to photograph; the tour waits on the main loop until the window has settled.
  // A null window means the state could not be reached.
  std::function<Shot(KavennaApp&)> enter;

  // The rows of the tour, in order.
  static const std::vector<TourState>& all();
};

}  // namespace kvn::tour
