#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/separator.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stack.h>
#include <sigc++/connection.h>

#include "KVNPlatform/Defaults/UserDefaults.hpp"
#include "KavennaApp/Library/DisplayedItemsKey.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/MainWindow/CardImageSource.hpp"
#include "KavennaApp/MainWindow/CoalescedRefresh.hpp"
#include "KavennaApp/MainWindow/FilteredEmptyStateView.hpp"
#include "KavennaApp/MainWindow/GridItemActivationModifier.hpp"
#include "KavennaApp/MainWindow/ItemCardView.hpp"
#include "KavennaApp/MainWindow/ItemGridModel.hpp"
#include "KavennaApp/MainWindow/ItemGridView.hpp"
#include "KavennaApp/MainWindow/LibraryCommandSignals.hpp"
#include "KavennaApp/MainWindow/LibraryEmptyStateView.hpp"
#include "KavennaApp/MainWindow/MissingLibraryFolderView.hpp"
#include "KavennaApp/MainWindow/RecycledCards.hpp"
#include "KavennaApp/MainWindow/SelectionToolbarView.hpp"
#include "KavennaApp/Widgets/PartByPartFill.hpp"

namespace kvn {

// The items of the library pane's scope (a smart folder, a site, a tag filter, the search) as a
// grid of cards, at most the first 300, and around it what belongs to the scope: a navigation
// bar with a Back button and the scope's name and count, a bar for working through the
// capture-waiting list, the selection toolbar, an orange note when more items match than the
// grid shows, and the empty states. Until the view model has published the library's first
// load, a spinner with a short text stands where the grid or an empty state will go.
//
// The grid reuses a few card widgets for the items that scroll into view. A refresh hands the
// grid's list the cards to show and the list changes by the smallest edit keyed by item id, so
// the scroll position stays and only the cards whose item or state changed redraw. A click on a
// card selects it (in selection mode, toggles it); a double click also opens the capture browser
// on its page. Main thread only.
class ItemGridPane : public Gtk::Box {
 public:
  // What the pane is made with. The view model, the settings and the command signals must
  // outlive it.
  struct Services {
    LibraryViewModel& viewModel;
    const UserDefaults& defaults;
    LibraryCommandSignals& commands;
    // The cards' pictures; empty functions show placeholders.
    CardImageSource cardImages = {};
    // Opens the browse-and-capture window with no page.
    std::function<void()> openCaptureWindow = {};
    // Shows the bulk registration sheet.
    std::function<void()> presentSiteRegistration = {};
    std::function<void()> openSettings = {};
    // Whether this is the very first launch, which offers to adopt an earlier library; false
    // when not given.
    std::function<bool()> isTrueFirstLaunch = {};
  };

  // What fills the area below the bars. `loading` shows until the first load of the library is
  // published, whatever that load brings.
  enum class Shown { loading, libraryMissing, libraryEmpty, filteredEmpty, grid };

  explicit ItemGridPane(Services services);
  ~ItemGridPane() override;

  // The navigation bar shows while there is a scope to go back to, a site or a tag filter.
  static bool shouldShowFolderNavigationBar(const LibraryViewModel& viewModel);
  // The waiting bar shows in the capture-waiting folder without a site or a tag filter.
  static bool isCaptureWaitingQueueVisible(const LibraryViewModel& viewModel);
  // The text of the note above a grid that shows `shown` of `total` items; the search wording
  // while `searchText` holds more than spaces and tabs.
  static std::string overflowNoteText(std::size_t total, std::size_t shown,
                                      const std::string& searchText);
  // The action the filtered empty state offers for the view model's scope, if any.
  std::optional<FilteredEmptyStateView::Action> filteredEmptyAction();

  // Replaces where the cards get their pictures; the cards on screen ask again.
  void setCardImages(CardImageSource images);

  // The column count of the grid as last laid out; 1 until it is.
  int gridColumns() const { return grid_.columnCount(); }

  // ---- Accessors for tests and the screenshot tour ----

  Shown shown() const { return shown_; }
  const ItemGridModel& model() const { return model_; }
  // The ids of the items the grid shows, in order (empty while an empty state shows).
  std::vector<std::string> shownItemIDs() const { return model_.itemIDs(); }
  // Whether the grid lists every card of the last refresh and every card shows its change.
  bool isUpToDate() const { return fillRows_.empty() && unannounced_.empty(); }
  // The id of the item whose card is drawn selected outside selection mode; empty for none.
  std::string markedItemID() const;
  // Acts as a click of that kind on the card at `position` would.
  void activateItem(std::size_t position, GridItemActivationModifier::Activation activation);
  // The card widget showing the item, when one is bound to it now.
  ItemCardView* cardFor(const std::string& itemID) const;
  // The card widgets the grid has made, bound or not.
  const std::vector<ItemCardView*>& cards() const { return cards_.cards(); }
  ItemGridView& grid() { return grid_; }
  Gtk::ScrolledWindow& gridScroller() { return gridScroller_; }
  bool showsNavigationBar() const { return navigationBar_.get_visible(); }
  Gtk::Button& backButton() { return back_; }
  // The texts of the breadcrumb, in order, the count last.
  std::vector<std::string> breadcrumbTexts() const;
  bool showsWaitingBar() const { return waitingBarClip_.get_visible(); }
  Gtk::Label& waitingCountLabel() { return waitingCount_; }
  Gtk::Button& dismissWaitingButton() { return dismissWaiting_; }
  Gtk::Button& nextWaitingButton() { return nextWaiting_; }
  SelectionToolbarView& selectionToolbar() { return toolbar_; }
  bool showsOverflowNote() const { return overflowNote_.get_visible(); }
  Gtk::Label& overflowNoteLabel() { return overflowText_; }
  LibraryEmptyStateView& libraryEmptyState() { return libraryEmpty_; }
  MissingLibraryFolderView& missingLibraryFolder() { return libraryMissing_; }
  // The loading page's spinner, which spins only while the page is on screen, and its text.
  Gtk::Spinner& loadingSpinner() { return loadingSpinner_; }
  Gtk::Label& loadingLabel() { return loadingText_; }
  FilteredEmptyStateView& filteredEmptyState() { return filteredEmpty_; }

 private:
  void buildNavigationBar();
  void buildWaitingBar();
  void buildLoadingPage();
  void buildGrid();
  void refresh();
  void refreshNavigationBar();
  void refreshWaitingBar();
  void refreshGrid(const LibraryItemList& displayed);
  // Hands the grid's list the next part of `fillRows_`: the longest beginning of it that brings
  // in at most `newCards` cards not listed yet, or all of it once the grid makes no more cards.
  // Schedules the next part while rows are left.
  void fillGrid(std::size_t newCards);
  // Empties the grid's list and drops what was still to be filled in.
  void clearGrid();
  // Announces the changes of the list's entries: those on screen at once, the others a few a
  // frame.
  void announceChanges();
  // Runs the next part of filling the list or announcing its changes in the next frame.
  void scheduleNextPart();
  // Fills in or announces one part; whether parts are left.
  bool runNextPart();
  std::size_t columnCount() const;
  // The height of a card with its spacing, as laid out or as expected before.
  int cardHeight() const;
  // The cards a screen of the grid holds, a row more than it shows.
  std::size_t cardsPerScreen() const;
  // The positions of the cards on screen, from the first to past the last, about.
  std::pair<std::size_t, std::size_t> onScreen() const;
  void showPage(Shown shown);
  // Brings the selected card into view; false when it is not listed and no filling will list it.
  bool scrollToSelection();
  void onActivation(const ItemCardContent& content,
                    GridItemActivationModifier::Activation activation);
  void onNextWaiting();
  // A card for a slot of the grid; `forget` runs as it is destroyed.
  ItemCardView* makeCard(std::function<void(ItemCardView&)> forget);
  // The card content of an item made anew: its texts and the images the grid shows for it.
  ItemCardContent makeCardContent(const ItemMetadata& item) const;

  Services services_;
  LibraryViewModel& viewModel_;

  Gtk::Box navigationBar_;
  Gtk::Button back_;
  Gtk::Box breadcrumb_;
  Gtk::Separator navigationDivider_;
  // The bars that hold rows of buttons are cut at the column's edge rather than widening the
  // window when the column is narrower than they are.
  Gtk::ScrolledWindow waitingBarClip_;
  Gtk::Box waitingBar_;
  Gtk::Label waitingCount_;
  Gtk::Button dismissWaiting_;
  Gtk::Button nextWaiting_;
  Gtk::Separator waitingDivider_;
  Gtk::ScrolledWindow toolbarClip_;
  SelectionToolbarView toolbar_;
  Gtk::Separator toolbarDivider_;
  Gtk::Stack content_;
  Gtk::Box loadingPage_;
  Gtk::Spinner loadingSpinner_;
  Gtk::Label loadingText_;
  Gtk::ScrolledWindow libraryMissingScroller_;
  MissingLibraryFolderView libraryMissing_;
  Gtk::ScrolledWindow libraryEmptyScroller_;
  LibraryEmptyStateView libraryEmpty_;
  Gtk::ScrolledWindow filteredEmptyScroller_;
  FilteredEmptyStateView filteredEmpty_;
  Gtk::Box gridColumn_;
  Gtk::Box overflowNote_;
  Gtk::Label overflowText_;
  Gtk::ScrolledWindow gridScroller_;
  ItemGridModel model_;
  ItemGridView grid_;
  // The cards the grid made and that still exist, in its slots or kept for the next ones: at
  // most `maximumSpareCards` kept, as many as the grid view holds at once (cards for about thirty
  // rows around the scroll position) at up to eight columns, so a scope that shows few items and
  // then one that shows many again build and destroy no cards.
  static constexpr std::size_t maximumSpareCards = 256;
  RecycledCards<ItemCardView> cards_;

  Shown shown_ = Shown::grid;
  // The card contents of the last refresh by record; records are never changed, so a record
  // seen before has the same content.
  std::unordered_map<const ItemMetadata*, std::pair<LibraryItem, ItemCardContent>> contents_;
  // The list the last refresh showed; a refresh of the same list changes states only.
  LibraryItemList shownList_;
  // The selected item as the last refresh saw it: the grid scrolls to a newly selected card.
  std::optional<std::string> seenSelectedItemID_;
  // The view model's request to bring the selected card into view, as the last refresh saw it.
  std::int64_t seenRevealToken_ = 0;
  // The selected card still to be brought into view: it is not listed yet (a load or the
  // grid's filling brings it) or was asked for again.
  std::optional<std::string> revealPending_;
  bool refreshedOnce_ = false;
  // The rows the grid's list is being brought to, a part a frame: every card the list grows by
  // is made, bound and measured, so a longer list fills the first screen at once and the cards
  // below it over the next frames.
  std::vector<ItemGridModel::Row> fillRows_;
  // Changed entries whose cards are still to show the change, a part a frame after those on
  // screen: each card that redraws is measured anew.
  std::deque<Glib::RefPtr<ItemGridEntry>> unannounced_;
  // Runs the parts in the grid's frames or, while the grid is not on screen, on idle turns.
  PartByPartFill parts_{grid_, [this] { return runNextPart(); }};
  // The scope of the list last shown.
  std::optional<DisplayedItemsKey> shownScope_;
  // Set while a list of another scope is handed to the grid, which then scrolls to its top.
  bool scrollsToTop_ = false;
  // Set when the selected card was not yet listed: the grid scrolls to it once it is.
  bool scrollsAfterFill_ = false;
  CoalescedRefresh refresh_;
  sigc::connection propertyChanged_;
};

}  // namespace kvn
