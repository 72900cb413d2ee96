#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/scrolledwindow.h>
#include <sigc++/connection.h>

#include "KavennaApp/ItemDetail/GenerationListSection.hpp"
#include "KavennaApp/ItemDetail/GenerationNoteDrafts.hpp"
#include "KavennaApp/ItemDetail/GenerationNoteSection.hpp"
#include "KavennaApp/ItemDetail/ItemDeleteSection.hpp"
#include "KavennaApp/ItemDetail/ItemDetailSection.hpp"
#include "KavennaApp/ItemDetail/ItemDetailServices.hpp"
#include "KavennaApp/ItemDetail/PendingDeleteGeneration.hpp"
#include "KavennaApp/Library/LibraryItemList.hpp"
#include "KavennaApp/Widgets/FocusInView.hpp"

namespace kvn {

class LibraryViewModel;

// The detail pane of the library window: one item as a scrolling column of sections, from its
// header down to the deletion of the whole item. The main window makes one pane per selected
// item id and hands it every newer record of that item; the pane's state (the generation the
// user chose, the unfolded parts) lives as long as the pane, while the notes typed and not saved
// live in the window's drafts.
//
// The pane displays one generation: the successful one the user chose in the generation list,
// or else the latest successful one. A newer latest generation (a capture, a deletion) or the
// view model's capture token for this item drops the user's choice so the new capture shows;
// a note being typed keeps its generation displayed instead, so no typed text is replaced by an
// event the user did not start. The pane changes the library only through the view model, and
// it reads no file on the main thread. Main thread only.
class ItemDetailView : public Gtk::Box {
 public:
  // The rows of the column, top to bottom.
  enum class Row {
    header,
    thumbnails,
    actions,
    information,
    note,
    noteDivider,
    tags,
    reminder,
    openGraph,
    generationsDivider,
    generations,
    deleteDivider,
    deleteSection,
  };
  static constexpr std::size_t rowCount = 13;

  // When the rows from the note down are made: with the pane, or a few at a time in the frames
  // after its first, so a pane that replaces another as the selection moves shows its top in the
  // first frame and no later frame makes and lays out the whole rest of the column.
  enum class LowerRows { now, nextFrame };

  // The view model and `drafts`, the window's unsaved notes, must outlive the pane.
  ItemDetailView(LibraryViewModel& viewModel, const ItemDetailServices& services,
                 GenerationNoteDrafts& drafts, LibraryItem item,
                 LowerRows lowerRows = LowerRows::now);
  ~ItemDetailView() override;

  // The id of the item shown; fixed for the life of the pane.
  const std::string& itemID() const { return itemID_; }
  const LibraryItem& item() const { return item_; }
  // Shows a newer record of the same item, keeping the pane's state.
  void update(LibraryItem item);

  // False while the rows from the note down are still to be made.
  bool showsAllRows() const { return lowerRowsTick_ == 0 && !lowerRowsIdle_.connected(); }
  // Gives up making the rows still to come: for a pane taken off screen for good.
  void dropRowsToCome();

  // The generation displayed (null when no generation succeeded with a path), whether a
  // generation is it, and whether it is the latest successful one.
  const CaptureGeneration* displayGeneration() const;
  bool isDisplayed(const CaptureGeneration& generation) const;
  bool isDisplayingLatest() const;
  // Loads the note editor from the displayed generation (its draft, or its stored note).
  void syncGenerationNote();

  // The path the user chose to display; none shows the latest successful generation.
  const std::optional<std::string>& selectedGenerationPath() const {
    return selectedGenerationPath_;
  }
  void selectGeneration(std::optional<std::string> path);

  // Asks whether to delete the generation stored at `index`; the question shows at once, or as
  // soon as the pane knows whether the deletion loses the item's searchable body text.
  void requestGenerationDeletion(std::int64_t index);
  const std::optional<PendingDeleteGeneration>& pendingDeleteGeneration() const {
    return pendingDeleteGeneration_;
  }
  // Asks whether to delete the whole item.
  void requestItemDeletion();
  bool showingDeleteItemConfirm() const { return itemQuestion_ != nullptr; }

  // The open questions, null while none is shown.
  Gtk::MessageDialog* generationQuestion() const { return generationQuestion_.get(); }
  Gtk::MessageDialog* itemQuestion() const { return itemQuestion_.get(); }

  Gtk::Box& slot(Row row) { return slots_[static_cast<std::size_t>(row)]; }
  // The sections of the item's header, previews, actions and information, in column order.
  const std::vector<ItemDetailSection*>& sections() const { return otherSections_; }
  GenerationListSection& generationList() { return *generationList_; }
  GenerationNoteSection& noteSection() { return *noteSection_; }
  ItemDeleteSection& deleteSection() { return *deleteSection_; }
  Gtk::ScrolledWindow& scroller() { return scroller_; }

 private:
  void buildColumn(const ItemDetailServices& services);
  // The rows from the note down, in the stages they are made in one after another.
  enum class LowerStage { note, generations, deletion, tags, rest };
  static constexpr std::size_t lowerStageCount = 5;
  // The sections a stage made, to be shown the current record.
  struct RowsMade {
    bool note = false;
    bool generations = false;
    std::size_t firstOtherSection = 0;
  };
  RowsMade buildLowerStage(LowerStage stage, const ItemDetailServices& services);
  void buildLowerRows(const ItemDetailServices& services);
  // Makes the next stage and those after it, one a frame.
  void buildLowerRowsNextFrame();
  // Shows the current record and state in every section.
  void refreshSections();
  // Shows it in the sections `made`, and each row as its sections and the record have it.
  void refreshSections(const RowsMade& made);
  // The latest successful generation changed, or a capture of this item finished.
  void followNewCapture();
  void askSearchContentLoss();
  // Takes the answer for the current record's latest successful generation, and asks a
  // generation question that waited for it.
  void learnSearchContentLoss(bool loses);
  void presentGenerationQuestion();
  void finishGenerationQuestion(bool confirmed);
  void finishItemQuestion(bool confirmed);
  Gtk::Window* parentWindow();

  LibraryViewModel& viewModel_;
  GenerationNoteDrafts& drafts_;
  std::string itemID_;
  LibraryItem item_;
  std::optional<std::string> selectedGenerationPath_;
  std::optional<PendingDeleteGeneration> pendingDeleteGeneration_;
  std::string lastCaptureToken_;

  // Whether deleting the latest successful generation (at searchContentPath_) loses the item's
  // searchable body text, asked of the store on a worker once per record; none until it answers.
  std::optional<std::string> searchContentPath_;
  std::optional<bool> latestLosesSearchContent_;
  bool questionAwaitsSearchContent_ = false;
  std::uint64_t recordSerial_ = 0;
  std::shared_ptr<ItemDetailView*> self_;

  Gtk::ScrolledWindow scroller_;
  Gtk::Box column_;
  // Shows the column in the scroller; a menu item taking the focus does not scroll the column.
  FocusInView focusInView_{scroller_, column_};
  std::array<Gtk::Box, rowCount> slots_;
  Gtk::Box lowerRows_;
  guint lowerRowsTick_ = 0;
  sigc::connection lowerRowsIdle_;
  std::size_t nextLowerStage_ = 0;
  // What the sections of the stages still to be made are given.
  std::optional<ItemDetailServices> lowerRowsServices_;
  std::vector<ItemDetailSection*> otherSections_;
  GenerationNoteSection* noteSection_ = nullptr;
  GenerationListSection* generationList_ = nullptr;
  ItemDeleteSection* deleteSection_ = nullptr;
  std::unique_ptr<Gtk::MessageDialog> generationQuestion_;
  std::unique_ptr<Gtk::MessageDialog> itemQuestion_;
  sigc::connection propertyChanged_;
};

}  // namespace kvn
