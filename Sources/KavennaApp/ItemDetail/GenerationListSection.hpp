#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <sigc++/connection.h>

#include "KavennaApp/ItemDetail/GenerationRow.hpp"
#include "KavennaApp/Library/LibraryItemList.hpp"

namespace kvn {

class LibraryViewModel;

// The generation list of the item detail pane: a header with the number of stored generations,
// one row per generation with the newest first, and a button that deletes the displayed
// generation. Naming and locking go to the view model; choosing a generation and asking to
// delete one go to the pane. A long list is built a part at a time on later turns of the main
// loop, newest first, so the pane shows at once. Main thread only.
class GenerationListSection : public Gtk::Box {
 public:
  struct Actions {
    // Choose the generation with this path for display (none: the latest successful one).
    std::function<void(const std::optional<std::string>& path)> select;
    // Ask to delete the generation stored at this index.
    std::function<void(std::int64_t index)> requestDelete;
  };

  GenerationListSection(LibraryViewModel& viewModel, Actions actions);
  ~GenerationListSection() override;

  // Shows `item` with `displayed` (a generation of `item`, or null) as the displayed generation.
  void show(const LibraryItem& item, const std::optional<std::string>& displayedPath,
            bool hasDisplayed);

  // The rows built so far, newest first.
  const std::vector<GenerationRow*>& rows() const { return rows_; }
  // True once every row of the item is built.
  bool isComplete() const { return item_ && rows_.size() == item_->captures.size(); }
  Gtk::Label& titleLabel() { return title_; }
  Gtk::Button& deleteDisplayedButton() { return deleteDisplayed_; }
  // The stored index the displayed-generation button deletes, when it is shown.
  std::optional<std::int64_t> displayedDeletionIndex() const { return displayedDeletionIndex_; }

  // The number of rows built on one turn of the main loop.
  static constexpr std::size_t rowsPerTurn = 40;

 private:
  GenerationRow::State stateOf(const CaptureGeneration& generation) const;
  void buildMoreRows();
  void refreshRows();
  const CaptureGeneration* generationAt(std::int64_t index) const;
  void beginRename(std::int64_t index);
  void saveRename(std::int64_t index, const std::string& text);
  void cancelRename();
  GenerationRow* rowAt(std::int64_t index);

  LibraryViewModel& viewModel_;
  Actions actions_;
  GenerationRow::Actions rowActions_;
  LibraryItem item_;
  std::optional<std::string> displayedPath_;
  bool hasDisplayed_ = false;
  std::optional<std::string> renamingPath_;
  std::optional<std::int64_t> displayedDeletionIndex_;

  Gtk::Box header_;
  Gtk::Label title_;
  Gtk::Label hint_;
  Gtk::ListBox rowsBox_;
  std::vector<GenerationRow*> rows_;
  // The item whose generations the rows show, and each row's state as shown: a row whose
  // generation and state did not change is left as it is.
  LibraryItem rowsItem_;
  std::vector<GenerationRow::State> rowStates_;
  sigc::connection buildMore_;
  Gtk::Box deleteDisplayedRow_;
  Gtk::Button deleteDisplayed_;
};

}  // namespace kvn
