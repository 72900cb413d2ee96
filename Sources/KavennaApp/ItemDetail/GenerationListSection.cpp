/*
 * Shows an item's generations as a list, newest first, with renaming, locking, choosing and
 * deleting. show() takes in the item and the displayed path, then either refreshes the existing
 * rows or rebuilds them, the first batch at once and the rest from an idle handler. Rows report
 * back by stored index, and each handler looks up the generation in the current item before
 * acting. The vectors of rows and of their last shown states run in parallel and must grow and
 * shrink together.
 */
#include "KavennaApp/ItemDetail/GenerationListSection.hpp"

#include <glibmm/main.h>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/ItemDetail/GenerationDisplayRule.hpp"
#include "KavennaApp/ItemDetail/GenerationSymbols.hpp"
#include "KavennaApp/ItemDetail/ItemDetailStyle.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"
#include "KavennaApp/Widgets/QueriedTooltip.hpp"
#include "KavennaApp/Widgets/SymbolAndTitle.hpp"
#include "KavennaApp/Widgets/WrappingLabel.hpp"

namespace kvn {

namespace {

constexpr int sectionSpacing = 8;
constexpr int headerSpacing = 12;

}  // namespace

GenerationListSection::GenerationListSection(LibraryViewModel& viewModel, Actions actions)
    : Gtk::Box(Gtk::Orientation::VERTICAL, sectionSpacing),
      viewModel_(viewModel),
      actions_(std::move(actions)),
      header_(Gtk::Orientation::HORIZONTAL, headerSpacing),
      deleteDisplayedRow_(Gtk::Orientation::HORIZONTAL, 0) {
  ItemDetailStyle::install();
  // Every row receives these callbacks when it is built, so they are filled in before show() can
  // create one. They capture this, and the index is resolved at the time of the click, as the item
  // may have been replaced since the row was made.
  rowActions_ = GenerationRow::Actions{
      .beginRename = [this](std::int64_t index) { beginRename(index); },
      .saveRename = [this](std::int64_t index,
                           const std::string& text) { saveRename(index, text); },
      .cancelRename = [this] { cancelRename(); },
      .toggleLock =
          [this](std::int64_t index) {
            const CaptureGeneration* generation = generationAt(index);
            // Locks are addressed by path, so a generation without one cannot be locked.
            if (!generation || !generation->path) return;
            viewModel_.setGenerationLocked(item_->id, *generation->path, !generation->locked);
          },
      .requestDelete = [this](std::int64_t index) { actions_.requestDelete(index); },
  };

  title_.add_css_class(ItemDetailStyle::headlineClass);
  title_.set_xalign(0);
  header_.append(title_);
  hint_.set_text(KVNLocalization::text("行をクリックすると上のプレビュー・寸法がその世代になります"));
  hint_.add_css_class(ItemDetailStyle::captionClass);
  hint_.add_css_class(AppTheme::secondaryTextClass);
  hint_.set_hexpand(true);
  hint_.set_xalign(1);
  hint_.set_wrap(true);
  hint_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  floorWrapMeasure(hint_);
  hint_.set_justify(Gtk::Justification::RIGHT);
  header_.append(hint_);
  append(header_);
  // Rows of successful generations are activatable: a click, Return or Space chooses one.
  rowsBox_.set_selection_mode(Gtk::SelectionMode::NONE);
  rowsBox_.set_activate_on_single_click(true);
  rowsBox_.add_css_class(ItemDetailStyle::generationListClass);
  rowsBox_.signal_row_activated().connect([this](Gtk::ListBoxRow* activated) {
    const auto* row = dynamic_cast<GenerationRow*>(activated);
    if (!row || !row->isSelectable()) return;
    if (const CaptureGeneration* generation = generationAt(row->index())) {
      actions_.select(generation->path);
    }
  });
  append(rowsBox_);

  auto* title = Gtk::make_managed<Gtk::Label>(KVNLocalization::text("選択中の世代だけを削除…"));
  deleteDisplayed_.set_child(makeSymbolAndTitle(GenerationSymbols::trash, *title));
  deleteDisplayed_.add_css_class("destructive-action");
  setQueriedTooltip(
      deleteDisplayed_,
      KVNLocalization::text("表示中の撮影世代だけを削除し、他の世代とアイテムは残します"));
  deleteDisplayed_.set_hexpand(true);
  deleteDisplayed_.set_halign(Gtk::Align::END);
  deleteDisplayed_.signal_clicked().connect([this] {
    // The index was worked out by the last show(); without one the button's row is hidden and a
    // click does nothing.
    if (displayedDeletionIndex_) actions_.requestDelete(*displayedDeletionIndex_);
  });
  deleteDisplayedRow_.set_margin_top(4);
  deleteDisplayedRow_.append(deleteDisplayed_);
  append(deleteDisplayedRow_);
}

// The idle handler captures this, so it must not run after the section is gone.
GenerationListSection::~GenerationListSection() { buildMore_.disconnect(); }

// Gives null for an index outside the current item and before the first show(), so callers can
// pass on a row's index unchecked. The pointer leads into the current item and must not be kept
// once that is replaced.
const CaptureGeneration* GenerationListSection::generationAt(std::int64_t index) const {
  if (!item_ || index < 0 || index >= static_cast<std::int64_t>(item_->captures.size())) {
    return nullptr;
  }
  return &item_->captures[static_cast<std::size_t>(index)];
}

// With 5 captures, index 4 is at position 0 and index 1 at position 3. Gives null while that row
// still waits to be built, for example when only the first 3 rows exist.
GenerationRow* GenerationListSection::rowAt(std::int64_t index) {
  // Rows are built newest first: the row of stored index i is the (n - 1 - i)th.
  if (!item_) return nullptr;
  const auto position = static_cast<std::int64_t>(item_->captures.size()) - 1 - index;
  if (position < 0 || position >= static_cast<std::int64_t>(rows_.size())) return nullptr;
  return rows_[static_cast<std::size_t>(position)];
}

GenerationRow::State GenerationListSection::stateOf(const CaptureGeneration& generation) const {
  // The flag is needed besides the path: with nothing displayed the stored path may be empty, and
  // an empty path equals that of a generation without one.
  const bool displayed = generation.captureStatus == CaptureStatus::succeeded && hasDisplayed_ &&
                         generation.path == displayedPath_;
  // The last remaining generation cannot be deleted on its own, hence the minimum of two. The item
  // must be set before this is called.
  return {.displayed = displayed,
          .deletable = item_->captures.size() >= 2,
          .renaming = renamingPath_ && generation.path == renamingPath_};
}

void GenerationListSection::show(const LibraryItem& item,
                                 const std::optional<std::string>& displayedPath,
                                 bool hasDisplayed) {
  // Compares the old item with the new one, so it has to be worked out before the member is
  // overwritten below.
  const bool sameLength = item_ && rows_.size() <= item->captures.size() &&
                          item_->captures.size() == item->captures.size();
  item_ = item;
  displayedPath_ = displayedPath;
  hasDisplayed_ = hasDisplayed;
  const auto count = static_cast<std::int64_t>(item_->captures.size());
  title_.set_text(KVNLocalization::text("撮影世代（%lld 件）", {count}));

  // The same number of generations keeps its rows (and the focus in them); any other change
  // builds the list again, as every row's number and position may have moved.
  if (sameLength) {
    refreshRows();
  } else {
    // Drops a batch still waiting for the old list; buildMoreRows() schedules a new one if the new
    // list needs it.
    buildMore_.disconnect();
    renamingPath_.reset();
    // The rows are managed widgets that the list box lets go of on removal, so the pointers in the
    // vector are cleared right after and must not be used in between.
    for (GenerationRow* row : rows_) rowsBox_.remove(*row);
    rows_.clear();
    rowStates_.clear();
    rowsItem_ = item_;
    buildMoreRows();
  }

  // The displayed generation's own delete button, found by its path (or, without one, its
  // capture time) from the start of the stored list.
  displayedDeletionIndex_.reset();
  // With a single generation there is nothing to delete separately, so the index stays empty and
  // the button is hidden.
  if (count >= 2 && hasDisplayed) {
    const CaptureGeneration* displayed =
        GenerationDisplayRule::displayGeneration(*item_, displayedPath);
    for (std::int64_t index = 0; displayed && index < count; ++index) {
      const CaptureGeneration& generation = item_->captures[static_cast<std::size_t>(index)];
      const bool matches = displayed->path ? generation.path == displayed->path
                                           : generation.capturedAt == displayed->capturedAt;
      if (matches) {
        displayedDeletionIndex_ = index;
        break;
      }
    }
  }
  deleteDisplayedRow_.set_visible(displayedDeletionIndex_.has_value());
}

void GenerationListSection::refreshRows() {
  // Choosing another generation changes two rows; the others keep what they show.
  const bool sameItem = item_ == rowsItem_;
  rowsItem_ = item_;
  for (std::size_t position = 0; position < rows_.size(); ++position) {
    GenerationRow* row = rows_[position];
    if (const CaptureGeneration* generation = generationAt(row->index())) {
      const GenerationRow::State state = stateOf(*generation);
      // The state covers only displayed, deletable and renaming. A changed label or lock does not
      // show in it, so skipping is right only while the item is the one the rows last showed.
      if (sameItem && rowStates_[position] == state) continue;
      row->show(*generation, state);
      rowStates_[position] = state;
    }
  }
}

// Adds the next batch below the rows already there, so long lists do not hold up the main loop.
// The number of rows built tells where to go on: with 5 captures and 2 rows, the next stored index
// is 5 - 1 - 2 = 2. An item without captures never enters the loop, so the unsigned subtraction
// cannot wrap.
void GenerationListSection::buildMoreRows() {
  const auto count = item_->captures.size();
  const std::size_t end = std::min(count, rows_.size() + rowsPerTurn);
  while (rows_.size() < end) {
    const auto index = static_cast<std::int64_t>(count - 1 - rows_.size());
    auto* row = Gtk::make_managed<GenerationRow>(index, rowActions_);
    const CaptureGeneration& generation = item_->captures[static_cast<std::size_t>(index)];
    const GenerationRow::State state = stateOf(generation);
    row->show(generation, state);
    rowsBox_.append(*row);
    rows_.push_back(row);
    rowStates_.push_back(state);
  }
  // While the idle handler itself runs, its connection still counts as connected, so a batch does
  // not schedule a second handler. The handler's return value keeps it going until every capture
  // has a row.
  if (rows_.size() < count && !buildMore_.connected()) {
    buildMore_ = Glib::signal_idle().connect([this] {
      buildMoreRows();
      return rows_.size() < item_->captures.size();
    });
  }
}

// A rename is remembered by path rather than by index, so a generation without a path cannot be
// renamed. A rename already open is cancelled first, and this has to precede the assignment, as
// cancelling clears the remembered path.
void GenerationListSection::beginRename(std::int64_t index) {
  const CaptureGeneration* generation = generationAt(index);
  if (!generation || !generation->path) return;
  if (renamingPath_) cancelRename();
  renamingPath_ = generation->path;
  if (GenerationRow* row = rowAt(index)) row->openRename(generation->label.value_or(""));
}

void GenerationListSection::saveRename(std::int64_t index, const std::string& text) {
  const CaptureGeneration* generation = generationAt(index);
  // The index may point to another generation if the item changed while the field was open; the
  // text is saved only if the path there is still the one being renamed. The field closes either
  // way.
  if (renamingPath_ && generation && generation->path == renamingPath_) {
    viewModel_.setGenerationLabel(item_->id, *renamingPath_, text);
  }
  cancelRename();
}

// openRename() changes a row without updating its recorded state, which may therefore still say
// that it is not being renamed. Comparing states alone would then skip the row and leave the name
// field open, so forgetting the item the rows show forces all of them to be shown again.
void GenerationListSection::cancelRename() {
  renamingPath_.reset();
  // The row whose name field was opened shows again as its state says.
  rowsItem_.reset();
  refreshRows();
}

}  // namespace kvn
