#pragma once

#include <string>

#include "BenchSession.hpp"

namespace kvn::bench {

// The library window's steps, in order: start-up; the search typed letter by letter, submitted
// and cleared; every smart folder; three tags and the untagged filter, then the tag filter
// cleared; the site overview, three sites opened from it with a click and left with Back, the
// overview scrolled to its end and left; a click on the first card and the Right arrow through
// 50 cards; selection mode with select-all, and off again; the settings window opened and
// closed; the grid scrolled to its end a page at a time.
class LibraryWindowSteps {
 public:
  explicit LibraryWindowSteps(BenchSession& session) : session_(session) {}

  // Runs the steps; false when the window never showed its first cards, when no later step
  // could run either.
  bool run();

 private:
  bool startup();
  void search();
  void smartFolders();
  void tags();
  void sites();
  void arrowKeys();

  // Whether the item is the selected one, its card is on screen drawn selected and the detail
  // pane shows its history.
  bool selectedOnScreen(const std::string& id);

  void selection();
  void settings();
  void scrollGridToEnd();

  BenchSession& session_;
};

}  // namespace kvn::bench
