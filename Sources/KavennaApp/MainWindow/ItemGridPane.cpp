#include "KavennaApp/MainWindow/ItemGridPane.hpp"

#include <algorithm>
#include <deque>
#include <unordered_set>
#include <utility>

#include <gtk/gtk.h>
#include <gtkmm/noselection.h>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Library/SmartFolderLabel.hpp"
#include "KavennaApp/MainWindow/ItemGridLimits.hpp"
#include "KavennaApp/MainWindow/LibrarySidebar.hpp"
#include "KavennaApp/MainWindow/MainWindowParts.hpp"
#include "KavennaApp/MainWindow/MainWindowStyle.hpp"
#include "KavennaApp/MainWindow/MainWindowSymbols.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"
#include "KavennaApp/Widgets/WrappingLabel.hpp"

namespace kvn {

namespace {

constexpr int barSpacing = 8;
constexpr int barDividerHeight = 18;
constexpr int waitingSpacerMinimum = 8;
constexpr int notePadding = 16;
constexpr int loadingSpinnerSize = 32;
constexpr int loadingSpacing = 12;

std::string text(std::string_view key) { return KVNLocalization::text(key); }

// The text without spaces, tabs and line breaks at both ends.
bool hasTextBeyond(const std::string& value, const char* trimmed) {
  return value.find_first_not_of(trimmed) != std::string::npos;
}

// A button with a symbol before its title, in the small size of the grid's bars.
void setSymbolAndTitle(Gtk::Button& button, const char* iconName, const std::string& title) {
  auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
  content->append(MainWindowSymbols::decorative(iconName));
  content->append(*Gtk::make_managed<Gtk::Label>(title));
  button.set_child(*content);
  button.add_css_class(MainWindowStyle::smallButtonClass);
}

// A label with a symbol before it, in the callout font and semibold.
Gtk::Box& symbolLabel(const char* iconName, const std::string& title) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
  box->append(MainWindowSymbols::decorative(iconName));
  auto* label = Gtk::make_managed<Gtk::Label>(title);
  label->add_css_class(MainWindowStyle::calloutClass);
  label->add_css_class(MainWindowStyle::semiboldClass);
  box->append(*label);
  return *box;
}

// Lets `scroller` be as narrow as its column while its row keeps its natural height.
void clipToColumn(Gtk::ScrolledWindow& scroller, Gtk::Widget& row) {
  scroller.set_policy(Gtk::PolicyType::EXTERNAL, Gtk::PolicyType::NEVER);
  scroller.set_propagate_natural_width(true);
  scroller.set_propagate_natural_height(true);
  scroller.set_child(row);
}

void styleBarDivider(Gtk::Separator& divider) {
  divider.set_size_request(-1, barDividerHeight);
  divider.set_valign(Gtk::Align::CENTER);
}

}  // namespace

ItemGridPane::ItemGridPane(Services services)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0),
      services_(std::move(services)),
      viewModel_(services_.viewModel),
      navigationBar_(Gtk::Orientation::HORIZONTAL, barSpacing),
      breadcrumb_(Gtk::Orientation::HORIZONTAL, 6),
      navigationDivider_(Gtk::Orientation::HORIZONTAL),
      waitingBar_(Gtk::Orientation::HORIZONTAL, barSpacing),
      waitingDivider_(Gtk::Orientation::HORIZONTAL),
      toolbar_(services_.viewModel, services_.commands),
      toolbarDivider_(Gtk::Orientation::HORIZONTAL),
      loadingPage_(Gtk::Orientation::VERTICAL, loadingSpacing),
      libraryMissing_(MissingLibraryFolderView::Actions{
          .makeNewLibrary = [this] { viewModel_.makeNewLibraryInMissingDefaultFolder(); },
          .chooseFolder = [this] { viewModel_.reselectLibraryFolder(); },
      }),
      libraryEmpty_(services_.defaults,
                    LibraryEmptyStateView::Actions{
                        .ingest = [this] {
                          if (services_.openCaptureWindow) services_.openCaptureWindow();
                        },
                        .bulkRegister = [this] {
                          if (services_.presentSiteRegistration) services_.presentSiteRegistration();
                        },
                        .chooseLegacyFolder =
                            [this] { services_.commands.chooseLegacyLibraryFolder.emit(); },
                        .openSettings = [this] {
                          if (services_.openSettings) services_.openSettings();
                        },
                    }),
      gridColumn_(Gtk::Orientation::VERTICAL, 0),
      overflowNote_(Gtk::Orientation::HORIZONTAL, barSpacing),
      cards_(maximumSpareCards,
             [this](std::function<void(ItemCardView&)> forget) { return makeCard(std::move(forget)); }),
      refresh_([this] { refresh(); }) {
  MainWindowStyle::install();
  add_css_class(AppTheme::workspaceBackgroundClass);
  set_hexpand(true);
  set_vexpand(true);
  buildNavigationBar();
  append(navigationBar_);
  append(navigationDivider_);
  buildWaitingBar();
  clipToColumn(waitingBarClip_, waitingBar_);
  append(waitingBarClip_);
  append(waitingDivider_);
  clipToColumn(toolbarClip_, toolbar_);
  append(toolbarClip_);
  append(toolbarDivider_);

  buildLoadingPage();
  content_.add(loadingPage_);
  libraryMissingScroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  libraryMissingScroller_.set_child(libraryMissing_);
  content_.add(libraryMissingScroller_);
  libraryEmptyScroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  libraryEmptyScroller_.set_child(libraryEmpty_);
  content_.add(libraryEmptyScroller_);
  filteredEmptyScroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  filteredEmptyScroller_.set_child(filteredEmpty_);
  content_.add(filteredEmptyScroller_);
  buildGrid();
  content_.add(gridColumn_);
  content_.set_vexpand(true);
  // Only the page on screen is measured: a homogeneous stack would measure the hidden pages'
  // long wrapping texts with every layout of the window.
  content_.set_hhomogeneous(false);
  content_.set_vhomogeneous(false);
  append(content_);

  using Property = LibraryViewModel::Property;
  propertyChanged_ = refresh_.scheduleOnChangesOf(
      viewModel_,
      {Property::items, Property::selectedItemID, Property::isSelecting, Property::selectedItemIDs,
       Property::recentlyCapturedItemID, Property::searchText, Property::selectedFolder,
       Property::isViewingSites, Property::selectedDomain, Property::selectedTags,
       Property::untaggedOnly, Property::tagFilterMatchAll, Property::folderNavigationHistory,
       Property::libraryFolderState, Property::revealSelectionToken});
  refresh();
}

ItemGridPane::~ItemGridPane() {
  propertyChanged_.disconnect();
  parts_.stop();
}

void ItemGridPane::buildNavigationBar() {
  navigationBar_.add_css_class(MainWindowStyle::gridBarClass);
  setSymbolAndTitle(back_, MainWindowSymbols::back, text("戻る"));
  back_.set_tooltip_text(text("直前のフォルダまたはサイト表示へ戻ります"));
  back_.signal_clicked().connect([this] { viewModel_.navigateBack(); });
  navigationBar_.append(back_);
  auto* divider = Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::VERTICAL);
  styleBarDivider(*divider);
  navigationBar_.append(*divider);
  breadcrumb_.set_hexpand(true);
  navigationBar_.append(breadcrumb_);
}

void ItemGridPane::buildLoadingPage() {
  loadingPage_.set_halign(Gtk::Align::CENTER);
  loadingPage_.set_valign(Gtk::Align::CENTER);
  loadingSpinner_.set_size_request(loadingSpinnerSize, loadingSpinnerSize);
  loadingSpinner_.set_halign(Gtk::Align::CENTER);
  loadingPage_.append(loadingSpinner_);
  loadingText_.set_text(text("ライブラリを読み込み中…"));
  loadingText_.add_css_class(AppTheme::secondaryTextClass);
  loadingText_.set_wrap(true);
  loadingText_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  loadingText_.set_justify(Gtk::Justification::CENTER);
  loadingPage_.append(loadingText_);
  // The spinner animates only while its page is on screen: the stack unmaps the page when it
  // shows another one, and a hidden window unmaps it too, so an idle window does not redraw.
  loadingPage_.signal_map().connect([this] { loadingSpinner_.set_spinning(true); });
  loadingPage_.signal_unmap().connect([this] { loadingSpinner_.set_spinning(false); });
}

void ItemGridPane::buildWaitingBar() {
  waitingBar_.add_css_class(MainWindowStyle::waitingBarClass);
  waitingBar_.append(symbolLabel(MainWindowSymbols::captureWaiting, text("撮影待ち")));
  waitingCount_.add_css_class(MainWindowStyle::calloutClass);
  waitingCount_.add_css_class(MainWindowStyle::tabularDigitsClass);
  waitingCount_.add_css_class(AppTheme::secondaryTextClass);
  waitingBar_.append(waitingCount_);
  auto* spacer = Gtk::make_managed<Gtk::Box>();
  spacer->set_hexpand(true);
  spacer->set_size_request(waitingSpacerMinimum, -1);
  waitingBar_.append(*spacer);
  setSymbolAndTitle(dismissWaiting_, MainWindowSymbols::dismissWaiting, text("待機から外す"));
  dismissWaiting_.set_tooltip_text(text(
      "選択中アイテムを今回の撮影待ちから外します。定期リマインダーの次回予定は残ります。"));
  dismissWaiting_.signal_clicked().connect([this] { viewModel_.dismissSelectedCaptureWaiting(); });
  waitingBar_.append(dismissWaiting_);
  setSymbolAndTitle(nextWaiting_, MainWindowSymbols::next, text("次を確認"));
  nextWaiting_.set_tooltip_text(text("次の撮影待ちページを確認して取り込みます"));
  nextWaiting_.signal_clicked().connect([this] { onNextWaiting(); });
  waitingBar_.append(nextWaiting_);
}

void ItemGridPane::buildGrid() {
  overflowNote_.add_css_class(MainWindowStyle::overflowNoteClass);
  overflowNote_.set_margin_start(notePadding);
  overflowNote_.set_margin_end(notePadding);
  overflowNote_.set_margin_top(notePadding);
  Gtk::Image& noteSymbol = MainWindowSymbols::decorative(MainWindowSymbols::narrowDown);
  noteSymbol.add_css_class(MainWindowStyle::orangeSymbolClass);
  noteSymbol.set_valign(Gtk::Align::CENTER);
  overflowNote_.append(noteSymbol);
  overflowText_.add_css_class(MainWindowStyle::calloutClass);
  overflowText_.set_hexpand(true);
  overflowText_.set_xalign(0);
  overflowText_.set_wrap(true);
  overflowText_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  floorWrapMeasure(overflowText_);
  overflowNote_.append(overflowText_);
  // The note stays above the grid rather than scrolling with it: the grid scrolls on its own so
  // that it makes cards only for what is on screen.
  gridColumn_.append(overflowNote_);

  // The grid view makes a card for each slot it places after a change of its list and lets go
  // of the cards of the slots it drops; a card let go is kept for the next slot, so a change of
  // folder binds the cards it has rather than building new ones.
  const Glib::RefPtr<Gtk::SignalListItemFactory>& factory = cards_.factory();
  // The grid view binds cards for about thirty rows around the scroll position; those on screen
  // show their item at once, the others a part a frame after, so a new list costs one screen of
  // cards in its first frame rather than all the grid keeps.
  cards_.onBind([this](const Glib::RefPtr<Gtk::ListItem>& listItem) {
    auto* card = dynamic_cast<ItemCardView*>(listItem->get_child());
    if (!card) return;
    auto entry = std::dynamic_pointer_cast<ItemGridEntry>(listItem->get_item());
    const auto [first, end] = onScreen();
    const std::size_t position = listItem->get_position();
    const bool shows = !entry || (position >= first && position < end);
    card->bind(entry, shows);
    if (!shows) {
      unannounced_.push_back(std::move(entry));
      scheduleNextPart();
    }
  });

  grid_.set_model(Gtk::NoSelection::create(model_.store()));
  grid_.set_factory(factory);
  gridScroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  gridScroller_.set_child(grid_);
  gridScroller_.set_vexpand(true);
  gridColumn_.append(gridScroller_);
}

ItemCardView* ItemGridPane::makeCard(std::function<void(ItemCardView&)> forget) {
  return Gtk::make_managed<ItemCardView>(
      services_.cardImages,
      ItemCardView::Actions{
          .activated =
              [this](const ItemCardContent& content,
                     GridItemActivationModifier::Activation activation) {
                onActivation(content, activation);
              },
          .confirmCapture =
              [this](const ItemCardContent& content) { viewModel_.openItemCapture(content.url); },
          .requestDelete =
              [this](const ItemCardContent& content) {
                viewModel_.setPendingDeleteItemIDs(std::vector<std::string>{content.id});
              },
          .destroyed = std::move(forget),
      });
}

void ItemGridPane::setCardImages(CardImageSource images) {
  services_.cardImages = std::move(images);
  for (ItemCardView* card : cards_.cards()) card->reloadImages();
}

bool ItemGridPane::shouldShowFolderNavigationBar(const LibraryViewModel& viewModel) {
  return !viewModel.folderNavigationHistory().states.empty() ||
         viewModel.selectedDomain().has_value() || !viewModel.selectedTags().empty();
}

bool ItemGridPane::isCaptureWaitingQueueVisible(const LibraryViewModel& viewModel) {
  return viewModel.selectedFolder() == SmartFolder::captureWaiting &&
         !viewModel.selectedDomain() && viewModel.selectedTags().empty();
}

std::string ItemGridPane::overflowNoteText(std::size_t total, std::size_t shown,
                                           const std::string& searchText) {
  const auto totalCount = static_cast<std::int64_t>(total);
  const auto shownCount = static_cast<std::int64_t>(shown);
  // Only spaces and tabs count as no search here; a line break is a search.
  if (hasTextBeyond(searchText, " \t")) {
    return KVNLocalization::text(
        "検索結果が多すぎます（%lld 件）。絞り込みワードを追加して見直してください（先頭 %lld "
        "件のみ表示）。",
        {totalCount, shownCount});
  }
  return KVNLocalization::text(
      "%lld 件あります（先頭 %lld 件のみ表示）。フォルダ・タグ・サイト・検索で絞り込めます。",
      {totalCount, shownCount});
}

std::optional<FilteredEmptyStateView::Action> ItemGridPane::filteredEmptyAction() {
  using Action = FilteredEmptyStateView::Action;
  if (hasTextBeyond(viewModel_.searchText(), " \t\n\r\v\f")) {
    return Action{text("検索をクリア"), MainWindowSymbols::clearSearch,
                  [this] { viewModel_.setSearchText(""); }};
  }
  if (!viewModel_.selectedTags().empty()) {
    return Action{text("タグ絞り込みを解除"), MainWindowSymbols::untagged,
                  [this] { viewModel_.clearTagFilter(); }};
  }
  if (viewModel_.selectedDomain()) {
    return Action{text("サイト一覧へ戻る"), MainWindowSymbols::sites,
                  [this] { viewModel_.selectSitesOverview(); }};
  }
  switch (viewModel_.selectedFolder().caseValue()) {
    case SmartFolder::Case::recent:
      return Action{text("すべて表示"), MainWindowSymbols::allItems, [this] {
                      viewModel_.navigate(FolderNavigationState{.selectedFolder = SmartFolder::all});
                    }};
    case SmartFolder::Case::captureWaiting:
      return Action{text("ページを一括登録"), MainWindowSymbols::registerPages, [this] {
                      if (services_.presentSiteRegistration) services_.presentSiteRegistration();
                    }};
    default:
      return std::nullopt;
  }
}

void ItemGridPane::refresh() {
  // The site overview takes the column's place; what it hides is brought up to date on return.
  if (viewModel_.isViewingSites()) return;
  refreshNavigationBar();
  refreshWaitingBar();

  if (!viewModel_.hasLoaded()) {
    // Before the first load is published the empty list says nothing about the library.
    clearGrid();
    showPage(Shown::loading);
  } else if (viewModel_.libraryFolderIsMissing()) {
    // Nothing to list and nothing to add to until the user settles the folder.
    libraryMissing_.show(viewModel_.store().libraryURL().string());
    clearGrid();
    showPage(Shown::libraryMissing);
  } else if (viewModel_.items()->empty()) {
    libraryEmpty_.show(services_.isTrueFirstLaunch && services_.isTrueFirstLaunch());
    clearGrid();
    showPage(Shown::libraryEmpty);
  } else if (const LibraryItemList displayed = viewModel_.displayedItems(); displayed->empty()) {
    filteredEmpty_.show(
        FilteredEmptyStateView::Scope{.searchText = viewModel_.searchText(),
                                      .selectedTags = viewModel_.selectedTags(),
                                      .selectedDomain = viewModel_.selectedDomain(),
                                      .folder = viewModel_.selectedFolder()},
        filteredEmptyAction());
    clearGrid();
    showPage(Shown::filteredEmpty);
  } else {
    refreshGrid(displayed);
    showPage(Shown::grid);
  }

  const std::optional<std::string>& selected = viewModel_.selectedItemID();
  const bool revealAsked = viewModel_.revealSelectionToken() != seenRevealToken_;
  if (refreshedOnce_ && selected && (selected != seenSelectedItemID_ || revealAsked)) {
    revealPending_ = selected;
  }
  if (revealPending_ != selected) revealPending_.reset();
  // A card not listed yet is waited for while a load runs that may bring it.
  if (revealPending_ && (scrollToSelection() || !viewModel_.isReloading())) revealPending_.reset();
  seenSelectedItemID_ = selected;
  seenRevealToken_ = viewModel_.revealSelectionToken();
  refreshedOnce_ = true;
}

void ItemGridPane::showPage(Shown shown) {
  shown_ = shown;
  switch (shown) {
    case Shown::loading: content_.set_visible_child(loadingPage_); break;
    case Shown::libraryMissing: content_.set_visible_child(libraryMissingScroller_); break;
    case Shown::libraryEmpty: content_.set_visible_child(libraryEmptyScroller_); break;
    case Shown::filteredEmpty: content_.set_visible_child(filteredEmptyScroller_); break;
    case Shown::grid: content_.set_visible_child(gridColumn_); break;
  }
}

void ItemGridPane::refreshNavigationBar() {
  const bool shown = shouldShowFolderNavigationBar(viewModel_);
  navigationBar_.set_visible(shown);
  navigationDivider_.set_visible(shown);
  if (!shown) return;
  back_.set_sensitive(!viewModel_.folderNavigationHistory().states.empty());

  while (Gtk::Widget* child = breadcrumb_.get_first_child()) breadcrumb_.remove(*child);
  const auto separator = [this] {
    Gtk::Image& symbol = MainWindowSymbols::decorative(MainWindowSymbols::breadcrumbSeparator);
    symbol.add_css_class(AppTheme::tertiaryTextClass);
    symbol.add_css_class(MainWindowStyle::caption2Class);
    breadcrumb_.append(symbol);
  };
  const auto scopeName = [this](const std::string& name, bool semibold) {
    auto* label = Gtk::make_managed<Gtk::Label>(name);
    label->add_css_class(MainWindowStyle::calloutClass);
    if (semibold) label->add_css_class(MainWindowStyle::semiboldClass);
    label->set_ellipsize(Pango::EllipsizeMode::END);
    label->set_single_line_mode(true);
    breadcrumb_.append(*label);
  };
  if (const std::optional<std::string>& domain = viewModel_.selectedDomain()) {
    auto* sites = Gtk::make_managed<Gtk::Button>();
    setSymbolAndTitle(*sites, MainWindowSymbols::sites, text("サイト一覧"));
    sites->set_has_frame(false);
    sites->set_tooltip_text(text("サイト一覧へ戻ります"));
    sites->signal_clicked().connect([this] { viewModel_.selectSitesOverview(); });
    breadcrumb_.append(*sites);
    separator();
    scopeName(*domain, true);
  } else if (!viewModel_.selectedTags().empty()) {
    breadcrumb_.append(symbolLabel(MainWindowSymbols::tag, text("タグ")));
    separator();
    std::string tags;
    for (const std::string& tag : viewModel_.selectedTags()) {
      if (!tags.empty()) tags += " / ";
      tags += tag;
    }
    scopeName(tags, false);
  } else {
    const SmartFolder folder = viewModel_.selectedFolder();
    breadcrumb_.append(symbolLabel(LibrarySidebar::symbolName(folder),
                                   SmartFolderLabel::label(folder)));
  }
  // The count is not known before the first load.
  if (!viewModel_.hasLoaded()) return;
  auto* count = Gtk::make_managed<Gtk::Label>(
      KVNLocalization::itemCount(static_cast<std::int64_t>(viewModel_.displayedItems()->size())));
  MainWindowParts::styleSecondaryCaption(*count);
  count->add_css_class(MainWindowStyle::tabularDigitsClass);
  breadcrumb_.append(*count);
}

void ItemGridPane::refreshWaitingBar() {
  // The bar counts and works through the waiting list, which is not known before the first load.
  const bool shown = viewModel_.hasLoaded() && isCaptureWaitingQueueVisible(viewModel_);
  waitingBarClip_.set_visible(shown);
  waitingDivider_.set_visible(shown);
  if (!shown) return;
  const LibraryItemList waiting = viewModel_.captureWaitingItems();
  waitingCount_.set_text(
      KVNLocalization::text("残り %lld 件", {static_cast<std::int64_t>(waiting->size())}));
  const LibraryItem selected = viewModel_.selectedItem();
  dismissWaiting_.set_sensitive(!viewModel_.isSelecting() && selected &&
                                selected->isCaptureWaiting());
  nextWaiting_.set_sensitive(!waiting->empty());
}

ItemCardContent ItemGridPane::makeCardContent(const ItemMetadata& item) const {
  // A lookup: the files were worked out off the main loop with the record.
  CardImagePaths images = viewModel_.cardImages(item);
  return ItemCardContent::make(item, ItemCardContent::Inputs{
                                         .imageURL = std::move(images.picture),
                                         .faviconURL = std::move(images.favicon),
                                         .offersCapture = true,
                                         .offersDelete = true,
                                     });
}

void ItemGridPane::refreshGrid(const LibraryItemList& displayed) {
  const std::size_t shownCount = std::min(displayed->size(), ItemGridLimits::maximumShownItems);
  const bool selecting = viewModel_.isSelecting();
  const std::set<std::string>& selectedIDs = viewModel_.selectedItemIDs();
  const std::optional<std::string>& selectedID = viewModel_.selectedItemID();
  const std::optional<std::string>& recentlyCaptured = viewModel_.recentlyCapturedItemID();

  const auto stateOf = [&](const std::string& id) {
    return ItemCardState{
        .isSelected = selecting ? selectedIDs.count(id) > 0 : selectedID == id,
        .isRecentlyCaptured = recentlyCaptured == id,
        .isSelecting = selecting,
    };
  };
  // Another folder, site, tag filter or search starts at its top; within one scope the grid
  // stays where the user scrolled it.
  DisplayedItemsKey scope{.folder = viewModel_.selectedFolder(),
                          .domain = viewModel_.selectedDomain(),
                          .tags = viewModel_.selectedTags(),
                          .untaggedOnly = viewModel_.untaggedOnly(),
                          .tagFilterMatchAll = viewModel_.tagFilterMatchAll(),
                          .searchText = viewModel_.searchText()};
  const bool scopeChanged = shownScope_ && *shownScope_ != scope;
  shownScope_ = std::move(scope);

  if (!scopeChanged && displayed == shownList_ && fillRows_.empty() &&
      model_.size() == shownCount) {
    // The same list as shown: only the selection, the selection mode or the saved badge moved,
    // which touches the cards whose state changed and nothing else.
    for (std::size_t position = 0; position < shownCount; ++position) {
      model_.setState(position, stateOf((*displayed)[position]->id));
    }
    announceChanges();
    return;
  }
  shownList_ = displayed;

  std::unordered_map<const ItemMetadata*, std::pair<LibraryItem, ItemCardContent>> contents;
  contents.reserve(shownCount);
  std::vector<ItemGridModel::Row> rows;
  rows.reserve(shownCount);
  for (std::size_t index = 0; index < shownCount; ++index) {
    const LibraryItem& item = (*displayed)[index];
    auto cached = contents.find(item.get());
    if (cached == contents.end()) {
      if (auto node = contents_.extract(item.get())) {
        cached = contents.insert(std::move(node)).position;
      } else {
        cached = contents.emplace(item.get(), std::make_pair(item, makeCardContent(*item))).first;
      }
    }
    rows.push_back(
        ItemGridModel::Row{.content = cached->second.second, .state = stateOf(item->id)});
  }
  contents_ = std::move(contents);
  fillRows_ = std::move(rows);
  // The grid view has cards only for the places around its scroll position, and in one change of
  // its list it makes the cards of the places it needs before it lets go of those it does not.
  // Scrolled down, it is taken to the top while the old list is still in it: the cards it lets go
  // of then are kept for the top places, which the new list's first entries keep. Taken there
  // after the new list came, it would make new cards for the top places in the same turn.
  // The cards bound on the way count as on screen from the top, where the grid is going.
  scrollsToTop_ = scopeChanged;
  if (scopeChanged && model_.size() > 0 && gridScroller_.get_vadjustment()->get_value() > 0) {
    gtk_widget_activate_action(GTK_WIDGET(grid_.gobj()), "list.scroll-to-item", "u", 0u);
  }
  fillGrid(cardsPerScreen());
  scrollsToTop_ = false;
  if (scopeChanged && model_.size() > 0) {
    gtk_widget_activate_action(GTK_WIDGET(grid_.gobj()), "list.scroll-to-item", "u", 0u);
  }

  const bool overflowing = displayed->size() > ItemGridLimits::maximumShownItems;
  overflowNote_.set_visible(overflowing);
  if (overflowing) {
    overflowText_.set_text(
        overflowNoteText(displayed->size(), shownCount, viewModel_.searchText()));
  }
}

void ItemGridPane::clearGrid() {
  shownList_.reset();
  fillRows_.clear();
  model_.apply({});
  announceChanges();
  contents_.clear();
}

int ItemGridPane::cardHeight() const {
  // A card is its picture and a few lines of text below it; once cards are laid out, their own
  // height counts.
  int height = 2 * ItemCardView::thumbnailHeight;
  for (const ItemCardView* card : cards_.cards()) height = std::max(height, card->get_height());
  return height;
}

std::size_t ItemGridPane::cardsPerScreen() const {
  // Before the grid is laid out, as many as a large window shows.
  constexpr std::size_t unknownScreen = 24;
  const int height = gridScroller_.get_height();
  if (height <= 0 || grid_.columnCount() < 1 || cards_.cards().empty()) return unknownScreen;
  const int rows = (height + cardHeight() - 1) / cardHeight() + 1;
  return columnCount() * static_cast<std::size_t>(rows);
}

std::pair<std::size_t, std::size_t> ItemGridPane::onScreen() const {
  // A list of another scope is shown from its top, where the grid is about to scroll.
  const double top = scrollsToTop_ ? 0 : gridScroller_.get_vadjustment()->get_value();
  const std::size_t first = static_cast<std::size_t>(top / cardHeight()) * columnCount();
  return {first, std::min(model_.size(), first + cardsPerScreen())};
}

std::size_t ItemGridPane::columnCount() const {
  return static_cast<std::size_t>(std::max(1, grid_.columnCount()));
}

void ItemGridPane::announceChanges() {
  std::vector<Glib::RefPtr<ItemGridEntry>> changed = model_.takeUnannounced();
  if (changed.empty()) return;
  // The cards on screen show their changes in the next frame.
  std::unordered_set<const ItemGridEntry*> waiting;
  for (const Glib::RefPtr<ItemGridEntry>& entry : changed) waiting.insert(entry.get());
  const auto [first, end] = onScreen();
  std::unordered_set<const ItemGridEntry*> announced;
  for (std::size_t position = first; position < end; ++position) {
    const Glib::RefPtr<ItemGridEntry> entry = model_.entry(position);
    if (waiting.erase(entry.get())) {
      entry->announceChange();
      announced.insert(entry.get());
    }
  }
  // An entry bound to a card while it waited, as the cards a scroll hands on are, waits once.
  std::erase_if(unannounced_, [&announced](const Glib::RefPtr<ItemGridEntry>& entry) {
    return announced.count(entry.get()) > 0;
  });
  std::unordered_set<const ItemGridEntry*> queued;
  for (const Glib::RefPtr<ItemGridEntry>& entry : unannounced_) queued.insert(entry.get());
  for (Glib::RefPtr<ItemGridEntry>& entry : changed) {
    if (waiting.count(entry.get()) && queued.insert(entry.get()).second) {
      unannounced_.push_back(std::move(entry));
    }
  }
  scheduleNextPart();
}

void ItemGridPane::scheduleNextPart() {
  // One part a frame, so each is laid out in a frame of its own.
  if (!isUpToDate()) parts_.start();
}

bool ItemGridPane::runNextPart() {
  const std::size_t part = 2 * columnCount();
  if (!fillRows_.empty()) {
    fillGrid(part);
  } else {
    for (std::size_t done = 0; done < part && !unannounced_.empty(); ++done) {
      const Glib::RefPtr<ItemGridEntry> entry = std::move(unannounced_.front());
      unannounced_.pop_front();
      entry->announceChange();
    }
  }
  return !isUpToDate();
}

void ItemGridPane::fillGrid(std::size_t newCards) {
  // The grid gives the cards it has other items rather than making new ones, so a part may
  // replace all the listed cards but grows the list by at most `newCards`. The toolkit's grid
  // makes cards for this many rows around the scroll position and no more, so rows further down
  // cost no cards.
  constexpr std::size_t rowsWithCards = 34;
  std::size_t count = std::min(fillRows_.size(), model_.size() + newCards);
  if (count >= columnCount() * rowsWithCards) count = fillRows_.size();
  if (count >= fillRows_.size()) {
    model_.apply(std::move(fillRows_));
    fillRows_.clear();
  } else {
    model_.apply(std::vector<ItemGridModel::Row>(
        fillRows_.begin(), fillRows_.begin() + static_cast<std::ptrdiff_t>(count)));
  }
  announceChanges();
  scheduleNextPart();
  if (scrollsAfterFill_ && viewModel_.selectedItemID() &&
      model_.position(*viewModel_.selectedItemID())) {
    scrollsAfterFill_ = false;
    scrollToSelection();
  }
}

bool ItemGridPane::scrollToSelection() {
  if (shown_ != Shown::grid || !viewModel_.selectedItemID()) return false;
  const std::optional<std::size_t> position = model_.position(*viewModel_.selectedItemID());
  // A card still to come is scrolled to when it is listed.
  scrollsAfterFill_ = !position && !fillRows_.empty();
  if (scrollsAfterFill_) return true;
  if (!position) return false;
  gtk_widget_activate_action(GTK_WIDGET(grid_.gobj()), "list.scroll-to-item", "u",
                             static_cast<guint>(*position));
  return true;
}

void ItemGridPane::onActivation(const ItemCardContent& content,
                                GridItemActivationModifier::Activation activation) {
  using Activation = GridItemActivationModifier::Activation;
  if (viewModel_.isSelecting()) {
    if (activation == Activation::singleClick) services_.commands.toggleItemSelection.emit(content.id);
    return;
  }
  viewModel_.setSelectedItemID(content.id);
  if (activation == Activation::doubleClick) viewModel_.openItemCapture(content.url);
}

void ItemGridPane::onNextWaiting() {
  viewModel_.showCaptureWaiting();
  const LibraryItemList displayed = viewModel_.displayedItems();
  if (displayed->empty()) return;
  const LibraryItem first = displayed->front();
  viewModel_.setSelectedItemID(first->id);
  viewModel_.openWaitingCapture(first->url);
}

std::string ItemGridPane::markedItemID() const {
  for (std::size_t index = 0; index < model_.size(); ++index) {
    const Glib::RefPtr<ItemGridEntry> entry = model_.entry(index);
    if (entry->state().isSelected && !entry->state().isSelecting) return entry->content().id;
  }
  return "";
}

void ItemGridPane::activateItem(std::size_t position,
                                GridItemActivationModifier::Activation activation) {
  if (position < model_.size()) onActivation(model_.entry(position)->content(), activation);
}

ItemCardView* ItemGridPane::cardFor(const std::string& itemID) const {
  for (ItemCardView* card : cards_.cards()) {
    if (card->entry() && card->entry()->content().id == itemID) return card;
  }
  return nullptr;
}

std::vector<std::string> ItemGridPane::breadcrumbTexts() const {
  std::vector<std::string> texts;
  std::function<void(const Gtk::Widget&)> collect = [&](const Gtk::Widget& widget) {
    if (const auto* label = dynamic_cast<const Gtk::Label*>(&widget)) {
      texts.push_back(label->get_text());
    }
    for (const Gtk::Widget* child = widget.get_first_child(); child;
         child = child->get_next_sibling()) {
      collect(*child);
    }
  };
  collect(breadcrumb_);
  return texts;
}

}  // namespace kvn
