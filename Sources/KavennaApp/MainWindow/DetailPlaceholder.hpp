#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <sigc++/connection.h>

#include "KavennaApp/ItemDetail/GenerationNoteDrafts.hpp"
#include "KavennaApp/ItemDetail/ItemDetailServices.hpp"
#include "KavennaApp/ItemDetail/ItemDetailView.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/MainWindow/CoalescedRefresh.hpp"

namespace kvn {

// The right column of the library window. It shows the first case that applies:
//   1. the site overview is shown: a note that a site card leads to the site's pages;
//   2. selection mode: how many items are chosen and where to act on them;
//   3. an item is selected: its detail, made afresh for each item;
//   4. otherwise: a note that choosing an item shows its detail.
// Its content is clipped to the column. Main thread only.
class DetailPlaceholder : public Gtk::Box {
 public:
  enum class Shown { sites, selecting, item, nothingSelected };

  // `itemDetail` serves the item detail pane; the view model and it must outlive the column.
  DetailPlaceholder(LibraryViewModel& viewModel, const ItemDetailServices& itemDetail);
  ~DetailPlaceholder() override;

  // Which case is shown, and the item detail when it is the item case.
  Shown shown() const { return shown_; }
  ItemDetailView* itemDetail() const { return itemDetail_; }
  // Whether the pane for the current selection is shown with all its rows on screen.
  bool isUpToDate() const;
  // Whether a note typed into the item detail (of any item) is not saved.
  bool hasNoteDrafts() const { return !noteDrafts_.empty(); }
  // Saves every unsaved note through the view model and calls `done` once each save has
  // reported: true when every note was written, false when one was not (the view model's error
  // message says why). The drafts written go; a draft not written, typed on since its save
  // began or begun since, stays.
  void saveNoteDrafts(std::function<void(bool)> done);
  // Lets every unsaved note go: the detail shows the stored notes again.
  void discardNoteDrafts();

  // The headline of the placeholder shown in cases 1, 2 and 4.
  Gtk::Label& placeholderTitle() { return placeholderTitle_; }

 private:
  void refresh();
  void showPlaceholder(const char* iconName, int pixelSize, bool tertiary, const std::string& title,
                       const std::string& caption);
  void clear();
  void releaseLeavingPanes();

  LibraryViewModel& viewModel_;
  const ItemDetailServices& itemDetailServices_;
  Shown shown_ = Shown::nothingSelected;
  // Notes typed in the item detail and not saved, kept across the panes of every item.
  GenerationNoteDrafts noteDrafts_;
  // The saves of the unsaved notes under way: how many are still to report, the first
  // failure, and who waits for them.
  struct NotesSaving {
    std::size_t waiting = 0;
    std::optional<std::string> failure;
    std::function<void(bool)> done;
  };
  std::shared_ptr<NotesSaving> notesSaving_;
  ItemDetailView* itemDetail_ = nullptr;
  // Panes of items left behind, taken down on an idle turn or with the placeholder.
  std::vector<GObject*> leavingPanes_;
  sigc::connection leavingPanesRelease_;
  Gtk::Box placeholder_;
  Gtk::Image* placeholderSymbol_ = nullptr;
  Gtk::Label placeholderTitle_;
  Gtk::Label placeholderCaption_;
  CoalescedRefresh refresh_;
  sigc::connection propertyChanged_;
};

}  // namespace kvn
