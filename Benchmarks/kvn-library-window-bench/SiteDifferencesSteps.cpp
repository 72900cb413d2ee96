/*
 * Times the search of the site overview and the site difference window. The run picks the site
 * with the most items, finds it, opens it and returns, then does the same search for the many-page
 * site unless its card already stands alone, and opens the differences from that card. findSite()
 * leaves its search in place, so the next call empties the field first and the run clears it at
 * the end.
 */
#include "SiteDifferencesSteps.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <vector>

#include "BenchLibrary.hpp"
#include "KavennaApp/MainWindow/LibrarySearchBar.hpp"
#include "KavennaApp/MainWindow/SiteCardView.hpp"
#include "KavennaApp/SiteDifferences/SiteDiffView.hpp"
#include "KavennaApp/SiteDifferences/SiteDiffWindowController.hpp"

namespace kvn::bench {

void SiteDifferencesSteps::run() {
  std::string largest;
  std::int64_t most = 0;
  for (const SiteGroup& site : *session_.viewModel().sitesInLibrary()) {
    // The strict comparison keeps the first of equal sites: counts of 3, 7 and 7 give the second
    // site. An empty library leaves `largest` empty.
    if (site.count > most) {
      most = site.count;
      largest = site.domain;
    }
  }
  session_.openSiteOverview("site_find_overview");
  findSite("site_find", largest);
  if (SiteCardView* card = session_.siteOverview().cardFor(largest)) {
    session_.step(
        "site_find_open",
        [this, card] {
          session_.click(*card, card->get_width() / 2.0, SiteCardView::thumbnailHeight / 2.0);
        },
        [this, largest] {
          return !session_.viewModel().isViewingSites() &&
                 session_.viewModel().selectedDomain() == largest &&
                 session_.gridShowsDisplayedItems();
        });
    session_.step(
        "site_find_back", [this] { session_.itemGrid().backButton().activate(); },
        [this] { return session_.overviewShowsSites(); });
  } else {
    session_.failed("the largest site's card is not on screen");
  }
  const std::string domain(kSiteDiffDomain);
  // When the largest site is the many-page site and its card is still alone on screen, the first
  // search serves here as well.
  if (largest != domain || session_.domainsOnScreen() != std::vector<std::string>{domain}) {
    findSite("site_diff_find", domain);
  }
  SiteCardView* card = session_.siteOverview().cardFor(domain);
  if (!card) return session_.failed("the many-page site's card is not on screen");
  SiteDiffWindowController& differences = session_.app().siteDiffWindowController();
  // Peak memory is reported for the steps of the difference window alone, until it is switched off
  // after the closing.
  session_.setReportsMemory(true);
  session_.step(
      "site_diff_open", [card] { card->differencesButton().activate(); },
      session_.paintedAfter([this, &differences] {
        Gtk::Window* shown = differences.window();
        if (shown) session_.watch(*shown);
        const SiteDiffView* view = differences.view();
        // A view that has not started is not computing either, so didRun() tells a finished pass
        // from one yet to begin.
        return shown && shown->get_mapped() && view && view->didRun() && !view->isComputing() &&
               !view->rowViews().empty();
      }));
  // The view can be missing when the opening step timed out; the closing step tests the window for
  // the same reason.
  if (SiteDiffView* view = differences.view()) {
    fmt::print("site_diff_rows={} failed={}\n", view->rows().size(), view->failedPages().size());
    session_.scroll("site_diff_scroll", view->listScroller(), [] { return true; });
  }
  session_.step(
      "site_diff_close",
      [this, &differences] {
        if (differences.window()) session_.key(*differences.window(), "Escape");
      },
      [&differences] { return !differences.window() || !differences.window()->get_mapped(); });
  session_.setReportsMemory(false);
  LibrarySearchBar& bar = session_.content().searchBar();
  session_.step(
      "site_find_clear", [&bar] { bar.clearButton().activate(); },
      [this] {
        return session_.viewModel().searchText().empty() && session_.overviewShowsSites();
      });
}

void SiteDifferencesSteps::findSite(const std::string& prefix, const std::string& domain) {
  LibrarySearchBar& bar = session_.content().searchBar();
  // The typed text and the submitted one are separate: an emptied field can still have a search in
  // force, so either one calls for clearing.
  if (!bar.draftText().empty() || !session_.viewModel().searchText().empty()) {
    session_.step(
        prefix + "_clear", [&bar] { bar.clearButton().activate(); },
        [this, &bar] { return bar.draftText().empty() && session_.overviewShowsSites(); });
  }
  session_.step(
      prefix + "_focus", [this] { session_.app().activate_action("search"); },
      [&bar] { return bar.fieldHasFocus(); });
  session_.step(
      prefix + "_type", [this, domain] { session_.type(session_.window(), domain); },
      [&bar, domain] { return bar.draftText() == domain; });
  session_.step(
      prefix + "_submit", [this] { session_.key("Return"); }, session_.paintedAfter([this, domain] {
        // The submitted text alone would be true too early; the overview must also have finished
        // filling and show this one domain and no other card.
        return session_.viewModel().searchText() == domain &&
               session_.viewModel().isViewingSites() && !session_.siteOverview().isFilling() &&
               session_.domainsOnScreen() == std::vector<std::string>{domain};
      }));
}

}  // namespace kvn::bench
