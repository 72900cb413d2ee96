// kvn-compare-window-bench: the compare window on two tall captures, on the current display
// (run it under scripts/with-display).
//
// Writes a library of two items, each of two generations of a tall page with a 390 × 8,000-point
// smartphone image: one captured at 1× (1,280 × 20,000 pixels), one at 2× (2,560 × 39,000
// pixels, the most pixels a stored capture may hold).
// Opens the compare window on each as the application does, waits for the pair, then switches
// every mode and both widths as a user does, waiting after each action until the window has
// settled and drawn. Prints one line per action:
//
//   case=… action=… max_gap_ms=… main_busy_ms=… peak_mb=…
//
// max_gap_ms: the longest gap between two ticks of a 10 ms high-priority GLib timeout from the
// action until the window settled and drew, how long the window could not answer (target at
// most 100 ms). main_busy_ms: the processor time the main thread spent on the action. peak_mb:
// the process's peak resident memory since the window opened, above what it held before
// (target under 400 MB). A window that does not settle within two minutes exits with status 1;
// a missing display exits with 2.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtk/gtk.h>

#include "KVNCaptureKit/Images/Bitmap.hpp"
#include "KVNCore/Library/LibraryStore.hpp"
#include "KavennaApp/Compare/CompareWindowController.hpp"
#include "KavennaApp/Compare/GenerationCompareView.hpp"
#include "Support/CompareFixtureItems.hpp"
#include "Support/GtkInit.hpp"
#include "Support/MainLoop.hpp"
#include "Support/MainLoopStallProbe.hpp"
#include "Support/PeakMemory.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace {

using namespace kvn;
using namespace std::chrono_literals;

double threadMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// A white page `width` × `height` with grey bands every 500 rows and, in the newer generation,
// a red block a third of the way down.
std::vector<std::uint8_t> pagePNG(std::int64_t width, std::int64_t height, bool newer) {
  Bitmap page = *Bitmap::make(width, height, INT64_MAX);
  for (std::int64_t y = 0; y < height; ++y) {
    std::uint8_t* row = page.row(y);
    const bool band = (y / 250) % 2 == 1;
    const bool block = newer && y > height / 3 && y < height / 3 + height / 20;
    for (std::int64_t x = 0; x < width; ++x) {
      std::uint8_t* pixel = row + 4 * x;
      if (block && x < width / 2) {
        pixel[0] = 220;
        pixel[1] = 30;
        pixel[2] = 30;
      } else if (band) {
        pixel[0] = pixel[1] = pixel[2] = 200;
      }
    }
  }
  return test::CompareFixtureItems::encoded(page);
}

ItemMetadata tallPair(const LibraryStore& store, const std::string& url, double scale,
                      double pointHeight) {
  const auto pixels = [scale](double points) { return static_cast<std::int64_t>(points * scale); };
  ItemMetadata item;
  for (int generation = 0; generation < 2; ++generation) {
    CaptureAttempt attempt = test::CompareFixtureItems::attempt(
        1'700'000'000 + 86'400 * generation, pagePNG(pixels(1280), pixels(pointHeight), generation == 1),
        pixels(1280), pixels(pointHeight), std::nullopt);
    attempt.scale = scale;
    attempt.variants.push_back(
        CaptureVariantImage{.width = ResponsiveWidth::sp,
                            .imageData = pagePNG(pixels(390), pixels(8000), generation == 1),
                            .format = CaptureFormat::png,
                            .pixelWidth = pixels(390),
                            .pixelHeight = pixels(8000),
                            .scale = scale});
    attempt.attemptedVariantWidths.push_back(ResponsiveWidth::sp);
    item = store.ingest(url, std::move(attempt));
  }
  return item;
}

}  // namespace

int main() {
  if (!test::tryInitGtk()) {
    std::fprintf(stderr, "no display\n");
    return 2;
  }
  test::TemporaryDirectory folder;
  LibraryStore store{folder.path()};
  struct Case {
    const char* name;
    ItemMetadata item;
  };
  std::vector<Case> cases;
  cases.push_back({"1280x20000@1x", tallPair(store, "https://tall.example/one", 1.0, 20'000)});
  // 2,560 × 39,000 pixels: the most a stored capture may hold is 100 million pixels.
  cases.push_back({"1280x19500@2x", tallPair(store, "https://tall.example/two", 2.0, 19'500)});

  CompareWindowController controller{std::make_shared<ReleaseQueue>()};
  int status = 0;
  for (const Case& c : cases) {
    const std::string id = c.item.id;
    const auto resolve = [&store, id](const std::string& fileName)
        -> std::optional<std::filesystem::path> {
      try {
        return store.imageURL(id, fileName);
      } catch (const std::exception&) {
        return std::nullopt;
      }
    };
    test::drainMainContext();
    test::PeakMemory::reset();
    const std::int64_t before = test::PeakMemory::currentBytes().value_or(0);
    test::MainLoopStallProbe gaps(10ms, G_PRIORITY_HIGH);
    const auto measure = [&](const char* action, const std::function<void()>& act) {
      gaps.reset();
      const double busyStart = threadMilliseconds();
      act();
      const bool settled = test::waitUntil(
          [&] {
            GenerationCompareView* view = controller.view();
            return view && view->get_mapped() && view->isSettled();
          },
          2min);
      // The frames after the result, the pages drawn at their new place; the probe then ticks
      // once more, so a gap that ends with the last frame counts too.
      int paints = 0;
      GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(controller.window()->gobj()));
      const gulong painted = g_signal_connect_swapped(
          clock, "after-paint", G_CALLBACK(+[](int* count) { ++*count; }), &paints);
      controller.window()->queue_draw();
      test::waitUntil([&] { return paints >= 1; }, 10s);
      g_signal_handler_disconnect(clock, painted);
      test::runFor(100ms);
      const double busy = threadMilliseconds() - busyStart;
      const double peak =
          static_cast<double>(test::PeakMemory::peakBytes().value_or(before) - before) / 1048576.0;
      std::printf("%s\n", fmt::format("case={} action={} max_gap_ms={:.0f} main_busy_ms={:.0f} "
                                      "peak_mb={:.0f}{}",
                                      c.name, action, gaps.longestMilliseconds(), busy, peak,
                                      settled ? "" : " unsettled")
                              .c_str());
      std::fflush(stdout);
      if (!settled) status = 1;
    };
    measure("open", [&] { controller.open(c.item, resolve); });
    const auto modes = [&](const char* width) {
      for (const auto& [mode, name] :
           {std::pair{CompareMode::swipe, "swipe"}, std::pair{CompareMode::sideBySide, "side-by-side"},
            std::pair{CompareMode::difference, "difference"},
            std::pair{CompareMode::onionSkin, "onion-skin"}}) {
        measure(fmt::format("{}:{}", width, name).c_str(),
                [&, mode = mode] { controller.view()->setMode(mode); });
      }
    };
    modes("pc");
    measure("width-sp", [&] { controller.view()->setCompareWidth(ResponsiveWidth::sp); });
    modes("sp");
    measure("width-pc", [&] { controller.view()->setCompareWidth(ResponsiveWidth::pc); });
    measure("pc:swipe-again", [&] { controller.view()->setMode(CompareMode::swipe); });
    controller.close();
    test::runFor(200ms);
  }
  return status;
}
