#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <giomm/liststore.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/noselection.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/separator.h>
#include <gtkmm/signallistitemfactory.h>
#include <gtkmm/overlay.h>
#include <sigc++/connection.h>

#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/MainWindow/CardImageSource.hpp"
#include "KavennaApp/MainWindow/CoalescedRefresh.hpp"
#include "KavennaApp/MainWindow/ItemGridView.hpp"
#include "KavennaApp/MainWindow/LibraryCommandSignals.hpp"
#include "KavennaApp/MainWindow/RecycledCards.hpp"
#include "KavennaApp/MainWindow/SiteCardContent.hpp"
#include "KavennaApp/MainWindow/SiteCardView.hpp"
#include "KavennaApp/MainWindow/SiteGridEntry.hpp"
#include "KavennaApp/Widgets/PartByPartFill.hpp"

namespace kvn {

// The site overview of the library pane: a toolbar with a Back button (only while there is a
// scope to go back to), the number of the library's sites and the entry to bulk registration,
// and below it every site of the library as a card, filtered by the search field. A library
// without sites, and a search that matches none, explain themselves instead.
//
// The grid is lazy: it makes cards only for the sites on screen and works out a card's content
// when a site is bound, so the number of sites is not capped. A card opens its site (a
// navigation step the Back button undoes), sets a reminder for the site, asks for the site's
// difference window, or copies the URLs or titles of the site's pages. The pane also holds the
// card highlighted by the keyboard, which the window's key handling moves and opens. Main
// thread only.
class SiteOverviewPane : public Gtk::Box {
 public:
  // What the pane is made with. The view model and the command signals must outlive it.
  struct Services {
    LibraryViewModel& viewModel;
    LibraryCommandSignals& commands;
    // The cards' pictures; empty functions show placeholders.
    CardImageSource cardImages = {};
    // Shows the bulk registration sheet, and the reminder sheet of one site.
    std::function<void()> presentSiteRegistration = {};
    std::function<void(const std::string&)> presentSiteSchedule = {};
  };

  // What fills the area below the toolbar.
  enum class Shown { noSites, noMatch, grid };

  explicit SiteOverviewPane(Services services);
  ~SiteOverviewPane() override;

  // The sites whose domain, representative title or representative URL contains the search
  // text trimmed of white space and line breaks, ignoring letter case, in their order; all
  // sites when nothing is left of the text.
  static std::vector<SiteGroup> filterSites(const std::vector<SiteGroup>& sites,
                                            const std::string& searchText);
  // The same for the view model's sites and search text now, remembered until either changes.
  const std::vector<SiteGroup>& filteredSiteCards();

  // The number of card columns at a grid width inside its padding.
  static int columns(int width);
  // The column count of the grid as last laid out; 1 until it is.
  int siteGridColumns() const { return grid_.columnCount(); }

  // The domain of the card highlighted by the keyboard; setting one scrolls its card into view.
  const std::optional<std::string>& keyboardSelectedSiteDomain() const {
    return keyboardSelectedSiteDomain_;
  }
  void setKeyboardSelectedSiteDomain(std::optional<std::string> domain);

  // Moves the highlight by `offset` cards; the first card is highlighted when none (or a card
  // no longer listed) is. False only when no card is listed; a move past either end keeps the
  // highlight and still counts as handled.
  bool moveSiteSelection(std::int64_t offset);
  // Opens the highlighted site, else the first listed one; false when there is neither.
  bool activateKeyboardSelection();
  // Highlights the first listed card, or none when no card is listed.
  void focusFirstVisibleResult();

  // A card's commands: opening the site (it becomes the highlighted one), its reminder, its
  // difference window, copying its pages' URLs or titles to the clipboard.
  void openSite(const std::string& domain);
  void scheduleSite(const std::string& domain);
  void showSiteDifferences(const std::string& domain);
  void copySiteURLs(const std::string& domain);
  void copySiteTitles(const std::string& domain);

  // Replaces where the cards get their pictures; the cards on screen ask again.
  void setCardImages(CardImageSource images);

  // The content of a card for a site, as the grid's cards show it.
  SiteCardContent cardContent(const SiteGroup& site) const;

  // ---- Accessors for tests and the screenshot tour ----

  Shown shown() const { return shown_; }
  // Whether the grid's list is still being filled with a new list of sites.
  bool isFilling() const { return entries_.size() < rows_.size(); }
  // The domains the grid lists, in order (empty while a state shows).
  std::vector<std::string> listedDomains() const;
  // The card widget showing the site, when one is bound to it now.
  SiteCardView* cardFor(const std::string& domain) const;
  const std::vector<SiteCardView*>& cards() const { return cards_.cards(); }
  ItemGridView& grid() { return grid_; }
  Gtk::ScrolledWindow& gridScroller() { return gridScroller_; }
  bool showsBackButton() const { return back_.get_visible(); }
  Gtk::Button& backButton() { return back_; }
  Gtk::Label& countLabel() { return count_; }
  Gtk::Button& registerButton() { return register_; }
  Gtk::Label& stateTitle(Shown shown);

 private:
  void buildToolbar();
  Gtk::Box& buildState(const char* iconName, const std::string& title,
                       const std::string& detail, bool offersRegistration, int spacing);
  void buildGrid();
  // A card for a slot of the grid; `forget` runs as it is destroyed.
  SiteCardView* makeCard(std::function<void(SiteCardView&)> forget);
  void refresh();
  void applyRows(const std::vector<SiteGroup>& sites);
  void fillStore();
  void showState(Shown shown);
  void scrollToKeyboardSelection();

  Services services_;
  LibraryViewModel& viewModel_;

  Gtk::Box toolbar_;
  Gtk::Button back_;
  Gtk::Separator backDivider_;
  Gtk::Label count_;
  Gtk::Button register_;
  Gtk::Separator divider_;
  Gtk::Overlay content_;
  Gtk::ScrolledWindow noSitesScroller_;
  Gtk::ScrolledWindow noMatchScroller_;
  Gtk::Label noSitesTitle_;
  Gtk::Label noMatchTitle_;
  Gtk::ScrolledWindow gridScroller_;
  // The sites the grid lists, the list it shows and the entries put into that list so far, in
  // order; the entries made so far by domain.
  std::vector<SiteGroup> rows_;
  Glib::RefPtr<Gio::ListStore<SiteGridEntry>> store_;
  Glib::RefPtr<Gtk::NoSelection> selection_;
  std::vector<Glib::RefPtr<SiteGridEntry>> entries_;
  std::unordered_map<std::string, Glib::RefPtr<SiteGridEntry>> entryCache_;
  SiteGroupList cachedSites_;
  // The entries put into a new list per main-loop turn, and the fill that puts in the rest. The
  // grid makes a card for each entry that comes into view, which costs far more than the entry,
  // so the first entries, those on screen, go in a few at a time.
  static constexpr std::size_t firstEntries = 240;
  static constexpr std::size_t entriesPerTurnOnScreen = 8;
  static constexpr std::size_t entriesPerTurn = 500;
  PartByPartFill filling_{[this] {
    fillStore();
    return isFilling();
  }};
  ItemGridView grid_;
  // The cards the grid made and that still exist, in its slots or kept for the next ones, so
  // that a new list (another search) binds the cards there are rather than destroying them all
  // in one turn and building others.
  static constexpr std::size_t maximumSpareCards = 256;
  RecycledCards<SiteCardView> cards_;

  std::optional<std::string> keyboardSelectedSiteDomain_;
  Shown shown_ = Shown::grid;

  // The searched texts of the sites in comparison form, made at the first search over a list.
  SiteGroupList preparedSites_;
  std::vector<std::array<std::string, 3>> preparedTexts_;
  // The last filtered list and what it was made from.
  SiteGroupList filteredFrom_;
  std::string filteredFor_;
  std::vector<SiteGroup> filtered_;
  bool hasFiltered_ = false;

  CoalescedRefresh refresh_;
  sigc::connection propertyChanged_;
};

}  // namespace kvn
