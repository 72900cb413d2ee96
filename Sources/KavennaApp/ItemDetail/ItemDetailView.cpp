#include "KavennaApp/ItemDetail/ItemDetailView.hpp"

#include <thread>
#include <utility>

#include <glibmm/main.h>
#include <gtkmm/separator.h>

#include "KVNPlatform/Tasks/Task.hpp"
#include "KavennaApp/ItemDetail/BasicInformationSection.hpp"
#include "KavennaApp/ItemDetail/DeletionQuestion.hpp"
#include "KavennaApp/ItemDetail/GenerationDisplayRule.hpp"
#include "KavennaApp/ItemDetail/ItemDetailActionsView.hpp"
#include "KavennaApp/ItemDetail/ItemHeaderSection.hpp"
#include "KavennaApp/ItemDetail/OpenGraphSection.hpp"
#include "KavennaApp/ItemDetail/ReminderSection.hpp"
#include "KavennaApp/ItemDetail/TagsSection.hpp"
#include "KavennaApp/ItemDetail/WidthThumbnailsSection.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"

namespace kvn {

namespace {

constexpr int sectionSpacing = 16;
constexpr int detailHorizontalPadding = 16;

// Spacing inside each row's slot, as the sections lay out their own lines.
constexpr std::array<int, ItemDetailView::rowCount> slotSpacing{6, 0, 0, 6, 6, 0, 10, 8, 0, 0, 8,
                                                                0, 0};

// The sections other parts of the application provide above the note, by row: the header, the
// width thumbnails, the action bar and the basic information; each is an ItemDetailSection that
// the pane updates with every record (the action bar holds the banner shown after a capture).
// Those from the note down are made with the lower rows.
using RowSections = std::vector<std::pair<ItemDetailView::Row, ItemDetailSection*>>;

RowSections makeUpperSections(const ItemDetailServices& services) {
  using Row = ItemDetailView::Row;
  return {
      {Row::header, Gtk::make_managed<ItemHeaderSection>(services)},
      {Row::thumbnails, Gtk::make_managed<WidthThumbnailsSection>(services)},
      {Row::actions, Gtk::make_managed<ItemDetailActionsView>(services)},
      {Row::information, Gtk::make_managed<BasicInformationSection>(services)},
  };
}

}  // namespace

ItemDetailView::ItemDetailView(LibraryViewModel& viewModel, const ItemDetailServices& services,
                               GenerationNoteDrafts& drafts, LibraryItem item, LowerRows lowerRows)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0),
      viewModel_(viewModel),
      drafts_(drafts),
      itemID_(item->id),
      item_(std::move(item)),
      lastCaptureToken_(viewModel.recentCaptureToken()),
      self_(std::make_shared<ItemDetailView*>(this)),
      column_(Gtk::Orientation::VERTICAL, sectionSpacing) {
  set_hexpand(true);
  set_vexpand(true);
  // The scroll bar keeps its place even while the column fits: a scroll bar that may come and go
  // is left out of the pane's least width, and at that width it covered the column's right edge.
  scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::ALWAYS);
  scroller_.set_overlay_scrolling(false);
  scroller_.set_hexpand(true);
  scroller_.set_vexpand(true);
  column_.set_margin(detailHorizontalPadding);
  column_.set_valign(Gtk::Align::START);
  append(scroller_);
  buildColumn(services);
  if (lowerRows == LowerRows::now) {
    buildLowerRows(services);
  } else {
    lowerRows_.set_visible(false);
    lowerRowsServices_ = services;
    buildLowerRowsNextFrame();
  }

  propertyChanged_ = viewModel_.signalPropertyChanged().connect(
      [this](LibraryViewModel::Property property) {
        if (property != LibraryViewModel::Property::recentCaptureToken) return;
        const std::string& token = viewModel_.recentCaptureToken();
        if (token == lastCaptureToken_) return;
        lastCaptureToken_ = token;
        if (viewModel_.recentlyCapturedItemID() == itemID_) {
          followNewCapture();
          refreshSections();
        }
      });
  askSearchContentLoss();
  refreshSections();
}

ItemDetailView::~ItemDetailView() {
  dropRowsToCome();
  propertyChanged_.disconnect();
  *self_ = nullptr;
}

void ItemDetailView::dropRowsToCome() {
  if (lowerRowsTick_ != 0) column_.remove_tick_callback(lowerRowsTick_);
  lowerRowsTick_ = 0;
  lowerRowsIdle_.disconnect();
}

void ItemDetailView::buildLowerRowsNextFrame() {
  // Each stage is made on the turn after a frame has been drawn, not within it, and shows in
  // the frame after: the frame that shows the top of the pane does not also wait for the rest of
  // it, and no later frame restyles and lays out all the lower rows at once. A stage shows the
  // record and state of the pane as they are when it is made.
  // The callbacks hold nothing but the pane: disconnecting the idle source from within it ends
  // what its function holds.
  const auto build = [this] {
    lowerRowsIdle_.disconnect();
    const auto stage = static_cast<LowerStage>(nextLowerStage_++);
    const RowsMade made = buildLowerStage(stage, *lowerRowsServices_);
    refreshSections(made);
    lowerRows_.set_visible(true);
    if (nextLowerStage_ < lowerStageCount) {
      buildLowerRowsNextFrame();
    } else {
      lowerRowsServices_.reset();
    }
    return false;
  };
  // On a child the pane owns, whose widget still exists when the pane's destructor runs.
  lowerRowsTick_ = column_.add_tick_callback([this, build](const Glib::RefPtr<Gdk::FrameClock>&) {
    lowerRowsTick_ = 0;
    lowerRowsIdle_ = Glib::signal_idle().connect(build, Glib::PRIORITY_HIGH_IDLE);
    return false;
  });
}

void ItemDetailView::buildColumn(const ItemDetailServices& services) {
  // The rows from the note down sit in a box of their own, so they can be made and join a frame
  // after the rows above them.
  lowerRows_.set_orientation(Gtk::Orientation::VERTICAL);
  lowerRows_.set_spacing(sectionSpacing);
  for (std::size_t row = 0; row < rowCount; ++row) {
    Gtk::Box& box = slots_[row];
    box.set_orientation(Gtk::Orientation::VERTICAL);
    box.set_spacing(slotSpacing[row]);
    (row < static_cast<std::size_t>(Row::note) ? column_ : lowerRows_).append(box);
  }
  column_.append(lowerRows_);
  for (const auto& [row, section] : makeUpperSections(services)) {
    slot(row).append(*section);
    otherSections_.push_back(section);
  }
}

ItemDetailView::RowsMade ItemDetailView::buildLowerStage(LowerStage stage,
                                                         const ItemDetailServices& services) {
  RowsMade made{.firstOtherSection = otherSections_.size()};
  const auto append = [this](Row row, ItemDetailSection* section) {
    slot(row).append(*section);
    otherSections_.push_back(section);
  };
  // Each divider comes with the section below it, so no stage shows two dividers in a row or
  // one under the last row.
  const auto divide = [this](Row row) {
    slot(row).append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));
  };
  switch (stage) {
    case LowerStage::note:
      noteSection_ = Gtk::make_managed<GenerationNoteSection>(viewModel_, drafts_);
      slot(Row::note).append(*noteSection_);
      made.note = true;
      break;
    case LowerStage::generations:
      divide(Row::generationsDivider);
      generationList_ = Gtk::make_managed<GenerationListSection>(
          viewModel_, GenerationListSection::Actions{
                          .select = [this](const std::optional<std::string>& path) {
                            selectGeneration(path);
                          },
                          .requestDelete = [this](std::int64_t index) {
                            requestGenerationDeletion(index);
                          },
                      });
      slot(Row::generations).append(*generationList_);
      made.generations = true;
      break;
    case LowerStage::deletion:
      divide(Row::deleteDivider);
      deleteSection_ = Gtk::make_managed<ItemDeleteSection>([this] { requestItemDeletion(); });
      slot(Row::deleteSection).append(*deleteSection_);
      break;
    case LowerStage::tags:
      // The tags, the reminder and the Open Graph data are the sections from the note down that
      // the pane updates with every record like those above it.
      divide(Row::noteDivider);
      append(Row::tags, Gtk::make_managed<TagsSection>(services));
      break;
    case LowerStage::rest:
      append(Row::reminder, Gtk::make_managed<ReminderSection>(services));
      append(Row::openGraph, Gtk::make_managed<OpenGraphSection>(services));
      break;
  }
  return made;
}

void ItemDetailView::buildLowerRows(const ItemDetailServices& services) {
  for (std::size_t stage = 0; stage < lowerStageCount; ++stage) {
    buildLowerStage(static_cast<LowerStage>(stage), services);
  }
}

const CaptureGeneration* ItemDetailView::displayGeneration() const {
  return GenerationDisplayRule::displayGeneration(*item_, selectedGenerationPath_);
}

bool ItemDetailView::isDisplayed(const CaptureGeneration& generation) const {
  return GenerationDisplayRule::isDisplayed(generation, displayGeneration());
}

bool ItemDetailView::isDisplayingLatest() const {
  return GenerationDisplayRule::isDisplayingLatest(*item_, displayGeneration());
}

void ItemDetailView::syncGenerationNote() {
  const CaptureGeneration* displayed = displayGeneration();
  if (noteSection_ && displayed && displayed->path) noteSection_->syncGenerationNote(*displayed);
}

void ItemDetailView::update(LibraryItem item) {
  if (!item || item->id != itemID_ || item == item_) return;
  const CaptureGeneration* oldLatest = GenerationDisplayRule::latestSuccessful(*item_);
  const std::optional<std::string> oldLatestPath =
      oldLatest ? oldLatest->path : std::optional<std::string>();
  item_ = std::move(item);
  const CaptureGeneration* newLatest = GenerationDisplayRule::latestSuccessful(*item_);
  const std::optional<std::string> newLatestPath =
      newLatest ? newLatest->path : std::optional<std::string>();
  if (oldLatestPath != newLatestPath) followNewCapture();
  askSearchContentLoss();
  refreshSections();
}

void ItemDetailView::followNewCapture() {
  // A note being typed keeps its generation on screen; otherwise the newest capture shows.
  if (std::optional<std::string> typing =
          noteSection_ ? noteSection_->dirtyPath(*item_) : std::nullopt) {
    selectedGenerationPath_ = std::move(typing);
  } else {
    selectedGenerationPath_.reset();
  }
}

void ItemDetailView::selectGeneration(std::optional<std::string> path) {
  selectedGenerationPath_ = std::move(path);
  refreshSections();
}

void ItemDetailView::refreshSections() {
  refreshSections({.note = true, .generations = true, .firstOtherSection = 0});
}

void ItemDetailView::refreshSections(const RowsMade& made) {
  const CaptureGeneration* displayed = displayGeneration();
  const ItemDetailContext context{
      .viewModel = viewModel_,
      .item = *item_,
      .displayGeneration = displayed,
      .isDisplayingLatest = GenerationDisplayRule::isDisplayingLatest(*item_, displayed),
  };

  // The rows from the note down may still be to come.
  const bool showsNote = noteSection_ && displayed && displayed->path;
  if (made.note && showsNote) noteSection_->show(item_->id, *displayed);
  if (made.generations && generationList_) {
    generationList_->show(item_, displayed ? displayed->path : std::nullopt, displayed != nullptr);
  }
  for (std::size_t index = made.firstOtherSection; index < otherSections_.size(); ++index) {
    otherSections_[index]->update(context);
  }

  // Rows with a condition of their own; any other row shows when it holds a section.
  const bool hasImage = displayed && !displayed->imageReferencesSmallToLarge().empty();
  const bool hasOpenGraph = (displayed && displayed->ogp) || item_->ogp;
  for (std::size_t index = 0; index < rowCount; ++index) {
    const auto row = static_cast<Row>(index);
    bool shown = slots_[index].get_first_child() != nullptr;
    if (row == Row::thumbnails) shown = shown && hasImage;
    if (row == Row::note) shown = shown && showsNote;
    if (row == Row::openGraph) shown = shown && hasOpenGraph;
    slots_[index].set_visible(shown);
  }

}

void ItemDetailView::askSearchContentLoss() {
  // Asked once per record, on a worker, as the answer reads the stored record and text files.
  const std::uint64_t serial = ++recordSerial_;
  const CaptureGeneration* latest = GenerationDisplayRule::latestSuccessful(*item_);
  searchContentPath_ = latest ? latest->path : std::nullopt;
  latestLosesSearchContent_.reset();
  // Only a generation of an item with two or more can be deleted alone.
  if (!searchContentPath_ || item_->captures.size() < 2) {
    // A question asked while an earlier record's answer was awaited is asked now; otherwise
    // it would wait for an answer that never comes.
    learnSearchContentLoss(false);
    return;
  }
  std::weak_ptr<ItemDetailView*> alive = self_;
  std::thread([store = viewModel_.store(), id = itemID_, path = *searchContentPath_, serial,
               alive] {
    const bool loses = store.losesSearchContentWhenDeletingGeneration(id, path);
    postToMainContext([alive, serial, path, loses] {
      const std::shared_ptr<ItemDetailView*> pane = alive.lock();
      if (!pane || !*pane) return;
      ItemDetailView& view = **pane;
      // A newer record asks again; its answer counts.
      if (view.recordSerial_ != serial || view.searchContentPath_ != path) return;
      view.learnSearchContentLoss(loses);
    });
  }).detach();
}

void ItemDetailView::learnSearchContentLoss(bool loses) {
  latestLosesSearchContent_ = loses;
  if (!questionAwaitsSearchContent_) return;
  questionAwaitsSearchContent_ = false;
  if (pendingDeleteGeneration_ && pendingDeleteGeneration_->path &&
      pendingDeleteGeneration_->path == searchContentPath_) {
    pendingDeleteGeneration_->losesSearchContent = loses;
  }
  presentGenerationQuestion();
}

void ItemDetailView::requestGenerationDeletion(std::int64_t index) {
  if (index < 0 || index >= static_cast<std::int64_t>(item_->captures.size())) return;
  const CaptureGeneration& generation = item_->captures[static_cast<std::size_t>(index)];
  pendingDeleteGeneration_ = PendingDeleteGeneration{
      .index = index, .path = generation.path, .capturedAt = generation.capturedAt};
  if (generation.path && generation.path == searchContentPath_) {
    if (!latestLosesSearchContent_) {
      questionAwaitsSearchContent_ = true;
      return;
    }
    pendingDeleteGeneration_->losesSearchContent = *latestLosesSearchContent_;
  }
  questionAwaitsSearchContent_ = false;
  presentGenerationQuestion();
}

void ItemDetailView::presentGenerationQuestion() {
  if (!pendingDeleteGeneration_) return;
  DeletionQuestion::close(generationQuestion_);
  generationQuestion_ = DeletionQuestion::forGeneration(*pendingDeleteGeneration_)
                            .present(parentWindow(), [this](bool confirmed) {
                              finishGenerationQuestion(confirmed);
                            });
}

void ItemDetailView::finishGenerationQuestion(bool confirmed) {
  DeletionQuestion::close(generationQuestion_);
  const std::optional<PendingDeleteGeneration> pending = std::exchange(pendingDeleteGeneration_, {});
  if (!confirmed || !pending) return;
  if (pending->path) {
    viewModel_.deleteGeneration(itemID_, *pending->path);
  } else {
    viewModel_.deleteGeneration(itemID_, pending->index, pending->capturedAt);
  }
}

void ItemDetailView::requestItemDeletion() {
  DeletionQuestion::close(itemQuestion_);
  itemQuestion_ =
      DeletionQuestion::forItem(item_->title, static_cast<std::int64_t>(item_->captures.size()))
          .present(parentWindow(), [this](bool confirmed) { finishItemQuestion(confirmed); });
}

void ItemDetailView::finishItemQuestion(bool confirmed) {
  DeletionQuestion::close(itemQuestion_);
  // The view model moves the folder to the Trash; where the Trash refuses, it asks the second
  // question, whether to delete for good, before anything is lost.
  if (confirmed) viewModel_.deleteItem(itemID_);
}

Gtk::Window* ItemDetailView::parentWindow() { return dynamic_cast<Gtk::Window*>(get_root()); }

}  // namespace kvn
