// kvn-site-diff-bench: the site difference window's pass over a site of N pages, each with two
// real PNG captures of W × H pixels, on the current display (scripts/with-display).
//
//   kvn-site-diff-bench [N] [--width W] [--height H]
//
// N defaults to 500, W × H to 1280 × 2400 (a page of about three screens). The library is made
// in a temporary folder with the store's own ingest; four distinct capture-like pictures are
// drawn and shared between the pages, so making the library costs little. Then the real window
// is opened on the site and the main loop runs until the pass has listed every page.
//
// A window is opened and closed once before the measurement, as the application's main window
// has long been shown when a site card opens this one: the first window of a process pays for
// loading fonts and starting the renderer. A 5 ms timeout at G_PRIORITY_HIGH records the gaps
// of the main loop: first while the window is made, chooses the pages and paints its first
// frame, then while the workers compare the pages and the list fills. Printed:
//   open_max_gap_ms=<y> open_max_busy_ms=<z>
//   pages=<N> rows=<r> failed=<f> seconds=<s>
//   pages_per_second=<x> max_gap_ms=<y> max_busy_ms=<z> gaps_over_50ms=<n> peak_rss_mb=<m>
//   rss_before_mb=<b> workers=<k>
// seconds runs from the opening to the listed result; max_gap_ms is the longest gap after the
// first frame. A gap on a crowded machine is partly time the main thread waited for a
// processor; the *_busy_ms figures are the longest time the main thread spent on a processor
// between two ticks, the part that is this program's own work. peak_rss_mb is the peak resident
// memory from the opening on (the peak is reset before it) and rss_before_mb the resident memory
// just before the opening, so the pass's own share is the difference.
// Then the window is opened again and closed while its pass runs, and
//   close_max_gap_ms=<y>
// is the longest gap from the close until the main loop has run for a while after it.

#include <fmt/format.h>
#include <gdkmm/frameclock.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KavennaApp/SiteDifferences/SiteDiffView.hpp"
#include "KavennaApp/SiteDifferences/SiteDiffWindowController.hpp"
#include "Support/FixtureImage.hpp"
#include "Support/GtkInit.hpp"
#include "Support/MainLoop.hpp"
#include "Support/MainLoopStallProbe.hpp"
#include "Support/PeakMemory.hpp"
#include "Support/SiteDifferenceLibrary.hpp"
#include "Support/UnflushedFileManager.hpp"
#include "Support/ViewModelLibrary.hpp"

namespace {

using namespace kvn;
using Clock = std::chrono::steady_clock;

struct Arguments {
  std::int64_t pages = 500;
  std::int64_t width = 1280;
  std::int64_t height = 2400;
};

std::optional<std::int64_t> number(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 1) return std::nullopt;
  return value;
}

std::optional<Arguments> parse(int argc, char** argv) {
  Arguments arguments;
  for (int index = 1; index < argc; ++index) {
    const std::string_view word = argv[index];
    std::int64_t* target = &arguments.pages;
    if (word == "--width" || word == "--height") {
      if (++index >= argc) return std::nullopt;
      target = word == "--width" ? &arguments.width : &arguments.height;
    }
    const std::optional<std::int64_t> value = number(argv[index]);
    if (!value) return std::nullopt;
    *target = *value;
  }
  return arguments;
}

// N pages on "bench.example", each captured twice, the pictures turning between the captures as
// a page that changed.
void fill(test::ViewModelLibrary& library, const Arguments& arguments) {
  std::vector<std::vector<std::uint8_t>> pictures;
  for (std::int64_t generation = 1; generation <= 4; ++generation) {
    pictures.push_back(test::FixtureImage::pagePNG({.width = arguments.width,
                                                    .height = arguments.height,
                                                    .siteColour = {40, 90, 160},
                                                    .variation = 7,
                                                    .generation = generation}));
  }
  for (std::int64_t page = 0; page < arguments.pages; ++page) {
    const std::string url = fmt::format("https://bench.example/page/{}", page);
    for (std::int64_t capture = 0; capture < 2; ++capture) {
      CaptureAttempt attempt = test::SiteDifferenceLibrary::pageCapture(
          library.now + std::chrono::hours(capture), fmt::format("Page {}", page),
          pictures[static_cast<std::size_t>(capture * 2 + page % 2)]);
      attempt.pixelWidth = arguments.width;
      attempt.pixelHeight = arguments.height;
      library.store().ingest(url, attempt);
    }
  }
}

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::optional<Arguments> arguments = parse(argc, argv);
  if (!arguments) {
    std::fprintf(stderr, "usage: kvn-site-diff-bench [N] [--width W] [--height H]\n");
    return 2;
  }
  try {
    test::initGtk();
    test::UnflushedFileManager files;
    test::ViewModelLibrary library(files);
    const auto generating = Clock::now();
    fill(library, *arguments);
    fmt::print("generating_seconds={:.2f}\n", millisecondsSince(generating) / 1000);
    std::unique_ptr<LibraryViewModel> model = library.open();
    SiteDiffWindowController controller({.viewModel = *model});

    controller.open("warm-up.example");
    test::waitUntil([&] { return controller.view() && controller.view()->didRun(); });
    test::runFor(std::chrono::milliseconds(300));
    controller.closeWindow();
    test::runFor(std::chrono::milliseconds(300));

    test::PeakMemory::reset();
    const double rssBefore =
        static_cast<double>(test::PeakMemory::currentBytes().value_or(0)) / (1024 * 1024);
    const auto start = Clock::now();
    auto probe =
        std::make_unique<test::MainLoopStallProbe>(std::chrono::milliseconds(5), G_PRIORITY_HIGH);
    controller.open("bench.example");
    int painted = 0;
    g_signal_connect_swapped(controller.window()->get_frame_clock()->gobj(), "after-paint",
                             G_CALLBACK(+[](int* count) { ++*count; }), &painted);
    test::waitUntil([&] { return painted > 0; });
    fmt::print("open_max_gap_ms={:.1f} open_max_busy_ms={:.1f}\n", probe->longestMilliseconds(),
               probe->longestBusyMilliseconds());
    probe->reset();
    const bool done = test::waitUntil(
        [&] {
          const SiteDiffView* view = controller.view();
          return view && view->didRun() && !view->isComputing();
        },
        std::chrono::hours(1));
    const double seconds = millisecondsSince(start) / 1000;
    const double maxGap = probe->longestMilliseconds();
    const double maxBusy = probe->longestBusyMilliseconds();
    const std::int64_t longGaps = probe->countedGaps();
    probe.reset();
    if (!done) {
      fmt::print("result=timeout\n");
      return 1;
    }
    const SiteDiffView& view = *controller.view();
    fmt::print("pages={} rows={} failed={} seconds={:.2f}\n", arguments->pages, view.rows().size(),
               view.failedPages().size(), seconds);
    fmt::print(
        "pages_per_second={:.1f} max_gap_ms={:.1f} max_busy_ms={:.1f} gaps_over_50ms={} "
        "peak_rss_mb={:.0f} rss_before_mb={:.0f} workers={}\n",
        static_cast<double>(arguments->pages) / seconds, maxGap, maxBusy, longGaps,
        static_cast<double>(test::PeakMemory::peakBytes().value_or(0)) / (1024 * 1024), rssBefore,
        SiteDiffComputation::defaultWorkerCount());

    // Closed while its pass runs: the close itself must not wait for the worker.
    controller.closeWindow();
    controller.open("bench.example");
    test::waitUntil([&] { return controller.view() && controller.view()->isComputing(); });
    test::runFor(std::chrono::milliseconds(300));
    probe = std::make_unique<test::MainLoopStallProbe>(std::chrono::milliseconds(5), G_PRIORITY_HIGH);
    controller.closeWindow();
    test::runFor(std::chrono::milliseconds(300));
    fmt::print("close_max_gap_ms={:.1f}\n", probe->longestMilliseconds());
    probe.reset();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kvn-site-diff-bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
