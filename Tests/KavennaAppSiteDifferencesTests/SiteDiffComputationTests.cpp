/*
 * Checks the site difference feature from its plain parts outward: badge, window size, page
 * selection, comparison, then the threaded pass. Selection turns library items into pairs of older
 * and newer images plus a count of skipped pages. The computation hands those pairs to a measure
 * function and sorts the results into ranked rows and failed pages. Passing a stub as that measure
 * lets tests fix ratios, count calls or request a stop without image files. The pass runs both
 * steps on a worker and reports on the main thread, so its tests must turn the main loop.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <thread>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KVNCore/Library/LibraryStore.hpp"
#include "KavennaApp/SiteDifferences/SiteDiffBadge.hpp"
#include "KavennaApp/SiteDifferences/SiteDiffComputation.hpp"
#include "KavennaApp/SiteDifferences/SiteDiffPass.hpp"
#include "KavennaApp/SiteDifferences/SiteDiffSelection.hpp"
#include "KavennaApp/SiteDifferences/SiteDiffWindowSize.hpp"
#include "Support/LibraryItemFixtures.hpp"
#include "Support/MainLoop.hpp"
#include "Support/SiteDifferenceLibrary.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/ViewModelLibrary.hpp"

namespace kvn {
namespace {

using namespace std::chrono_literals;
using Reason = SiteDiffFailedPage::Reason;
using test::SiteDifferenceLibrary::pagePNG;

// The text is rounded but the tone is not, so the two can seem to disagree: 0.0499 is 4.99%,
// printed as "5.0%", yet stays secondary because it is below 0.05. In the same way 0.1999 prints
// "20.0%" and is still orange. Both bounds belong to the upper tone, so 0.05 itself is orange and
// 0.2 itself red.
TEST(SiteDiffBadge, WritesOneDecimalAndColoursByTheExactPercentage) {
  struct Case {
    double ratio;
    const char* text;
    SiteDiffBadge::Tone tone;
  };
  const Case cases[] = {
      {0, "0.0%", SiteDiffBadge::Tone::secondary},
      {0.0499, "5.0%", SiteDiffBadge::Tone::secondary},
      {0.05, "5.0%", SiteDiffBadge::Tone::orange},
      {0.1999, "20.0%", SiteDiffBadge::Tone::orange},
      {0.2, "20.0%", SiteDiffBadge::Tone::red},
      {1, "100.0%", SiteDiffBadge::Tone::red},
  };
  for (const Case& c : cases) {
    const SiteDiffBadge badge = SiteDiffBadge::forRatio(c.ratio);
    EXPECT_EQ(badge.text, c.text) << c.ratio;
    EXPECT_EQ(badge.tone, c.tone) << c.ratio;
  }
}

// The expected sizes fit 45% of the width and 70% of the height, with a floor of 560 by 460. For
// 1440 by 875 that gives 648 and 612.5, rounded up to 613. For 1280 by 640 the width is 576, but
// the height of 448 is raised to 460; for 800 by 500 both sides are raised. Without a work area
// the size is 560 by 560.
TEST(SiteDiffWindowSize, TakesAShareOfTheWorkAreaAndNeverLessThanTheLeastSize) {
  struct Case {
    std::optional<MonitorWorkarea> workarea;
    SiteDiffWindowSize size;
  };
  const Case cases[] = {
      {MonitorWorkarea{1440, 875}, {648, 613}},
      {MonitorWorkarea{1280, 640}, {576, 460}},
      {MonitorWorkarea{800, 500}, {560, 460}},
      {std::nullopt, {560, 560}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SiteDiffWindowSize::initial(c.workarea), c.size)
        << (c.workarea ? c.workarea->width : 0);
  }
}

// ---- Choosing the pages ----

CaptureGeneration generation(CaptureStatus status, std::optional<std::string> path, int day) {
  CaptureGeneration generation;
  generation.captureStatus = status;
  generation.path = std::move(path);
  // A day is 86'400 seconds, so day 2 gives 1'700'172'800. The sum is plain int arithmetic; with a
  // 32-bit int it overflows past day 5179.
  generation.capturedAt = test::dateAt(1'700'000'000 + day * 86'400);
  return generation;
}

LibraryItem item(std::string id, std::string url, std::vector<CaptureGeneration> captures) {
  auto made = std::make_shared<ItemMetadata>();
  made->id = std::move(id);
  made->url = std::move(url);
  // Reads the id back from the item, because the parameter was moved from above.
  made->title = "Title of " + made->id;
  made->captures = std::move(captures);
  return made;
}

// The smallest history that makes a page comparable: two succeeded captures with image names, on
// different days.
std::vector<CaptureGeneration> twoCaptures() {
  return {generation(CaptureStatus::succeeded, "pc@1.png", 1),
          generation(CaptureStatus::succeeded, "pc@2.png", 2)};
}

TEST(SiteDiffSelection, TakesTheSitesPagesByExactHostAndCountsThoseWithoutTwoCaptures) {
  test::TemporaryDirectory folder;
  LibraryStore store(folder / "Library");
  const std::vector<LibraryItem> items = {
      item("top", "https://a.example/", twoCaptures()),
      item("sub", "https://news.a.example/", twoCaptures()),
      item("upper", "https://A.EXAMPLE/Path", twoCaptures()),
      item("other", "https://b.example/", twoCaptures()),
      item("no-url", "not a url", twoCaptures()),
      item("single", "https://a.example/one",
           {generation(CaptureStatus::succeeded, "pc@1.png", 1),
            generation(CaptureStatus::failed, std::nullopt, 2)}),
      item("none", "https://a.example/none", {}),
  };

  // "single" has one usable capture, since its second one failed, and "none" has no capture, so
  // the skipped count is 2. Pages of other hosts and the item whose URL has no host are left out
  // of both the pairs and the count.
  const SiteDiffSelection selection = SiteDiffSelection::of(items, "a.example", store);
  std::vector<std::string> ids;
  for (const SiteDiffPair& pair : selection.pairs) ids.push_back(pair.id);
  // The host is compared lower-cased; a subdomain is another site.
  EXPECT_EQ(ids, (std::vector<std::string>{"top", "upper"}));
  EXPECT_EQ(selection.skippedCount, 2);

  // A domain written with capitals names no page.
  const SiteDiffSelection upper = SiteDiffSelection::of(items, "A.example", store);
  // The page's host is lower-cased but the domain argument is taken as given, so callers must pass
  // it in lower case. The skipped count is 0 too, because no page counts as belonging to the site.
  EXPECT_TRUE(upper.pairs.empty());
  EXPECT_EQ(upper.skippedCount, 0);
}

TEST(SiteDiffSelection, PairsTheTwoLatestComparableCapturesInCaptureOrder) {
  test::TemporaryDirectory folder;
  LibraryStore store(folder / "Library");
  // Failed, pending and path-less captures are not comparable; capture times order the rest,
  // whatever their stored order.
  const std::vector<LibraryItem> items = {item(
      "page", "https://a.example/page",
      {generation(CaptureStatus::failed, std::nullopt, 1),
       generation(CaptureStatus::succeeded, "pc@5.png", 5),
       generation(CaptureStatus::succeeded, "pc@2.png", 2),
       generation(CaptureStatus::pending, "pc@6.png", 6),
       generation(CaptureStatus::succeeded, std::nullopt, 7),
       generation(CaptureStatus::succeeded, "pc@4.png", 4)})};

  // Filtering leaves days 5, 2 and 4; sorted by time they are 2, 4, 5, so the pair is day 4 as
  // older and day 5 as newer. Sorting before filtering out day 7, or taking the stored order,
  // would give another pair.
  const SiteDiffSelection selection = SiteDiffSelection::of(items, "a.example", store);
  ASSERT_EQ(selection.pairs.size(), 1u);
  const SiteDiffPair& pair = selection.pairs.front();
  EXPECT_EQ(pair.title, "Title of page");
  EXPECT_EQ(pair.olderURL, store.imageURL("page", "pc@4.png"));
  EXPECT_EQ(pair.newerURL, store.imageURL("page", "pc@5.png"));
  EXPECT_EQ(pair.olderDate, test::dateAt(1'700'000'000 + 4 * 86'400));
  EXPECT_EQ(pair.newerDate, test::dateAt(1'700'000'000 + 5 * 86'400));
}

TEST(SiteDiffSelection, CountsPagesWhoseImageNamesTheStoreRefusesAsSkipped) {
  test::TemporaryDirectory folder;
  LibraryStore store(folder / "Library");
  // Each name sits in the later of two succeeded captures, so an accepted name would yield a pair.
  // The refusal must show up as one skipped page, not as a pair that fails later when its image is
  // read.
  for (const char* name : {"../elsewhere.png", "metadata.json", ".tmp-kvn-1.png", ""}) {
    const std::vector<LibraryItem> items = {
        item("page", "https://a.example/",
             {generation(CaptureStatus::succeeded, "pc@1.png", 1),
              generation(CaptureStatus::succeeded, std::string(name), 2)})};
    const SiteDiffSelection selection = SiteDiffSelection::of(items, "a.example", store);
    EXPECT_TRUE(selection.pairs.empty()) << name;
    EXPECT_EQ(selection.skippedCount, 1) << name;
  }
}

// ---- Comparing the images ----

void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // file is complete before a test reads it. Binary mode keeps the bytes unchanged on platforms
  // that translate line ends.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Builds a pair directly, bypassing the selection. The paths need not exist: tests with a stub
// measure pass "a" and "b", which are not opened.
SiteDiffPair pairOf(const std::string& id, std::filesystem::path older, std::filesystem::path newer) {
  return SiteDiffPair{.id = id,
                      .title = "Page " + id,
                      .olderURL = std::move(older),
                      .newerURL = std::move(newer),
                      .olderDate = test::dateAt(1'700'000'000),
                      .newerDate = test::dateAt(1'700'086'400)};
}

TEST(SiteDiffComputation, RanksTheStoredImagesByChangeAndNamesPagesItCannotRead) {
  test::TemporaryDirectory folder;
  writeFile(folder / "white.png", pagePNG(320, 600));
  writeFile(folder / "tenth.png", pagePNG(320, 600, 60));
  writeFile(folder / "half.png", pagePNG(320, 600, 300));
  // Wider and narrower than the comparison width, and of different heights: compared at the
  // narrower width, top-aligned.
  writeFile(folder / "wide.png", pagePNG(1280, 2400));
  // At width 390 the wide image shrinks to 2400 × 390 / 1280, about 731 rows, against 1000 here.
  // The expected ratio is still 0, so rows beyond the shorter image do not count as change.
  writeFile(folder / "narrow.png", pagePNG(390, 1000));
  // A PNG cut off in the middle of its pixel data, and a file that is no image at all.
  std::vector<std::uint8_t> truncated = pagePNG(320, 600, 100);
  truncated.resize(truncated.size() / 2);
  writeFile(folder / "truncated.png", truncated);
  writeFile(folder / "text.png", test::bytesOf("not an image"));
  // Sound images without a row in common: a one-row strip beside a one-pixel-wide column.
  writeFile(folder / "strip.png", pagePNG(600, 1));
  // Brought to this image's width of 1, the strip would be 1/600 of a row high, which leaves
  // nothing to compare. That must be told apart from an image that cannot be read.
  writeFile(folder / "column.png", pagePNG(1, 600));

  // The order is deliberately not the ranking, so both the sorting and the order among equals are
  // visible. "tenth-again" swaps older and newer to show that direction does not alter the ratio,
  // and the broken files stand on either side of a pair.
  const std::vector<SiteDiffPair> pairs = {
      pairOf("same", folder / "white.png", folder / "white.png"),
      pairOf("tenth", folder / "white.png", folder / "tenth.png"),
      pairOf("missing", folder / "white.png", folder / "gone.png"),
      pairOf("half", folder / "white.png", folder / "half.png"),
      pairOf("sizes", folder / "wide.png", folder / "narrow.png"),
      pairOf("truncated", folder / "truncated.png", folder / "white.png"),
      pairOf("text", folder / "white.png", folder / "text.png"),
      pairOf("tenth-again", folder / "tenth.png", folder / "white.png"),
      pairOf("strip", folder / "strip.png", folder / "column.png"),
  };
  // The empty stop token can never be asked to stop, so the run has to go through the whole list.
  const SiteDiffOutcome outcome =
      SiteDiffComputation::run(pairs, &SiteDiffComputation::measureStoredImages, {});

  EXPECT_FALSE(outcome.stopped);
  std::vector<std::string> ids;
  std::vector<double> ratios;
  for (const SiteDiffRow& row : outcome.rows) {
    ids.push_back(row.id);
    ratios.push_back(row.changedRatio);
  }
  // Equal ratios keep the order of the pairs.
  EXPECT_EQ(ids, (std::vector<std::string>{"half", "tenth", "tenth-again", "same", "sizes"}));
  // The doubles are compared exactly. This works because 300/600 and 60/600 divide to the same
  // values as the literals 0.5 and 0.1; a ratio built by summing fractions could miss by a last
  // bit.
  EXPECT_EQ(ratios, (std::vector<double>{0.5, 0.1, 0.1, 0, 0}));
  EXPECT_EQ(outcome.rows.front().title, "Page half");
  EXPECT_EQ(outcome.rows.front().newerDate, test::dateAt(1'700'086'400));

  // Must hold before the loop below indexes the failures. They come in the order of the pairs, not
  // ranked, and a failure does not end the run for the pages after it.
  ASSERT_EQ(outcome.failedPages.size(), 4u);
  struct Failed {
    const char* id;
    Reason reason;
  };
  const Failed failed[] = {{"missing", Reason::unreadableImage},
                           {"truncated", Reason::unreadableImage},
                           {"text", Reason::unreadableImage},
                           {"strip", Reason::incomparableImages}};
  for (std::size_t index = 0; index < std::size(failed); ++index) {
    EXPECT_EQ(outcome.failedPages[index].id, failed[index].id) << index;
    EXPECT_EQ(outcome.failedPages[index].reason, failed[index].reason) << failed[index].id;
  }
}

// Page 2 returns a valid ratio after requesting the stop, and the run must still discard it,
// because a real measure may have been cut short. Page 3 is not started, so the count ends at 2.
TEST(SiteDiffComputation, EndsAtTheStopAndDropsThePageMeasuredWhenItCame) {
  const std::vector<SiteDiffPair> pairs = {pairOf("1", "a", "b"), pairOf("2", "a", "b"),
                                           pairOf("3", "a", "b")};
  std::stop_source stop;
  // A plain int, written inside the measure: the test relies on a run without a worker count
  // measuring one page after another.
  int measured = 0;
  const SiteDiffComputation::Measure measure = [&](const SiteDiffPair& pair, std::stop_token) {
    ++measured;
    if (pair.id == "2") stop.request_stop();
    return SiteDiffMeasurement::ratio(0.5);
  };
  const SiteDiffOutcome outcome = SiteDiffComputation::run(pairs, measure, stop.get_token());
  EXPECT_TRUE(outcome.stopped);
  EXPECT_EQ(measured, 2);
  ASSERT_EQ(outcome.rows.size(), 1u);
  EXPECT_EQ(outcome.rows.front().id, "1");

  // Stopped before it starts, it measures nothing.
  measured = 0;
  // A stop source cannot be reset, so this token is already stopped when the run begins.
  const SiteDiffOutcome none = SiteDiffComputation::run(pairs, measure, stop.get_token());
  EXPECT_TRUE(none.stopped);
  EXPECT_EQ(measured, 0);
  EXPECT_TRUE(none.rows.empty());
}

TEST(SiteDiffComputation, SeveralWorkersGiveTheOutcomeOfOne) {
  // Ratios repeat every seven pages, so the ranking must keep the pairs' order among equals.
  std::vector<SiteDiffPair> pairs;
  for (int page = 0; page < 200; ++page) pairs.push_back(pairOf(std::to_string(page), "a", "b"));
  // The result depends on the page's id alone and touches no shared state, so several workers may
  // call this at once and timing cannot change a page's result.
  const SiteDiffComputation::Measure measure = [](const SiteDiffPair& pair, std::stop_token) {
    const int page = std::stoi(pair.id);
    if (page % 11 == 0) return SiteDiffMeasurement::failed(Reason::unreadableImage);
    return SiteDiffMeasurement::ratio((page % 7) / 10.0);
  };
  const SiteDiffOutcome one = SiteDiffComputation::run(pairs, measure, {}, 1);
  for (int workers : {2, 3, 8}) {
    const SiteDiffOutcome several = SiteDiffComputation::run(pairs, measure, {}, workers);
    EXPECT_FALSE(several.stopped) << workers;
    EXPECT_EQ(several.rows, one.rows) << workers;
    EXPECT_EQ(several.failedPages, one.failedPages) << workers;
  }
  // No page may be lost or counted twice: of 200 pages, the 19 multiples of 11 fail and 181 are
  // ranked. The highest ratio is 0.6, for pages whose remainder by 7 is 6, and page 6 is the first
  // of them. Page 0 is the first multiple of 11.
  EXPECT_EQ(one.rows.size() + one.failedPages.size(), pairs.size());
  EXPECT_EQ(one.rows.front().id, "6");
  EXPECT_EQ(one.failedPages.front().id, "0");
}

// ---- The worker ----

// The pass's input on the site difference library's site "a.example" (pages A and B).
SiteDiffPass::Input passInput(test::ViewModelLibrary& library, SiteDiffComputation::Measure measure) {
  // The map is sorted by key, so the items are loaded in the order of their keys. They include a
  // page of another site, which the pass has to leave out by its domain.
  const std::map<std::string, std::string> ids = test::SiteDifferenceLibrary::fill(library);
  auto items = std::make_shared<std::vector<LibraryItem>>();
  for (const auto& [key, id] : ids) {
    items->push_back(std::make_shared<const ItemMetadata>(library.store().loadItem(id)));
  }
  return {.items = items,
          .domain = "a.example",
          .libraryURL = library.libraryURL(),
          .measure = std::move(measure)};
}

TEST(SiteDiffPass, ChoosesAndComparesOnAWorkerAndReportsOnTheMainThread) {
  test::ViewModelLibrary library;
  const std::thread::id mainThread = std::this_thread::get_id();
  // Becomes true if the measure ever runs on the main thread, so the test expects it to stay
  // false. It is atomic because the worker may write it, and shared so that the worker's copy
  // stays valid.
  auto measuredOn = std::make_shared<std::atomic<bool>>(false);
  // Needs no lock, since both callbacks are expected on the main thread.
  std::vector<std::string> reports;
  std::optional<SiteDiffOutcome> received;
  SiteDiffPass pass(
      passInput(library,
                [measuredOn, mainThread](const SiteDiffPair& pair, std::stop_token stop) {
                  if (std::this_thread::get_id() == mainThread) *measuredOn = true;
                  return SiteDiffComputation::measureStoredImages(pair, stop);
                }),
      {.selected =
           [&](std::size_t pairs, std::int64_t skipped) {
             EXPECT_EQ(std::this_thread::get_id(), mainThread);
             reports.push_back("selected " + std::to_string(pairs) + " " + std::to_string(skipped));
           },
       .finished =
           [&](SiteDiffOutcome outcome) {
             EXPECT_EQ(std::this_thread::get_id(), mainThread);
             reports.push_back("finished");
             received = std::move(outcome);
           }});
  // The finished report needs the main loop, which has not turned yet, so the pass still counts as
  // running however quick the worker was.
  EXPECT_TRUE(pass.isRunning());
  ASSERT_TRUE(test::waitUntil([&] { return received.has_value(); }));
  EXPECT_FALSE(pass.isRunning());
  EXPECT_FALSE(measuredOn->load());
  // The selection is reported before the result: two pairs and no skipped page.
  EXPECT_EQ(reports, (std::vector<std::string>{"selected 2 0", "finished"}));
  ASSERT_EQ(received->rows.size(), 2u);
  EXPECT_EQ(received->rows[0].title, "Page A");
  EXPECT_DOUBLE_EQ(received->rows[0].changedRatio, 0.3);
  EXPECT_EQ(received->rows[1].title, "Page B");
  EXPECT_DOUBLE_EQ(received->rows[1].changedRatio, 0.1);
}

TEST(SiteDiffPass, APassThatGoesStopsItsWorkerAndReportsNothing) {
  test::ViewModelLibrary library;
  // The measure waits inside its pages until the stop reaches it, as a long decode does.
  auto measuredPages = std::make_shared<std::atomic<int>>(0);
  auto sawStop = std::make_shared<std::atomic<bool>>(false);
  // Captured by the measure as a marker of its lifetime: once the last copy of the measure is
  // gone, the weak pointer expires.
  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> heldByWorker = held;
  bool finished = false;
  {
    SiteDiffPass pass(passInput(library,
                                [measuredPages, sawStop, held](const SiteDiffPair&,
                                                               std::stop_token stop) {
                                  ++*measuredPages;
                                  while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
                                  *sawStop = true;
                                  return SiteDiffMeasurement::ratio(1);
                                }),
                      {.finished = [&finished](SiteDiffOutcome) { finished = true; }});
    // Drops the test's own reference. Otherwise the weak pointer could not expire and the wait
    // below would run out.
    held.reset();
    // The worker must be inside a page before the block ends and destroys the pass; an earlier
    // stop could end it with no page measured, and `sawStop` would stay false.
    ASSERT_TRUE(test::waitUntil([&] { return measuredPages->load() >= 1; }));
  }
  // The worker lets go of its measure once it has ended.
  ASSERT_TRUE(test::waitUntil([&] { return heldByWorker.expired(); }));
  // Delivers whatever is still queued for the main thread, so that a late report would set
  // `finished` before it is checked.
  test::drainMainContext();
  EXPECT_TRUE(sawStop->load());
  EXPECT_FALSE(finished);
}

}  // namespace
}  // namespace kvn
