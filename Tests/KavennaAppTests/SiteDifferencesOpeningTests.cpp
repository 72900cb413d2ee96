/*
 * Drives the running application from a site's card to its differences window and on to the
 * comparison of one listed page. A filled library is opened by the application, the overview binds
 * cards, a card's button sets the domain of the differences controller, and a row of its computed
 * list sets the item and mode of the compare controller. Both controllers belong to the
 * application, so each step sees the windows the earlier ones left open. Loading, card binding and
 * the computation finish on the main loop, so each is waited for before its result is read.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "AppTestSupport.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/MainWindow/ContentView.hpp"
#include "KavennaApp/MainWindow/ItemGridPane.hpp"
#include "KavennaApp/MainWindow/SiteCardView.hpp"
#include "KavennaApp/MainWindow/SiteOverviewPane.hpp"
#include "KavennaApp/Services/AppSettings.hpp"
#include "KavennaApp/Shell/KavennaApp.hpp"
#include "KavennaApp/Shell/MainWindow.hpp"
#include "KavennaApp/Compare/CompareWindowController.hpp"
#include "KavennaApp/SiteDifferences/SiteDiffRowView.hpp"
#include "KavennaApp/SiteDifferences/SiteDiffView.hpp"
#include "KavennaApp/SiteDifferences/SiteDiffWindowController.hpp"
#include "Support/MainLoop.hpp"
#include "Support/SiteDifferenceLibrary.hpp"
#include "Support/ViewModelLibrary.hpp"

namespace kvn {
namespace {

// The card of the site with `domain` once the overview has bound it; null when none comes.
SiteCardView* boundCard(SiteOverviewPane& overview, const std::string& domain) {
  SiteCardView* found = nullptr;
  // The result of the wait is dropped on purpose: on a timeout `found` is still null, and the
  // callers assert on that.
  test::waitUntil([&] {
    for (SiteCardView* card : overview.cards()) {
      // A card may have no entry bound, so the entry is tested before its site is read.
      if (card->entry() && card->entry()->site().domain == domain) found = card;
    }
    return found != nullptr;
  });
  return found;
}

TEST(KavennaAppSiteDifferences, TheSiteCardsButtonAndMenuEntryOpenTheWindowOfTheirSiteAndItsRowsTheComparison) {
  test::ViewModelLibrary library;
  // Maps the short names used below, such as "A" and "C", to the ids of the stored items, since
  // the views and controllers report ids.
  std::map<std::string, std::string> ids = test::SiteDifferenceLibrary::fill(library);
  test::runApplication(
      [&](KavennaApp& app) {
        LibraryViewModel& viewModel = app.viewModel();
        ASSERT_TRUE(test::waitUntil([&] { return viewModel.hasLoaded(); }));
        ContentView* content = app.showMainWindow().contentView();
        ASSERT_NE(content, nullptr);
        viewModel.selectSitesOverview();
        SiteOverviewPane& overview = content->gridPane().siteOverview();
        SiteDiffWindowController& controller = app.siteDiffWindowController();

        SiteCardView* card = boundCard(overview, "a.example");
        ASSERT_NE(card, nullptr);
        // Emitting the signal runs its handlers before the call returns, so the window can be
        // checked on the next line without a wait.
        g_signal_emit_by_name(card->differencesButton().gobj(), "clicked");
        ASSERT_NE(controller.window(), nullptr);
        EXPECT_EQ(controller.currentDomain(), std::optional<std::string>("a.example"));
        EXPECT_EQ(controller.window()->get_application().get(), &app);
        // The rows count as final once a run has happened and none is in progress; reading them
        // earlier could see an unfinished list.
        ASSERT_TRUE(test::waitUntil(
            [&] { return controller.view()->didRun() && !controller.view()->isComputing(); }));
        // Asserted rather than expected, because front() on an empty list is undefined.
        ASSERT_EQ(controller.view()->rows().size(), 2u);
        EXPECT_EQ(controller.view()->rows().front().id, ids["A"]);

        // "比較" on A's row opens A's comparison on the pixel difference the list ranked it by.
        SiteDiffRowView* rowA = nullptr;
        ASSERT_TRUE(test::waitUntil([&] {
          for (SiteDiffRowView* row : controller.view()->rowViews()) {
            if (row->entry() && row->entry()->row().id == ids["A"]) rowA = row;
          }
          return rowA != nullptr;
        }));
        g_signal_emit_by_name(rowA->compareButton().gobj(), "clicked");
        ASSERT_NE(app.compareWindowController().window(), nullptr);
        EXPECT_EQ(app.compareWindowController().currentItemID(), std::optional<std::string>(ids["A"]));
        ASSERT_NE(app.compareWindowController().view(), nullptr);
        EXPECT_EQ(app.compareWindowController().view()->model().mode(), CompareMode::difference);
        // The item detail's own opening keeps the window's mode; the row switches it back.
        app.compareWindowController().view()->setMode(CompareMode::swipe);
        app.openComparison(ids["A"]);
        EXPECT_EQ(app.compareWindowController().view()->model().mode(), CompareMode::swipe);
        g_signal_emit_by_name(rowA->compareButton().gobj(), "clicked");
        EXPECT_EQ(app.compareWindowController().view()->model().mode(), CompareMode::difference);
        app.compareWindowController().close();
        // With the window closed first, a plain opening starts in onion skin: neither the swipe
        // nor the difference mode set before carries over.
        app.openComparison(ids["A"]);
        ASSERT_NE(app.compareWindowController().view(), nullptr);
        EXPECT_EQ(app.compareWindowController().view()->model().mode(), CompareMode::onionSkin);
        app.compareWindowController().close();

        // The card's menu entry "差分を見る…" runs the same command.
        SiteCardView* other = boundCard(overview, "b.example");
        ASSERT_NE(other, nullptr);
        other->runCommand("differences");
        // The differences window was not closed in between, so the same controller moves from
        // a.example to b.example.
        EXPECT_EQ(controller.currentDomain(), std::optional<std::string>("b.example"));
        ASSERT_TRUE(test::waitUntil(
            [&] { return controller.view()->didRun() && !controller.view()->isComputing(); }));
        ASSERT_EQ(controller.view()->rows().size(), 1u);
        EXPECT_EQ(controller.view()->rows().front().id, ids["C"]);
      },
      test::openingLibrary(library.libraryURL()));
}

}  // namespace
}  // namespace kvn
