/*
 * Drives the site difference window through its controller with real GTK widgets. A test first
 * fills and opens a library through the fixture, then opens a domain, which starts a pass in the
 * background, and turns the main loop until the view shows the result. Where the middle of a pass
 * matters, a gated measure holds the workers inside their pages until the test opens the gate or a
 * stop arrives. Requests to open a comparison end in a list in the fixture, and expected labels
 * are looked up through the same localized keys as the interface text.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "KavennaApp/SiteDifferences/SiteDiffRowView.hpp"
#include "KavennaApp/SiteDifferences/SiteDiffView.hpp"
#include "KavennaApp/SiteDifferences/SiteDiffWindowController.hpp"
#include "Support/GtkInit.hpp"
#include "Support/LocalizedText.hpp"
#include "Support/MainLoop.hpp"
#include "Support/SiteDifferenceLibrary.hpp"
#include "Support/UnflushedFileManager.hpp"
#include "Support/ViewModelLibrary.hpp"

namespace kvn {
namespace {

using namespace std::chrono_literals;
using test::text;
using test::SiteDifferenceLibrary::pageCapture;
using test::SiteDifferenceLibrary::pagePNG;
using Tone = SiteDiffBadge::Tone;

// Emits the signal directly, so the handlers have run by the time this returns and a test can
// check their effect on the next line. It also bypasses the button's sensitivity: an insensitive
// button would still run them.
void click(Gtk::Button& button) { g_signal_emit_by_name(button.gobj(), "clicked"); }

// A measure that holds every page until the test lets the pass go on, then compares the stored
// images; a stop ends the wait. Counts the pages it was asked for and whether a stop reached it.
struct GatedMeasure {
  // Shared between the test and the worker threads, hence the atomics. `started` rises when a page
  // is entered and `returned` when it is left, so equal counts mean that no worker is inside a
  // page.
  struct State {
    std::atomic<bool> open{false};
    std::atomic<int> started{0};
    std::atomic<bool> sawStop{false};
    std::atomic<int> returned{0};
  };
  // Held by shared pointer because a test's local gate is destroyed before the fixture's
  // controller, which still keeps the measure.
  std::shared_ptr<State> state = std::make_shared<State>();

  SiteDiffComputation::Measure measure() const {
    return [state = state](const SiteDiffPair& pair, std::stop_token stop) {
      ++state->started;
      while (!state->open && !stop.stop_requested()) std::this_thread::sleep_for(1ms);
      // Checked before the comparison, so a page that is both let through and stopped counts as
      // stopped. `returned` is raised last on both paths, so once the counts match, `sawStop` is
      // already set. The failure returned here is a filler, since a stopped run drops the page.
      if (stop.stop_requested()) {
        state->sawStop = true;
        ++state->returned;
        return SiteDiffMeasurement::failed(SiteDiffFailedPage::Reason::unreadableImage);
      }
      const SiteDiffMeasurement measured = SiteDiffComputation::measureStoredImages(pair, stop);
      ++state->returned;
      return measured;
    };
  }
  // Stays in force for later pages and passes until a test sets `open` back to false.
  void letThrough() const { state->open = true; }
};

class SiteDiffWindowTest : public ::testing::Test {
 protected:
  SiteDiffWindowTest() { test::initGtk(); }
  ~SiteDiffWindowTest() override {
    // The controller goes first, while the model it refers to is alive. Draining then runs
    // callbacks still queued for the main loop before the members they might touch are destroyed.
    controller_.reset();
    test::drainMainContext();
  }

  // Opens the library after `fill` and makes the controller, with `measure` when given.
  void openLibrary(const std::function<std::map<std::string, std::string>(test::ViewModelLibrary&)>& fill,
                   SiteDiffComputation::Measure measure = {}) {
    // Runs before the library is opened, so the view model starts with these pages and needs no
    // reload.
    if (fill) ids_ = fill(library_);
    model_ = library_.open();
    // Opening a comparison is replaced by recording the item's id. When no measure is given an
    // empty function is passed on, and the tests then still see the ratios of the stored images.
    controller_ = std::make_unique<SiteDiffWindowController>(SiteDiffWindowController::Services{
        .viewModel = *model_,
        .openComparison = [this](const std::string& id) { comparisons_.push_back(id); },
        .measure = std::move(measure)});
  }

  // Opens the window of `domain` and waits until its pass has ended.
  SiteDiffView& openAndWait(const std::string& domain) {
    controller_->open(domain);
    EXPECT_NE(controller_->view(), nullptr);
    // Opening does not start the pass at once, so `isComputing` alone would be false too early;
    // `didRun` rules out that moment.
    EXPECT_TRUE(test::waitUntil([this] {
      return controller_->view() && controller_->view()->didRun() &&
             !controller_->view()->isComputing();
    }));
    return *controller_->view();
  }

  // The row the list made for the item `id`, once it is bound; null when none comes.
  SiteDiffRowView* boundRow(const std::string& id) {
    // The list makes its row widgets while the main loop turns, and a row widget may have no entry
    // yet, hence the null check. After ten seconds without a match the result is null, so callers
    // assert on it before use.
    SiteDiffRowView* found = nullptr;
    test::waitUntil([&] {
      for (SiteDiffRowView* row : controller_->view()->rowViews()) {
        if (row->entry() && row->entry()->row().id == id) found = row;
      }
      return found != nullptr;
    }, 10s);
    return found;
  }

  // The order of these members matters: the library is built with the file manager, the model
  // comes from the library and the controller refers to the model. Destruction runs in reverse, so
  // each outlives what depends on it.
  test::UnflushedFileManager files_;
  test::ViewModelLibrary library_{files_};
  std::map<std::string, std::string> ids_;
  std::unique_ptr<LibraryViewModel> model_;
  std::vector<std::string> comparisons_;
  std::unique_ptr<SiteDiffWindowController> controller_;
};

TEST_F(SiteDiffWindowTest, ListsTheSitesPagesByChangeWithBadgesAndOpensTheirComparison) {
  openLibrary(test::SiteDifferenceLibrary::fill);
  SiteDiffView& view = openAndWait("a.example");

  EXPECT_EQ(controller_->window()->get_title().raw(), text("サイト差分 — %@", {"a.example"}));
  EXPECT_EQ(view.titleLabel().get_text().raw(), text("サイト差分 — %@", {"a.example"}));
  // Page C is on another site.
  ASSERT_EQ(view.rows().size(), 2u);
  // Page A at 0.3 ranks above B at 0.1. With the badge's bounds of 0.05 and 0.2 that makes A red
  // and B orange below.
  EXPECT_EQ(view.rows()[0].id, ids_["A"]);
  EXPECT_DOUBLE_EQ(view.rows()[0].changedRatio, 0.3);
  EXPECT_EQ(view.rows()[1].id, ids_["B"]);
  EXPECT_DOUBLE_EQ(view.rows()[1].changedRatio, 0.1);
  EXPECT_TRUE(view.failedPages().empty());
  EXPECT_EQ(view.skippedCount(), 0);
  EXPECT_TRUE(view.listScroller().get_visible());
  EXPECT_FALSE(view.emptyStateLabel().get_visible());
  EXPECT_FALSE(view.failedSummaryLabel().get_visible());
  // Asks whether the label is on screen. A widget's own visible flag can stay set inside a hidden
  // parent, so `get_visible` would not tell.
  EXPECT_FALSE(view.progressLabel().get_mapped());
  EXPECT_TRUE(view.recomputeButton().get_sensitive());

  struct Case {
    const char* key;
    const char* badge;
    Tone tone;
    const char* title;
  };
  const Case cases[] = {{"A", "30.0%", Tone::red, "Page A"}, {"B", "10.0%", Tone::orange, "Page B"}};
  for (const Case& c : cases) {
    SiteDiffRowView* row = boundRow(ids_[c.key]);
    ASSERT_NE(row, nullptr) << c.key;
    EXPECT_EQ(row->badgeLabel().get_text().raw(), c.badge) << c.key;
    EXPECT_EQ(row->badgeTone(), c.tone) << c.key;
    EXPECT_EQ(row->titleLabel().get_text().raw(), c.title) << c.key;
    EXPECT_NE(row->datesLabel().get_text().raw().find(" → "), std::string::npos) << c.key;
    EXPECT_FALSE(row->failureLabel().get_visible()) << c.key;
  }

  // The row can be used without a check here, because the loop above already asserted that A's row
  // exists.
  click(boundRow(ids_["A"])->compareButton());
  EXPECT_EQ(comparisons_, (std::vector<std::string>{ids_["A"]}));
}

// Tells two empty states apart by the skipped count. The first site has no page of its own, as the
// subdomain is another host, so 0 are skipped. The second has two pages with one usable capture
// each, so 2 are skipped and the text asks for more generations.
TEST_F(SiteDiffWindowTest, SaysWhyNothingIsListed) {
  openLibrary([](test::ViewModelLibrary& library) {
    const Date at = library.now;
    // One capture only, and a second one that failed.
    library.store().ingest("https://single.example/", pageCapture(at, "One", pagePNG(32, 32)));
    library.store().ingest("https://single.example/b", pageCapture(at, "Two", pagePNG(32, 32)));
    library.store().ingest("https://single.example/b", test::failedAttempt(at + 1h));
    // A page on a subdomain of the site asked for.
    library.store().ingest("https://www.empty.example/", pageCapture(at, "Sub", pagePNG(32, 32)));
    library.store().ingest("https://www.empty.example/", pageCapture(at + 1h, "Sub", pagePNG(32, 32)));
    return std::map<std::string, std::string>{};
  });
  struct Case {
    const char* domain;
    const char* text;
    std::int64_t skipped;
  };
  const Case cases[] = {
      {"empty.example", "このサイトに対象ページがありません。", 0},
      {"single.example", "比較できるページがありません（2 世代以上あるページが必要です）。", 2},
  };
  for (const Case& c : cases) {
    // Fetched anew in each round, because opening another domain replaces the window and its view.
    SiteDiffView& view = openAndWait(c.domain);
    EXPECT_TRUE(view.rows().empty()) << c.domain;
    EXPECT_EQ(view.skippedCount(), c.skipped) << c.domain;
    EXPECT_FALSE(view.listScroller().get_visible()) << c.domain;
    EXPECT_TRUE(view.emptyStateLabel().get_visible()) << c.domain;
    EXPECT_EQ(view.emptyStateLabel().get_text().raw(), text(c.text)) << c.domain;
  }
}

TEST_F(SiteDiffWindowTest, NamesPagesWhoseImagesCannotBeReadInsteadOfCallingTheSiteEmpty) {
  openLibrary([](test::ViewModelLibrary& library) {
    const Date at = library.now;
    std::map<std::string, std::string> ids;
    // Both image files removed.
    library.store().ingest("https://gone.example/", pageCapture(at, "Gone", pagePNG(32, 32)));
    const ItemMetadata gone =
        library.store().ingest("https://gone.example/", pageCapture(at + 1h, "Gone", pagePNG(32, 32)));
    // `gone` comes from the second ingest and so carries both captures; both succeeded, which is
    // why their paths can be dereferenced.
    for (const CaptureGeneration& generation : gone.captures) {
      std::filesystem::remove(library.store().imageURL(gone.id, *generation.path));
    }
    ids["gone"] = gone.id;
    // The newer image cut off in the middle.
    library.store().ingest("https://gone.example/cut", pageCapture(at, "Cut", pagePNG(320, 600)));
    std::vector<std::uint8_t> cut = pagePNG(320, 600, 200);
    cut.resize(cut.size() / 2);
    ids["cut"] = library.store().ingest("https://gone.example/cut", pageCapture(at + 1h, "Cut", cut)).id;
    return ids;
  });
  SiteDiffView& view = openAndWait("gone.example");

  EXPECT_TRUE(view.rows().empty());
  ASSERT_EQ(view.failedPages().size(), 2u);
  // Both pages were last captured at the same moment, so the library may list either first.
  const std::set<std::string> failedIds{view.failedPages()[0].id, view.failedPages()[1].id};
  EXPECT_EQ(failedIds, (std::set<std::string>{ids_["gone"], ids_["cut"]}));
  // Failed pages are entries of the list too, so the list must stay visible although there is no
  // ranked row.
  EXPECT_TRUE(view.listScroller().get_visible());
  EXPECT_FALSE(view.emptyStateLabel().get_visible());
  EXPECT_TRUE(view.failedSummaryLabel().get_visible());
  EXPECT_EQ(view.failedSummaryLabel().get_text().raw(),
            text("比較できなかったページが %lld 件あります（一覧の末尾に理由を表示）。", {2}));
  // A failed page has no ratio, so its badge shows a dash in place of a percentage, and the reason
  // appears in a label that is hidden on compared rows.
  SiteDiffRowView* row = boundRow(ids_["cut"]);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->badgeLabel().get_text().raw(), "—");
  EXPECT_EQ(row->titleLabel().get_text().raw(), "Cut");
  EXPECT_TRUE(row->failureLabel().get_visible());
  EXPECT_EQ(row->failureLabel().get_text().raw(),
            text("画像を読み込めません（ファイルがないか壊れています）"));
}

TEST_F(SiteDiffWindowTest, RecomputeWaitsForTheRunningPassAndThenStartsOverFromTheLibrary) {
  GatedMeasure gate;
  openLibrary(test::SiteDifferenceLibrary::fill, gate.measure());
  controller_->open("a.example");
  SiteDiffView* view = controller_->view();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(test::waitUntil([&] { return view->isComputing(); }));
  EXPECT_FALSE(view->recomputeButton().get_sensitive());
  EXPECT_TRUE(view->progressLabel().get_visible());
  // The page count arrives with the pass's selection report, which may come after `isComputing`
  // turns true, so the text is awaited rather than read once.
  EXPECT_TRUE(test::waitUntil([&] {
    return view->progressLabel().get_text().raw() == text("計算中… (%lld ページ)", {2});
  }));
  // The list stays, empty, while the pass runs.
  EXPECT_TRUE(view->listScroller().get_visible());
  EXPECT_FALSE(view->emptyStateLabel().get_visible());
  // Asked for while a pass runs, this must start nothing. The proof comes later, when the count of
  // started pages is still 2.
  view->compute();
  // Opening the window of the site it shows brings it forward without a second pass.
  Gtk::Window* window = controller_->window();
  controller_->open("a.example");
  EXPECT_EQ(controller_->window(), window);
  EXPECT_EQ(controller_->view(), view);

  gate.letThrough();
  ASSERT_TRUE(test::waitUntil([&] { return !view->isComputing(); }));
  // The site has two pages, each measured once. Had the extra `compute` call or the second opening
  // started a pass, the count would be higher.
  EXPECT_EQ(gate.state->started.load(), 2);
  EXPECT_EQ(view->rows().size(), 2u);
  EXPECT_TRUE(view->recomputeButton().get_sensitive());

  // A third page of the site appears in the library; "再計算" clears the list and counts it.
  library_.store().ingest("https://a.example/new", pageCapture(library_.now, "New", pagePNG(32, 32)));
  library_.store().ingest("https://a.example/new",
                          pageCapture(library_.now + 1h, "New", pagePNG(32, 32, 32)));
  // The pages were written straight to the store, so the model has to reload before a new pass can
  // see them.
  test::ViewModelLibrary::reloadAndWait(*model_);
  // Closes the gate again, so the second pass is held and its cleared list and page count can be
  // observed before any result arrives.
  gate.state->open = false;
  click(view->recomputeButton());
  EXPECT_TRUE(view->isComputing());
  EXPECT_TRUE(view->rows().empty());
  EXPECT_TRUE(view->entries().empty());
  EXPECT_TRUE(test::waitUntil([&] {
    return view->progressLabel().get_text().raw() == text("計算中… (%lld ページ)", {3});
  }));
  gate.letThrough();
  ASSERT_TRUE(test::waitUntil([&] { return !view->isComputing(); }));
  ASSERT_EQ(view->rows().size(), 3u);
  // All 32 rows of the new page's 32-row image changed, so its ratio is 1.0 and it ranks above the
  // 0.3 of page A.
  EXPECT_EQ(view->rows().front().changedRatio, 1.0);
}

TEST_F(SiteDiffWindowTest, ClosingTheWindowStopsItsPass) {
  GatedMeasure gate;
  openLibrary(test::SiteDifferenceLibrary::fill, gate.measure());
  controller_->open("a.example");
  // A worker must be inside a page before the window closes; otherwise the stop might arrive
  // before any measure that could see it.
  ASSERT_TRUE(test::waitUntil([&] { return gate.state->started.load() >= 1; }));

  click(controller_->view()->closeButton());
  EXPECT_EQ(controller_->window(), nullptr);
  EXPECT_EQ(controller_->view(), nullptr);
  EXPECT_FALSE(controller_->currentDomain().has_value());
  // The workers end inside the pages they were on, and start no other.
  ASSERT_TRUE(test::waitUntil(
      [&] { return gate.state->returned.load() == gate.state->started.load(); }));
  EXPECT_TRUE(gate.state->sawStop.load());
  // Depending on timing, one or both of the site's pages may have been entered, so the number is
  // remembered rather than assumed. If it rose while the main loop is drained, work would have
  // survived the window.
  const int started = gate.state->started.load();
  test::drainMainContext();
  EXPECT_EQ(gate.state->started.load(), started);

  // The next opening builds a new window, which computes afresh.
  gate.letThrough();
  SiteDiffView& view = openAndWait("a.example");
  EXPECT_EQ(view.rows().size(), 2u);
  // The controller passes the same measure to the new window, so the count continues: two more
  // pages on top of those started before the close.
  EXPECT_EQ(gate.state->started.load(), started + 2);
}

TEST_F(SiteDiffWindowTest, OpeningAnotherSiteReplacesTheWindow) {
  openLibrary(test::SiteDifferenceLibrary::fill);
  SiteDiffView& first = openAndWait("a.example");
  // `first` is read before the next opening and not after it, since its window is replaced then.
  ASSERT_EQ(first.rows().size(), 2u);
  SiteDiffView& second = openAndWait("b.example");
  EXPECT_EQ(controller_->currentDomain(), std::optional<std::string>("b.example"));
  EXPECT_EQ(controller_->window()->get_title().raw(), text("サイト差分 — %@", {"b.example"}));
  ASSERT_EQ(second.rows().size(), 1u);
  EXPECT_EQ(second.rows().front().id, ids_["C"]);
  EXPECT_DOUBLE_EQ(second.rows().front().changedRatio, 0.5);
}

TEST_F(SiteDiffWindowTest, CompareDoesNothingForAnItemNoLongerInTheLibrary) {
  openLibrary(test::SiteDifferenceLibrary::fill);
  SiteDiffView& view = openAndWait("a.example");
  // An unknown id must not reach the comparison callback. The call for page B afterwards shows
  // that the empty list came from the id and not from a callback that is never reached.
  view.openCompare("no-such-item");
  EXPECT_TRUE(comparisons_.empty());
  view.openCompare(ids_["B"]);
  EXPECT_EQ(comparisons_, (std::vector<std::string>{ids_["B"]}));
}

TEST_F(SiteDiffWindowTest, ASiteOfFiveHundredPagesMakesOnlyTheRowsOnScreen) {
  // Being a constant expression, it can be used in the lambda below without a capture.
  constexpr int pageCount = 500;
  openLibrary([](test::ViewModelLibrary& library) {
    const std::vector<std::uint8_t> white = pagePNG(16, 100);
    for (int page = 0; page < pageCount; ++page) {
      const std::string url = "https://big.example/page/" + std::to_string(page);
      library.store().ingest(url, pageCapture(library.now, "Page", white));
      // Between 0 and 99 of the image's 100 rows change, so ratios run from 0 to 0.99 and each
      // value is shared by five pages. Page 99 is the first to reach 0.99, and page 0 stays at 0.
      library.store().ingest(url, pageCapture(library.now + 1h, "Page", pagePNG(16, 100, page % 100)));
    }
    return std::map<std::string, std::string>{};
  });
  SiteDiffView& view = openAndWait("big.example");
  ASSERT_EQ(view.rows().size(), static_cast<std::size_t>(pageCount));
  // The list takes the result a part per frame; once the pass counts as done, all of it is in,
  // in the order of the result.
  const std::vector<Glib::RefPtr<SiteDiffEntry>> entries = view.entries();
  ASSERT_EQ(entries.size(), static_cast<std::size_t>(pageCount));
  // Makes sure the result is too long for two frames, so the order check below covers entries
  // added in several parts.
  ASSERT_GT(entries.size(), 2 * SiteDiffView::entriesPerFrame);
  for (std::size_t index = 0; index < entries.size(); ++index) {
    EXPECT_EQ(entries[index]->row().id, view.rows()[index].id) << index;
    EXPECT_FALSE(entries[index]->failure().has_value()) << index;
  }
  EXPECT_DOUBLE_EQ(view.rows().front().changedRatio, 0.99);
  EXPECT_DOUBLE_EQ(view.rows().back().changedRatio, 0);
  // The list view keeps rows for a stretch around what it shows (about 200), never one per page.
  ASSERT_TRUE(test::waitUntil([&] { return !view.rowViews().empty(); }));
  // The limit of 250 lies above the stretch the list keeps and well below 500, so it fails if a
  // widget is made for every page.
  EXPECT_LT(view.rowViews().size(), static_cast<std::size_t>(pageCount / 2));
}

}  // namespace
}  // namespace kvn
