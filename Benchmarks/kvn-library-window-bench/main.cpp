// kvn-library-window-bench: the application's real library window on a generated library of N
// items, driven through the toolkit as a user drives it, with the longest main-loop gap of each
// step. Run it on a display (scripts/with-display); GSK_RENDERER=cairo chooses the renderer.
//
//   kvn-library-window-bench [N] [--library DIR] [--no-images]
//
// N defaults to 10,000. With --library the generated library is kept in DIR (one folder per
// shape, "library-<N>" or "library-<N>-no-images") and used again by later runs; without it,
// it is made in a temporary folder and removed at the end. Runs started side by side on the same
// kept library take turns, since the application refuses a second copy on one library. --no-images
// stores a few bytes instead of each PNG capture, so the cards show their placeholders.
//
// The application is made with its standard services, except an update check that reaches
// nothing, on a settings file and XDG folders of its own in a temporary folder. The steps, in
// order: start-up; the search typed letter by letter, submitted and cleared; every smart folder;
// three tags and the untagged filter, then the tag filter cleared; the site overview, three sites
// opened from it with a click and left with Back, the overview scrolled to its end and left; a
// click on the first card and the Right arrow through 50 cards, each step done once the detail
// pane shows the selected item; selection mode with select-all, and off again; the settings
// window opened and closed; the grid scrolled to its end a page at a time; then the detail pane:
// an item of 32 generations selected, each older generation chosen in its list in turn
// (detail_generations, one line), its list of the library's other tags opened with 1,000 tags in
// it, one of them added through the add field and removed again while the list is open, and the
// list closed; last, an item whose generation name is 64 KiB and whose note and body text are
// 1 MB on one line selected. These three items are added to the library before the application
// starts (to a kept library once, the first time).
//
// Then the secondary windows, on items also added before the start (once to a kept library): an
// item of 32 generations of 1,280 × 20,000 PC captures with 768- and 390-pixel-wide tablet and
// smartphone captures as tall, a site of 220 pages captured twice each, and an item whose body
// text is as long as the library keeps one (1 MB of Japanese lines; a longer page's text is cut
// to it when captured). The big item is selected and its generations chosen in turn
// (detail_generations_big); the compare window opened with the pane's "世代を比較", every mode
// clicked at the PC width, the pair stepped one generation back and forward again with the bar's
// arrows, the tablet and smartphone widths, every mode again, the PC width, and the window closed
// with Escape; the quick look opened with Space, scrolled five steps, its widths
// switched with Left one at a time, then with five quick presses, and closed with Escape. The
// body-text window is opened with the pane's button, jumped to its end and closed with Escape. In
// the site overview the largest site's domain is typed into the search field key by key, submitted
// with Return and the site opened with a click and left; the many-page site's "差分" opens the site
// difference window, which is waited for until its pass has listed the pages, scrolled to its end
// and closed with Escape. Last, the registration sheet is opened from the overview, switched to
// pasting, 5,000 URLs are pasted from the clipboard with Ctrl+V and parsed, its list is jumped to
// its end and the sheet closed with Escape; then a sheet over the library window searches the
// sitemap of a site, its domain typed and Return pressed, which a loopback server of this process
// answers with a sitemap of 20 MiB (5,000 pages with their images). That sheet is made here with
// the connection policy that admits the loopback server, as the sheet's tests make it: the
// application's own sheet refuses loopback addresses as every automatic download does.
//
// Clicks on cards and keys are real X input (xdotool); buttons are activated as a click
// activates them; text goes into the library search field through the field, and into the site
// search and the domain field by typed keys.
//
// A 5 ms timeout at G_PRIORITY_HIGH records the gaps of the main loop. Each step waits (at most
// a minute) until its result is on screen, then until the window has painted nothing for
// 100 ms, and prints
//   action=<name> max_gap_ms=<x> gaps_over_50ms=<n> shown_ms=<t> max_frame_ms=<f> max_paint_ms=<p>
//   max_busy_ms=<b> [peak_rss_mb=<m>]
// (on one line) where shown_ms is the time from the step's start to its result on screen,
// max_frame_ms the longest frame of the window (its layout and painting) and max_paint_ms the
// longest painting alone, from the end of the frame's layout to its end (the snapshot and the
// drawing): a gap longer than the frame was the application's own work.
// max_busy_ms is the most processor time the main thread spent between two ticks: on a crowded
// machine a gap longer than it was partly spent waiting for a processor. The steps of the windows
// that hold images (compare, quick look, site differences) add peak_rss_mb, the whole process's
// peak resident memory during the step (its peak is reset at the step's start). After the site
// difference window's list and the sitemap search come
//   site_diff_rows=<r> failed=<f>
//   sitemap_bytes=<b> sitemap_candidates=<c> notice="<text>"
// with the pages the window listed and could not compare, and the sitemap's size, the pages the
// sheet offered and its notice. The last lines are
//   startup_window_shown_ms=<x>   from the application's creation to the window's mapping
//   startup_first_cards_ms=<x> peak_rss_mb=<y>
// startup_first_cards_ms runs from the window's mapping to the first painted frame with an item
// card on screen; peak_rss_mb is the process's peak resident memory over the whole run. A step
// whose result never came prints "result=timeout" and makes the exit status 1.

#include <fmt/format.h>
#include <glib.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "BenchLibrary.hpp"
#include "BenchSession.hpp"
#include "BodyTextWindowSteps.hpp"
#include "CompareWindowSteps.hpp"
#include "DetailPaneSteps.hpp"
#include "KVNPlatform/Base/AllocatorTuning.hpp"
#include "KVNPlatform/Defaults/UserDefaults.hpp"
#include "KavennaApp/Shell/KavennaApp.hpp"
#include "KeptLibraryTurn.hpp"
#include "LibraryWindowSteps.hpp"
#include "QuickLookSteps.hpp"
#include "RegistrationSheetSteps.hpp"
#include "SiteDifferencesSteps.hpp"
#include "Support/ActivatedRun.hpp"
#include "Support/MainLoopStallProbe.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/UnreachableUpdates.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kvn;
using namespace kvn::bench;

constexpr std::int64_t kDefaultItemCount = 10'000;
constexpr auto kProbePeriod = 5ms;
constexpr auto kCountedGap = 50ms;

constexpr const char* kUsage =
    "usage: kvn-library-window-bench [N] [--library DIR] [--no-images]\n";

std::optional<Arguments> parse(int argc, char** argv) {
  Arguments arguments{.itemCount = kDefaultItemCount};
  bool countGiven = false;
  for (int index = 1; index < argc; ++index) {
    const std::string_view word = argv[index];
    if (word == "--no-images") {
      arguments.drawsImages = false;
    } else if (word == "--library" && index + 1 < argc) {
      arguments.libraryCache = fs::path(argv[++index]);
    } else if (!countGiven) {
      const auto [end, error] =
          std::from_chars(word.data(), word.data() + word.size(), arguments.itemCount);
      if (error != std::errc() || end != word.data() + word.size() || arguments.itemCount < 1) {
        return std::nullopt;
      }
      countGiven = true;
    } else {
      return std::nullopt;
    }
  }
  return arguments;
}

// Runs every window's steps in turn; whether every result came.
bool runSteps(BenchSession& session, const DetailItems& detailItems,
              const SecondaryItems& secondaryItems) {
  if (!LibraryWindowSteps(session).run()) return false;
  DetailPaneSteps detail(session);
  detail.run(detailItems);
  // The item of big captures: selected, its generations stepped through, compared and looked at.
  detail.selectForDetail("detail_select_big_capture", secondaryItems.bigCapture);
  detail.stepThroughGenerations("detail_generations_big", secondaryItems.bigCapture);
  CompareWindowSteps(session).run(secondaryItems.bigCapture);
  QuickLookSteps(session).run(secondaryItems.bigCapture);
  detail.selectForDetail("detail_select_body_text", secondaryItems.bodyText);
  BodyTextWindowSteps(session).run(secondaryItems.bodyText);
  SiteDifferencesSteps(session).run();
  RegistrationSheetSteps(session).run();
  session.printStartup();
  return session.succeeded();
}

}  // namespace

int main(int argc, char** argv) {
  // The application's own main does the same first.
  AllocatorTuning::apply();
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::optional<Arguments> arguments = parse(argc, argv);
  if (!arguments) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (!g_getenv("DISPLAY")) {
    fmt::print(stderr, "the benchmark needs an X display: run it under scripts/with-display\n");
    return 2;
  }
  const test::TemporaryDirectory folder;
  fs::path library;
  DetailItems detailItems;
  SecondaryItems secondaryItems;
  std::optional<KeptLibraryTurn> turn;
  try {
    if (arguments->libraryCache) {
      turn.emplace(*arguments->libraryCache /
                   fmt::format("library-{}{}.lock", arguments->itemCount,
                               arguments->drawsImages ? "" : "-no-images"));
    }
    library = prepareLibrary(*arguments, folder.path());
    detailItems = prepareDetailItems(library);
    secondaryItems = prepareSecondaryItems(library);
    prepareEnvironment(folder.path(), library);
  } catch (const std::exception& error) {
    fmt::print(stderr, "kvn-library-window-bench: {}\n", error.what());
    return 1;
  }
  fmt::print("items={} images={}\n", arguments->itemCount, arguments->drawsImages ? "yes" : "no");

  // The probe goes first, so that it sees the application's start as well.
  bool succeeded = false;
  {
    auto services = KavennaApp::Services::standard(UserDefaults::standard());
    services.updates = test::unreachableUpdateManager(services.defaults);
    test::MainLoopStallProbe probe(kProbePeriod, G_PRIORITY_HIGH, kCountedGap);
    const auto created = Clock::now();
    auto application = KavennaApp::create(std::move(services), Gio::Application::Flags::NON_UNIQUE);
    BenchSession session(*application, probe, created);
    const bool ran = test::runOnceActivated(
        *application, [&] { succeeded = runSteps(session, detailItems, secondaryItems); });
    succeeded = succeeded && ran;
  }
  return succeeded ? 0 : 1;
}
