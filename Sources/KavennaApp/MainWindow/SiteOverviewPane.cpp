/*
 * Shows the library's sites as a grid of cards that can be searched, highlighted from the keyboard
 * and opened. View model changes schedule refresh(), which hands the filtered sites to
 * applyRows(); that either updates the listed entries in place or starts a new list, which
 * fillStore() fills over several main-loop turns. rows_ is the wanted list and entries_ the part
 * of it already in store_, both in the same order, so an index means the same site in each. Card
 * actions come back to the pane, which passes them to the view model, the command signals, the
 * clipboard or the supplied functions.
 */
#include "KavennaApp/MainWindow/SiteOverviewPane.hpp"

#include <algorithm>
#include <utility>

#include <gtk/gtk.h>
#include <gtkmm/image.h>
#include <gtkmm/noselection.h>

#include "KVNCore/Library/LibrarySearch.hpp"
#include "KVNCore/Text/UnicodeWhitespace.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/MainWindow/MainWindowParts.hpp"
#include "KavennaApp/MainWindow/MainWindowStyle.hpp"
#include "KavennaApp/MainWindow/MainWindowSymbols.hpp"
#include "KavennaApp/MainWindow/SiteTexts.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"

namespace kvn {

namespace {

constexpr int toolbarSpacing = 8;
constexpr int toolbarDividerHeight = 18;
constexpr int stateTopPadding = 120;
constexpr int stateSidePadding = 24;
constexpr int stateSymbolSize = 40;

std::string text(std::string_view key) { return KVNLocalization::text(key); }

// A button with a symbol before its title.
void setSymbolAndTitle(Gtk::Button& button, const char* iconName, const std::string& title) {
  // The managed box belongs to the button once set as its child, and it takes the place of any
  // child the button had.
  auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
  content->append(MainWindowSymbols::decorative(iconName));
  content->append(*Gtk::make_managed<Gtk::Label>(title));
  button.set_child(*content);
}

// The texts a search looks in, in the order it looks: domain, representative title and URL.
std::array<std::string, 3> searchedTexts(const SiteGroup& site) {
  // A site may have no representative item; its title and URL then count as empty texts, so the
  // array keeps its three places.
  const LibraryItem& representative = site.representativeItem;
  return {LibrarySearch::comparisonForm(site.domain),
          representative ? LibrarySearch::comparisonForm(representative->title) : std::string(),
          representative ? LibrarySearch::comparisonForm(representative->url) : std::string()};
}

// Folds nothing itself: the texts and the query must both be in comparison form already. The first
// text that matches ends the search.
bool anyContains(const std::array<std::string, 3>& texts, const std::string& query) {
  return std::any_of(texts.begin(), texts.end(), [&query](const std::string& searched) {
    return LibrarySearch::comparisonFormContains(searched, query);
  });
}

}  // namespace

// viewModel_ is bound through services_, not through the parameter, which has been moved from by
// then; this relies on services_ being declared before viewModel_.
SiteOverviewPane::SiteOverviewPane(Services services)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0),
      services_(std::move(services)),
      viewModel_(services_.viewModel),
      toolbar_(Gtk::Orientation::HORIZONTAL, toolbarSpacing),
      backDivider_(Gtk::Orientation::VERTICAL),
      divider_(Gtk::Orientation::HORIZONTAL),
      store_(Gio::ListStore<SiteGridEntry>::create()),
      grid_(SiteCardView::minimumWidth),
      cards_(maximumSpareCards,
             [this](std::function<void(SiteCardView&)> forget) { return makeCard(std::move(forget)); }),
      refresh_([this] { refresh(); }) {
  MainWindowStyle::install();
  add_css_class(AppTheme::workspaceBackgroundClass);
  set_hexpand(true);
  set_vexpand(true);
  buildToolbar();
  append(toolbar_);
  append(divider_);

  // The box is managed and passes to the scroller, so the reference is needed only until
  // set_child.
  Gtk::Box& noSites = buildState(MainWindowSymbols::sites, text("サイトはまだありません。"), "",
                                 true, 10);
  noSitesScroller_.set_child(noSites);
  Gtk::Box& noMatch =
      buildState(MainWindowSymbols::search, text("検索条件に一致するサイトはありません。"),
                 text("ドメイン名または代表ページのタイトルで絞り込んでいます。"), false, 8);
  noMatchScroller_.set_child(noMatch);
  // The states cover the grid rather than replace it: the grid stays on screen with an empty
  // list, because showing a hidden grid again lays out its whole list at once.
  buildGrid();
  content_.set_child(gridScroller_);
  // Both states start hidden and are overlay children above the grid; showState() alone decides
  // which of them is visible.
  for (Gtk::ScrolledWindow* scroller : {&noSitesScroller_, &noMatchScroller_}) {
    scroller->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroller->add_css_class(AppTheme::workspaceBackgroundClass);
    scroller->set_visible(false);
    content_.add_overlay(*scroller);
  }
  content_.set_vexpand(true);
  append(content_);

  using Property = LibraryViewModel::Property;
  // These are the inputs refresh() reads: the sites, whether the overview is shown, the search
  // text and the history behind the Back button. A new input of refresh() needs its property added
  // here.
  propertyChanged_ = refresh_.scheduleOnChangesOf(
      viewModel_, {Property::items, Property::isViewingSites, Property::searchText,
                   Property::folderNavigationHistory});
  // Fills the pane at once rather than at the first change; it does nothing when the view model is
  // not showing the sites.
  refresh();
}

// Both callbacks capture this pane, so the connection and the unfinished fill are ended before any
// member is destroyed.
SiteOverviewPane::~SiteOverviewPane() {
  propertyChanged_.disconnect();
  filling_.stop();
}

void SiteOverviewPane::buildToolbar() {
  toolbar_.add_css_class(MainWindowStyle::gridBarClass);
  setSymbolAndTitle(back_, MainWindowSymbols::back, text("戻る"));
  back_.add_css_class(MainWindowStyle::smallButtonClass);
  back_.set_tooltip_text(text("直前のフォルダまたはサイト表示へ戻ります"));
  back_.signal_clicked().connect([this] { viewModel_.navigateBack(); });
  toolbar_.append(back_);
  // A width of -1 leaves the separator its natural width; only the height is fixed.
  backDivider_.set_size_request(-1, toolbarDividerHeight);
  backDivider_.set_valign(Gtk::Align::CENTER);
  toolbar_.append(backDivider_);

  auto* heading = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
  heading->append(MainWindowSymbols::decorative(MainWindowSymbols::sites));
  auto* title = Gtk::make_managed<Gtk::Label>(text("サイト"));
  title->add_css_class(MainWindowStyle::headlineClass);
  heading->append(*title);
  toolbar_.append(*heading);
  count_.add_css_class(MainWindowStyle::calloutClass);
  count_.add_css_class(MainWindowStyle::tabularDigitsClass);
  count_.add_css_class(AppTheme::secondaryTextClass);
  toolbar_.append(count_);
  // The empty box takes all the spare width and so pushes the registration button to the far end
  // of the toolbar.
  auto* spacer = Gtk::make_managed<Gtk::Box>();
  spacer->set_hexpand(true);
  toolbar_.append(*spacer);
  setSymbolAndTitle(register_, MainWindowSymbols::add, text("ページを一括登録"));
  register_.add_css_class(MainWindowStyle::smallButtonClass);
  register_.set_tooltip_text(text("sitemap.xml からページを選んで撮影待ちに追加します"));
  register_.signal_clicked().connect([this] {
    // The function is optional; without one the click does nothing.
    if (services_.presentSiteRegistration) services_.presentSiteRegistration();
  });
  toolbar_.append(register_);
}

// Builds one state page around a title label that is a member, so that stateTitle() can reach it.
// A widget has one parent at most, so call this once for each value of offersRegistration.
Gtk::Box& SiteOverviewPane::buildState(const char* iconName, const std::string& title,
                                       const std::string& detail, bool offersRegistration,
                                       int spacing) {
  auto* state = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, spacing);
  state->set_halign(Gtk::Align::FILL);
  state->set_valign(Gtk::Align::START);
  state->set_margin_top(stateTopPadding);
  state->set_margin_start(stateSidePadding);
  state->set_margin_end(stateSidePadding);
  Gtk::Image& symbol = MainWindowSymbols::decorative(iconName, stateSymbolSize);
  symbol.add_css_class(AppTheme::tertiaryTextClass);
  state->append(symbol);
  // The flag picks the title label as well as the button: true means the page for a library
  // without sites, false the one for a search without matches.
  Gtk::Label& titleLabel = offersRegistration ? noSitesTitle_ : noMatchTitle_;
  titleLabel.set_text(title);
  titleLabel.add_css_class(AppTheme::secondaryTextClass);
  titleLabel.set_wrap(true);
  titleLabel.set_justify(Gtk::Justification::CENTER);
  state->append(titleLabel);
  // Skipping the label for an empty detail also avoids an extra gap, as the box puts its spacing
  // between all visible children.
  if (!detail.empty()) {
    auto* detailLabel = Gtk::make_managed<Gtk::Label>(detail);
    MainWindowParts::styleSecondaryCaption(*detailLabel);
    detailLabel->set_wrap(true);
    detailLabel->set_justify(Gtk::Justification::CENTER);
    state->append(*detailLabel);
  }
  if (offersRegistration) {
    auto* button = Gtk::make_managed<Gtk::Button>();
    setSymbolAndTitle(*button, MainWindowSymbols::add, text("ページを一括登録"));
    button->set_halign(Gtk::Align::CENTER);
    button->signal_clicked().connect([this] {
      if (services_.presentSiteRegistration) services_.presentSiteRegistration();
    });
    state->append(*button);
  }
  return *state;
}

// The callbacks hold this pane and not a site: the card passes in its site or domain at each call,
// so one card can serve many sites in turn. The card is managed, so the widget it is put into owns
// it.
SiteCardView* SiteOverviewPane::makeCard(std::function<void(SiteCardView&)> forget) {
  return Gtk::make_managed<SiteCardView>(
      services_.cardImages, [this](const SiteGroup& site) { return cardContent(site); },
      SiteCardView::Actions{
          .open = [this](const std::string& domain) { openSite(domain); },
          .schedule = [this](const std::string& domain) { scheduleSite(domain); },
          .showDifferences = [this](const std::string& domain) { showSiteDifferences(domain); },
          .copyURLs = [this](const std::string& domain) { copySiteURLs(domain); },
          .copyTitles = [this](const std::string& domain) { copySiteTitles(domain); },
          .destroyed = std::move(forget),
      });
}

void SiteOverviewPane::buildGrid() {
  const Glib::RefPtr<Gtk::SignalListItemFactory>& factory = cards_.factory();
  // Binding gives an existing card the entry now at its position. A slot whose child is not a site
  // card is left alone.
  cards_.onBind([](const Glib::RefPtr<Gtk::ListItem>& listItem) {
    if (auto* card = dynamic_cast<SiteCardView*>(listItem->get_child())) {
      card->bind(std::dynamic_pointer_cast<SiteGridEntry>(listItem->get_item()));
    }
  });
  // The list keeps no selection of its own; the highlight lives in keyboardSelectedSiteDomain_ and
  // is copied into the entries.
  selection_ = Gtk::NoSelection::create(store_);
  grid_.set_model(selection_);
  grid_.set_factory(factory);
  // Without horizontal scrolling the grid has to fit the width it is given, and only its height
  // scrolls.
  gridScroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  gridScroller_.set_child(grid_);
  gridScroller_.set_vexpand(true);
}

// Works without the pane's caches and folds each site's texts anew on every call. For example, "
// EXAMPLE" with a line break after it is trimmed to "EXAMPLE" and keeps the site example.com.
std::vector<SiteGroup> SiteOverviewPane::filterSites(const std::vector<SiteGroup>& sites,
                                                     const std::string& searchText) {
  // The trimmed view points into searchText, which must stay unchanged while the view is used.
  const std::string_view trimmed = UnicodeWhitespace::trimmingWhitespaceAndNewlines(searchText);
  if (trimmed.empty()) return sites;
  const std::string query = LibrarySearch::comparisonForm(trimmed);
  std::vector<SiteGroup> kept;
  for (const SiteGroup& site : sites) {
    if (anyContains(searchedTexts(site), query)) kept.push_back(site);
  }
  return kept;
}

// Keeps two caches: the result for the last pair of list and search text, and the folded texts for
// the last list searched. Typing "a" and then "ab" over one list filters twice but folds once. The
// returned reference is to filtered_, which a later call may rewrite, so copy what must last.
const std::vector<SiteGroup>& SiteOverviewPane::filteredSiteCards() {
  const SiteGroupList sites = viewModel_.sitesInLibrary();
  const std::string& searchText = viewModel_.searchText();
  // The flag marks the first call, when the remembered list and text are still defaults that could
  // equal the real ones although nothing has been filtered.
  if (hasFiltered_ && sites == filteredFrom_ && searchText == filteredFor_) return filtered_;
  filteredFrom_ = sites;
  filteredFor_ = searchText;
  hasFiltered_ = true;
  const std::string_view trimmed = UnicodeWhitespace::trimmingWhitespaceAndNewlines(searchText);
  // A blank search lists every site and leaves the folded texts unmade until a real search needs
  // them.
  if (trimmed.empty()) {
    filtered_ = *sites;
    return filtered_;
  }
  // The searched texts are folded once per list of sites; each search is then a byte search.
  if (preparedSites_ != sites) {
    preparedTexts_.clear();
    preparedTexts_.reserve(sites->size());
    for (const SiteGroup& site : *sites) preparedTexts_.push_back(searchedTexts(site));
    preparedSites_ = sites;
  }
  const std::string query = LibrarySearch::comparisonForm(trimmed);
  filtered_.clear();
  // preparedTexts_ has one element per site in list order, so the same index serves both; it must
  // be rebuilt whenever the list changes.
  for (std::size_t index = 0; index < sites->size(); ++index) {
    if (anyContains(preparedTexts_[index], query)) filtered_.push_back((*sites)[index]);
  }
  return filtered_;
}

// Uses the minimum width that grid_ was constructed with, so the result agrees with the grid's own
// layout rule.
int SiteOverviewPane::columns(int width) {
  return ItemGridView::columns(width, SiteCardView::minimumWidth);
}

// Brings the toolbar, the rows and the state in line with the view model. The entry cache is
// pruned first, because applyRows() may go on to fillStore(), which takes its entries from there.
void SiteOverviewPane::refresh() {
  // The item grid takes the column's place; what it hides is brought up to date on return.
  if (!viewModel_.isViewingSites()) return;
  const SiteGroupList sites = viewModel_.sitesInLibrary();
  if (sites != cachedSites_) {
    // The entries of the library's sites are kept from list to list; those of sites that left
    // the library go.
    std::unordered_map<std::string, Glib::RefPtr<SiteGridEntry>> kept;
    // The cache follows the whole library and not the search result, so a site hidden by a search
    // keeps its entry for when it is listed again. Sites without an entry get one in fillStore().
    for (const SiteGroup& site : *sites) {
      if (auto found = entryCache_.find(site.domain); found != entryCache_.end()) {
        kept.emplace(site.domain, std::move(found->second));
      }
    }
    entryCache_ = std::move(kept);
    cachedSites_ = sites;
  }
  const bool canGoBack = !viewModel_.folderNavigationHistory().states.empty();
  back_.set_visible(canGoBack);
  backDivider_.set_visible(canGoBack);
  // The count is that of the library's sites, whatever the search leaves of them.
  count_.set_text(
      KVNLocalization::text("%lld 件", {static_cast<std::int64_t>(sites->size())}, "sites"));

  // Tested before the search, so an empty library shows its own page even while a search text is
  // set. The rows are emptied too, since the grid stays in place beneath the page.
  if (sites->empty()) {
    applyRows({});
    showState(Shown::noSites);
    return;
  }
  const std::vector<SiteGroup>& filtered = filteredSiteCards();
  if (filtered.empty()) {
    applyRows({});
    showState(Shown::noMatch);
    return;
  }
  applyRows(filtered);
  showState(Shown::grid);
}

// The grid has no switch here: with Shown::grid both covering pages are hidden and it is
// uncovered.
void SiteOverviewPane::showState(Shown shown) {
  shown_ = shown;
  noSitesScroller_.set_visible(shown == Shown::noSites);
  noMatchScroller_.set_visible(shown == Shown::noMatch);
}

// Chooses between updating in place and starting a new list by comparing domains in order. Going
// from a, b, c to a, b, c with a new title for b updates the entries; going to a, c, b starts a
// new list.
void SiteOverviewPane::applyRows(const std::vector<SiteGroup>& sites) {
  const bool sameDomains =
      sites.size() == rows_.size() &&
      std::equal(sites.begin(), sites.end(), rows_.begin(),
                 [](const SiteGroup& site, const SiteGroup& row) { return site.domain == row.domain; });
  // Set before either branch, because isFilling() and fillStore() measure their progress against
  // rows_.
  rows_ = sites;
  if (sameDomains) {
    // The usual case (a reload, a keyboard move): the entries in the list are updated in place
    // and only the cards whose site changed redraw; the rest follow as the list fills.
    for (std::size_t index = 0; index < entries_.size(); ++index) {
      entries_[index]->update(rows_[index], keyboardSelectedSiteDomain_ == rows_[index].domain);
    }
    return;
  }
  // Another list: a new list model takes the old one's place and is filled a part at a time.
  // Making an entry and adding it to the list the grid shows both take time for every site, so
  // thousands of sites at once would hold up the main loop; the parts keep each turn short.
  filling_.stop();
  // fillStore() resumes at entries_.size(), so clearing the entries makes the new list begin at
  // row 0. They must be cleared together with the store to keep the indexes equal.
  entries_.clear();
  store_ = Gio::ListStore<SiteGridEntry>::create();
  selection_->set_model(store_);
  // The first part goes in during this same turn, so the grid is not left empty until the next
  // one.
  fillStore();
}

// Puts in the next part and arranges for the rest. With 1000 sites, 30 calls add 8 each up to 240,
// then one adds 500 up to 740 and the last adds 260: 32 calls in all.
void SiteOverviewPane::fillStore() {
  const std::size_t begin = entries_.size();
  const std::size_t end =
      std::min(rows_.size(), begin + (begin < firstEntries ? entriesPerTurnOnScreen : entriesPerTurn));
  std::vector<Glib::RefPtr<SiteGridEntry>> added;
  added.reserve(end - begin);
  for (std::size_t index = begin; index < end; ++index) {
    const SiteGroup& site = rows_[index];
    const bool highlighted = keyboardSelectedSiteDomain_ == site.domain;
    // Looking up a domain that is not cached inserts a null entry, which is filled in below. A
    // cached entry may hold an old site or highlight, so it is updated before it joins the list.
    Glib::RefPtr<SiteGridEntry>& entry = entryCache_[site.domain];
    if (entry) {
      entry->update(site, highlighted);
    } else {
      entry = SiteGridEntry::create(site, highlighted);
    }
    added.push_back(entry);
    entries_.push_back(entry);
  }
  // One splice announces the whole part as a single change to the model, where appending one by
  // one would announce each entry.
  if (!added.empty()) store_->splice(static_cast<guint>(begin), 0, added);
  if (isFilling()) {
    filling_.start();
    return;
  }
  filling_.stop();
  // A highlight asked for while its card was not yet in the list is scrolled to now.
  scrollToKeyboardSelection();
}

// Asking for the domain already highlighted does nothing and does not scroll either.
void SiteOverviewPane::setKeyboardSelectedSiteDomain(std::optional<std::string> domain) {
  if (domain == keyboardSelectedSiteDomain_) return;
  keyboardSelectedSiteDomain_ = std::move(domain);
  // Every listed entry is told, which clears the old highlight and sets the new one. Entries not
  // yet in the list receive theirs in fillStore().
  for (const Glib::RefPtr<SiteGridEntry>& entry : entries_) {
    entry->update(entry->site(), keyboardSelectedSiteDomain_ == entry->site().domain);
  }
  scrollToKeyboardSelection();
}

void SiteOverviewPane::scrollToKeyboardSelection() {
  if (!keyboardSelectedSiteDomain_ || shown_ != Shown::grid) return;
  const auto found = std::find_if(entries_.begin(), entries_.end(),
                                 [this](const Glib::RefPtr<SiteGridEntry>& entry) {
                                   return entry->site().domain == *keyboardSelectedSiteDomain_;
                                 });
  // The site may be filtered out or not yet filled in; in the second case the end of fillStore()
  // tries again.
  if (found == entries_.end()) return;
  // The action takes an unsigned position in the model ("u"), and the index in entries_ is that
  // position.
  gtk_widget_activate_action(GTK_WIDGET(grid_.gobj()), "list.scroll-to-item", "u",
                             static_cast<guint>(found - entries_.begin()));
}

// Works on the filtered sites and not on entries_, so the highlight can move to a card that is
// still to be filled in.
bool SiteOverviewPane::moveSiteSelection(std::int64_t offset) {
  const std::vector<SiteGroup>& sites = filteredSiteCards();
  if (sites.empty()) return false;
  const auto current = std::find_if(sites.begin(), sites.end(), [this](const SiteGroup& site) {
    return keyboardSelectedSiteDomain_ == site.domain;
  });
  if (current == sites.end()) {
    setKeyboardSelectedSiteDomain(sites.front().domain);
    return true;
  }
  // Signed arithmetic lets a step before the first card come out as -1 and be refused. Steps are
  // not clamped: among 5 sites, index 1 plus 3 goes to 4, while index 3 plus 4 gives 7 and the
  // highlight stays at 3.
  const std::int64_t target = (current - sites.begin()) + offset;
  if (target >= 0 && target < static_cast<std::int64_t>(sites.size())) {
    setKeyboardSelectedSiteDomain(sites[static_cast<std::size_t>(target)].domain);
  }
  return true;
}

bool SiteOverviewPane::activateKeyboardSelection() {
  // A copy, because openSite() takes a reference and sets the highlight member itself. The
  // filtered sites are consulted only when nothing is highlighted.
  std::optional<std::string> domain = keyboardSelectedSiteDomain_;
  if (!domain) {
    const std::vector<SiteGroup>& sites = filteredSiteCards();
    if (sites.empty()) return false;
    domain = sites.front().domain;
  }
  openSite(*domain);
  return true;
}

void SiteOverviewPane::focusFirstVisibleResult() {
  const std::vector<SiteGroup>& sites = filteredSiteCards();
  setKeyboardSelectedSiteDomain(sites.empty() ? std::nullopt
                                              : std::optional<std::string>(sites.front().domain));
}

// The highlight is set before navigating and outlasts it, so the pane still has this site
// highlighted when the user comes back.
void SiteOverviewPane::openSite(const std::string& domain) {
  setKeyboardSelectedSiteDomain(domain);
  viewModel_.openSite(domain);
}

void SiteOverviewPane::scheduleSite(const std::string& domain) {
  if (services_.presentSiteSchedule) services_.presentSiteSchedule(domain);
}

void SiteOverviewPane::showSiteDifferences(const std::string& domain) {
  services_.commands.showSiteDifferences.emit(domain);
}

void SiteOverviewPane::copySiteURLs(const std::string& domain) {
  // Takes the site's pages from all the library's items, so the search text does not narrow what
  // is copied.
  get_clipboard()->set_text(SiteTexts::siteURLs(viewModel_.items(), domain));
}

void SiteOverviewPane::copySiteTitles(const std::string& domain) {
  get_clipboard()->set_text(SiteTexts::siteTitles(viewModel_.items(), domain));
}

void SiteOverviewPane::setCardImages(CardImageSource images) {
  services_.cardImages = std::move(images);
  // This covers the spare cards as well as those in the grid's slots, since cards() holds both.
  for (SiteCardView* card : cards_.cards()) card->reloadImages();
}

SiteCardContent SiteOverviewPane::cardContent(const SiteGroup& site) const {
  SiteCardContent::Inputs inputs;
  // Without a representative item both image inputs keep their defaults.
  if (const LibraryItem& representative = site.representativeItem) {
    // Worked out with the library's snapshot on its worker: binding a card reads no disk.
    CardImagePaths paths = viewModel_.cardImages(*representative);
    inputs.imageURL = std::move(paths.picture);
    inputs.faviconURL = std::move(paths.favicon);
  }
  return SiteCardContent::make(site, inputs);
}

// Reads rows_, so during a fill it already names the sites whose entries are still to come.
std::vector<std::string> SiteOverviewPane::listedDomains() const {
  std::vector<std::string> domains;
  if (shown_ != Shown::grid) return domains;
  domains.reserve(rows_.size());
  for (const SiteGroup& row : rows_) domains.push_back(row.domain);
  return domains;
}

SiteCardView* SiteOverviewPane::cardFor(const std::string& domain) const {
  for (SiteCardView* card : cards_.cards()) {
    // A card may have no entry, so that is checked first. A listed site that is scrolled out of
    // view can have no card, which gives null.
    if (card->entry() && card->entry()->site().domain == domain) return card;
  }
  return nullptr;
}

// Shown::grid has no title of its own and gets the label of the page for a search without matches.
Gtk::Label& SiteOverviewPane::stateTitle(Shown shown) {
  return shown == Shown::noSites ? noSitesTitle_ : noMatchTitle_;
}

}  // namespace kvn
