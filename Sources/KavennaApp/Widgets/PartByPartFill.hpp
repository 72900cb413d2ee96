#pragma once

#include <functional>

#include <glib.h>
#include <sigc++/connection.h>

namespace Gtk {
class Widget;
}

namespace kvn {

// Fills a list a part at a time on later turns of the main loop, so that a long list never holds
// one turn up: `nextPart` puts the next part in and says whether parts are left, and it runs
// once a turn until none are. How much one part holds is the caller's choice, since the caller
// knows what a row costs; the first part is often put in at once, before `start`.
//
// A fill paced by a widget runs a part at the start of each of the widget's frames while the
// widget is on screen, so that each frame lays out the rows of one part alone. Off screen no
// frame comes: there the parts run on idle turns, and a part waiting for a frame when the widget
// leaves the screen moves to an idle turn. A fill without a widget runs on idle turns.
// A paced fill may instead take every part at once when it starts off screen, where nothing is
// laid out: `start` then returns with the list whole.
//
// Main thread only. Destroying the fill ends it; the owner keeps it after the widget that paces
// it and whatever `nextPart` touches, so that it goes first.
class PartByPartFill {
 public:
  // What a paced fill started off screen does: a part an idle turn, or every part in `start`.
  enum class OffScreenStart { partPerIdleTurn, allAtOnce };

  explicit PartByPartFill(std::function<bool()> nextPart);
  PartByPartFill(Gtk::Widget& pacing, std::function<bool()> nextPart,
                 OffScreenStart offScreenStart = OffScreenStart::partPerIdleTurn);
  ~PartByPartFill();
  PartByPartFill(const PartByPartFill&) = delete;
  PartByPartFill& operator=(const PartByPartFill&) = delete;

  // Runs the next part on a coming turn, unless one is already due; every part at once when
  // the fill takes them so off screen.
  void start();
  // Runs no further part until `start`.
  void stop();
  // Whether a part is due on a coming turn.
  bool isDue() const { return tick_ != 0 || idle_.connected(); }

 private:
  void schedule();
  void runPart();

  Gtk::Widget* pacing_ = nullptr;
  std::function<bool()> nextPart_;
  OffScreenStart offScreenStart_ = OffScreenStart::partPerIdleTurn;
  // The frame callback of the pacing widget, or the idle source, that runs the next part.
  guint tick_ = 0;
  sigc::connection idle_;
  sigc::connection unmapped_;
};

}  // namespace kvn
