/*
 * Walks the library window through its features in a fixed order, each step pairing a user-like
 * action with a condition on the view model and on what is on screen. Start-up is the only step
 * whose failure stops the run; the others report their result and the run goes on. The steps share
 * one window, so most of them undo what they changed: the search is cleared, the first folder is
 * shown again, the tag filter is lifted and selection mode is left. This lets the arrow keys and
 * the final scroll work on the expected item list.
 */
#include "LibraryWindowSteps.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string_view>
#include <vector>

#include "KVNCore/Library/SmartFolder.hpp"
#include "KavennaApp/MainWindow/LibrarySearchBar.hpp"
#include "KavennaApp/MainWindow/SiteCardView.hpp"
#include "KavennaApp/Settings/SettingsWindowController.hpp"
#include "ScreenQueries.hpp"

namespace kvn::bench {

namespace {

// Bounds each of the two waits in startup() separately.
constexpr auto kStartupLimit = 180s;
// A place name that about one generated page in ten mentions, typed in Latin letters.
constexpr std::string_view kSearchQuery = "Lisbon";
constexpr int kTagSteps = 3;
constexpr int kSiteSteps = 3;
constexpr int kArrowKeyMoves = 50;

}  // namespace

bool LibraryWindowSteps::run() {
  if (!startup()) return false;
  search();
  smartFolders();
  tags();
  sites();
  arrowKeys();
  selection();
  settings();
  scrollGridToEnd();
  return true;
}

// Counts start-up from the moment the window was shown to its first cards. If no such moment was
// recorded, the current time stands in for it.
bool LibraryWindowSteps::startup() {
  const bool came =
      session_.waitFor([this] { return session_.firstCardsAt().has_value(); }, kStartupLimit);
  session_.finishStep("startup", session_.shownAt().value_or(Clock::now()), came);
  if (!came) session_.printStartup();
  // Comes after the step is finished, so that the rest of the loading is not counted as start-up,
  // yet is over before the search is measured.
  session_.waitFor(
      [this] { return session_.viewModel().hasLoaded() && !session_.viewModel().isReloading(); },
      kStartupLimit);
  return came;
}

void LibraryWindowSteps::search() {
  LibrarySearchBar& bar = session_.content().searchBar();
  session_.step(
      "search_focus", [this] { session_.app().activate_action("search"); },
      [&bar] { return bar.fieldHasFocus(); });
  std::string typed;
  // One step per letter, named after the text so far: "search_type_L", "search_type_Li" and on to
  // "search_type_Lisbon".
  for (const char letter : kSearchQuery) {
    typed += letter;
    session_.step(
        fmt::format("search_type_{}", typed),
        [&bar, letter] {
          Gtk::Entry& field = bar.field();
          int position = field.get_text_length();
          // The call moves position past the inserted letter, and the cursor is then set there, as
          // it would be after typing. The length of 1 is in bytes, which fits the Latin letters of
          // the query.
          field.insert_text(std::string(1, letter), 1, position);
          field.set_position(position);
        },
        [&bar, typed] { return bar.draftText() == typed; });
  }
  session_.step(
      "search_submit", [&bar] { bar.searchButton().activate(); },
      [this] {
        // Typing was judged by the bar's draft; only here must the text have reached the view
        // model and the grid have followed.
        return session_.viewModel().searchText() == kSearchQuery &&
               session_.gridShowsDisplayedItems();
      });
  session_.step(
      "search_clear", [&bar] { bar.clearButton().activate(); },
      [this] {
        return session_.viewModel().searchText().empty() && session_.gridShowsDisplayedItems();
      });
}

void LibraryWindowSteps::smartFolders() {
  // Every folder, the one shown at the start last, so that each click changes the scope.
  std::vector<SmartFolder> folders;
  // With the first of three folders shown, the order is second, third, first, so the last click
  // also restores the starting scope.
  const SmartFolder first = session_.viewModel().selectedFolder();
  for (const SmartFolder& folder : SmartFolder::allCases) {
    if (folder != first) folders.push_back(folder);
  }
  folders.push_back(first);
  for (const SmartFolder& folder : folders) {
    session_.step(
        fmt::format("folder_{}", folder.id()),
        [this, folder] { session_.sidebar().smartFolderRow(folder).activate(); },
        [this, folder] {
          return session_.viewModel().selectedFolder() == folder &&
                 session_.gridShowsDisplayedItems();
        });
  }
}

void LibraryWindowSteps::tags() {
  if (!session_.sidebar().showsTagSection()) {
    session_.failed("the library shows no tags");
    return;
  }
  // A section already expanded is left alone, as a click on its header could close it; tags_expand
  // is then missing from the results.
  if (!session_.sidebar().tagsExpanded()) {
    session_.step(
        "tags_expand", [this] { session_.sidebar().tagHeaderButton().activate(); },
        [this] { return session_.sidebar().untaggedRow() != nullptr; });
  }
  std::vector<std::string> names = session_.sidebar().tagRowNames();
  // The minimum keeps resize() from adding empty names: ten tags are cut to three, two stay two.
  names.resize(std::min<std::size_t>(names.size(), kTagSteps));
  for (std::size_t index = 0; index < names.size(); ++index) {
    const std::string name = names[index];
    session_.step(
        fmt::format("tag_{}", index + 1),
        [this, name] {
          if (SidebarRow* row = session_.sidebar().tagRow(name)) row->activate();
        },
        [this, name] {
          // The set must hold just this name, so each tag has to replace the one chosen before it.
          return session_.viewModel().selectedTags() == std::set<std::string>{name} &&
                 session_.gridShowsDisplayedItems();
        });
  }
  session_.step(
      "tag_untagged",
      [this] {
        if (SidebarRow* row = session_.sidebar().untaggedRow()) row->activate();
      },
      [this] { return session_.viewModel().untaggedOnly() && session_.gridShowsDisplayedItems(); });
  session_.step(
      "tag_filter_cleared", [this] { session_.sidebar().clearTagFilterButton().activate(); },
      [this] {
        return !session_.viewModel().untaggedOnly() &&
               session_.viewModel().selectedTags().empty() && session_.gridShowsDisplayedItems();
      });
}

// Opens up to kSiteSteps different sites, returning to the overview after each, then scrolls the
// overview and leaves it. Every step inside the loop relies on the one before having brought back
// the right page.
void LibraryWindowSteps::sites() {
  session_.openSiteOverview("site_overview");
  std::set<std::string> opened;
  for (int index = 1; index <= kSiteSteps; ++index) {
    // A card of a site not opened yet, clicked on its picture.
    SiteCardView* card = nullptr;
    // The cards are collected anew in each round, since the overview has been left and shown again
    // in between. If the screen holds no unopened site, the loop ends with fewer steps.
    for (SiteCardView* candidate : cardsOnScreen<SiteCardView>(session_.siteOverview())) {
      if (!opened.count(candidate->entry()->site().domain)) {
        card = candidate;
        break;
      }
    }
    if (!card) break;
    // Copied before the click, so that the record of opened sites does not depend on the card.
    const std::string domain = card->entry()->site().domain;
    opened.insert(domain);
    session_.step(
        fmt::format("site_{}", index),
        [this, card] {
          // The middle of the picture: a card 200 wide is clicked at x = 100, and at half the
          // thumbnail's height, measured from the card's top.
          session_.click(*card, card->get_width() / 2.0, SiteCardView::thumbnailHeight / 2.0);
        },
        [this] {
          return !session_.viewModel().isViewingSites() && session_.gridShowsDisplayedItems();
        });
    session_.step(
        fmt::format("site_{}_back", index), [this] { session_.itemGrid().backButton().activate(); },
        [this] { return session_.overviewShowsSites(); });
  }
  session_.scroll("site_overview_scroll", session_.siteOverview().gridScroller(),
                  [this] { return !session_.domainsOnScreen().empty(); });
  session_.step(
      "site_overview_back", [this] { session_.siteOverview().backButton().activate(); },
      [this] { return session_.gridShowsDisplayedItems(); });
}

// Selects the first card with a click and then moves on with the Right key, timing all moves as
// one step. The selection has to follow the order of expectedItemIDs() exactly.
void LibraryWindowSteps::arrowKeys() {
  const std::vector<std::string> expected = session_.expectedItemIDs();
  // A move needs a card to move to, so fewer than two items leave nothing to measure.
  if (expected.size() < 2) return;
  // The keys go to the grid, not to the search field that the search left focused.
  session_.window().unset_focus();
  ItemCardView* first = session_.cardOnScreen(expected.front());
  if (!first) {
    session_.failed("the first card is not on screen");
    session_.describeScreen();
    return;
  }
  const std::string firstID = expected.front();
  session_.step(
      "card_click",
      [this, first] {
        session_.click(*first, first->get_width() / 2.0, ItemCardView::thumbnailHeight / 2.0);
      },
      [this, firstID] { return selectedOnScreen(firstID); });
  session_.resetProbes();
  const auto start = Clock::now();
  bool came = true;
  int moves = 0;
  // The second test keeps expected[moves + 1] in range: 10 items allow 9 moves, 200 items the full
  // 50.
  for (; moves < kArrowKeyMoves && moves + 1 < static_cast<int>(expected.size()); ++moves) {
    session_.key("Right");
    const std::string next = expected[moves + 1];
    came = session_.waitFor([&] { return selectedOnScreen(next); }, kResultLimit);
    // Leaves before the counter goes up, so the count holds only the moves that arrived.
    if (!came) break;
  }
  session_.finishStep("arrow_keys", start, came, fmt::format(" moves={}", moves));
}

// The view model, the card and the detail pane are all asked, as a key press is finished only when
// each of them has caught up. Any one lagging behind keeps the wait going.
bool LibraryWindowSteps::selectedOnScreen(const std::string& id) {
  if (session_.viewModel().selectedItemID() != id) return false;
  ItemCardView* card = session_.cardOnScreen(id);
  const ItemDetailView* detail = session_.content().detailPane().itemDetail();
  return card && card->looksSelected() && detail && detail->itemID() == id && detail->get_mapped();
}

void LibraryWindowSteps::selection() {
  SelectionToolbarView& toolbar = session_.itemGrid().selectionToolbar();
  // An empty screen is refused explicitly, because all_of is true for an empty range and would end
  // a step before any card was there.
  const auto cardsShow = [this](const std::function<bool(ItemCardView&)>& test) {
    const std::vector<ItemCardView*> cards = itemCardsOnScreen(session_.itemGrid());
    return !cards.empty() &&
           std::all_of(cards.begin(), cards.end(), [&](ItemCardView* card) { return test(*card); });
  };
  session_.step(
      "selection_mode", [&toolbar] { toolbar.modeButton().activate(); },
      [this, &toolbar, cardsShow] {
        return session_.viewModel().isSelecting() && toolbar.showsSelectionControls() &&
               cardsShow([](ItemCardView& card) { return card.showsCheckMark(); });
      });
  session_.step(
      "select_all", [&toolbar] { toolbar.selectAllButton().activate(); },
      [this, cardsShow] {
        // Only the numbers are compared for the whole library; the check marks are looked at just
        // on the cards on screen.
        return session_.viewModel().selectedItemIDs().size() == session_.expectedItemIDs().size() &&
               cardsShow([](ItemCardView& card) { return card.checkMarkChecked(); });
      });
  session_.step(
      "selection_mode_off", [&toolbar] { toolbar.modeButton().activate(); },
      [this, cardsShow] {
        return !session_.viewModel().isSelecting() &&
               cardsShow([](ItemCardView& card) { return !card.showsCheckMark(); });
      });
}

void LibraryWindowSteps::settings() {
  SettingsWindowController& controller = session_.app().settingsWindowController();
  session_.step(
      "settings_open", [this] { session_.app().activate_action("preferences"); },
      [&controller] { return controller.window() && controller.window()->get_mapped(); });
  session_.step(
      "settings_close",
      [&controller] {
        if (controller.window()) controller.window()->close();
      },
      [&controller] { return !controller.window() || !controller.window()->get_mapped(); });
}

void LibraryWindowSteps::scrollGridToEnd() {
  const std::vector<std::string> expected = session_.expectedItemIDs();
  session_.scroll("grid_scroll_end", session_.itemGrid().gridScroller(),
                  [this] { return !session_.itemIDsOnScreen().empty(); });
  // Has no action of its own; it measures how long the last card takes to appear once the scroll
  // is over.
  session_.step(
      "grid_end_shown", [] {},
      [this, last = expected.empty() ? std::string() : expected.back()] {
        return last.empty() || session_.cardOnScreen(last) != nullptr;
      });
}

}  // namespace kvn::bench
