#pragma once

#include <string>

#include "BenchSession.hpp"
#include "BenchLibrary.hpp"

namespace kvn::bench {

// The detail pane's steps: an item of many generations selected and each older generation
// chosen in its list in turn, its list of the library's other tags opened, one of them added
// and removed again while the list is open, and the list closed; last, an item whose texts are
// as long as the library keeps them selected. The selection and the walk through the
// generations serve the other windows' items too.
class DetailPaneSteps {
 public:
  explicit DetailPaneSteps(BenchSession& session) : session_(session) {}

  // The steps on the detail pane's own items.
  void run(const DetailItems& items);

  // Selects the item; done once a frame was painted after the pane's note and full generation
  // list were mapped, so that their layout is part of the step.
  void selectForDetail(const std::string& name, const std::string& id);

  // Chooses each generation of the selected item in its list but the displayed one, newest first,
  // each step done once the pane displays it and has painted a frame since.
  void stepThroughGenerations(const std::string& name, const std::string& id);

 private:
  // Opens the list of existing tags of the item shown, adds one of them through the add field
  // and removes it again while the list is open, and closes the list.
  void existingTags(const std::string& id);

  BenchSession& session_;
};

}  // namespace kvn::bench
