#pragma once

#include <gtkmm/box.h>

#include "KVNCore/Records/CaptureGeneration.hpp"
#include "KVNCore/Records/ItemMetadata.hpp"

namespace kvn {

class LibraryViewModel;

// What every section of the item detail pane reads when the pane shows its item anew: the item,
// the generation the pane displays (none when no generation succeeded with a path) and whether
// that is the item's latest successful one. Valid only during the call that receives it.
struct ItemDetailContext {
  LibraryViewModel& viewModel;
  const ItemMetadata& item;
  const CaptureGeneration* displayGeneration = nullptr;
  bool isDisplayingLatest = false;
};

// One section of the item detail pane. The pane makes its sections once per item id, keeps them
// for the pane's life, and calls update() whenever the item record or the displayed generation
// changes; a section keeps its own view state (fields being typed, unfolded parts, loaded images)
// across updates. Sections change the library only through the view model. Main thread only.
class ItemDetailSection : public Gtk::Box {
 public:
  using Gtk::Box::Box;
  ~ItemDetailSection() override = default;

  virtual void update(const ItemDetailContext& context) = 0;
};

}  // namespace kvn
