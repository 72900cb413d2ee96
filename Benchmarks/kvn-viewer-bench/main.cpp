// kvn-viewer-bench: the pop-out image viewer on large and broken captures, on the current
// display (run it under scripts/with-display).
//
// Writes each capture as a PNG file into a temporary folder, opens the viewer on it as the
// quick look does, waits for the window (or the beep), scrolls a shown image from its top to its
// bottom a screenful at a time, drawing each screenful, and prints one line per capture:
//
//   case=… shown=0|1 open_ms=… max_stall_ms=… opening_stall_ms=… scrolling_stall_ms=…
//   peak_extra_mb=…
//
// open_ms: from the opening to the window (or the beep). The stalls: the longest gap between
// two ticks of a 10 ms GLib timeout while opening (up to 300 ms after the window shows) and
// while scrolling, how long the window could not answer the user; target at most 100 ms for
// the broken files and the column. The first two cases, a small capture and a one-tile
// capture, show what building and showing a window costs on its own. peak_extra_mb: the
// process's peak resident memory above what it held before the opening.
//
// A case that neither shows nor beeps within a minute prints why and exits with status 1; a
// missing display exits with 2.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <gtkmm/adjustment.h>

#include "KavennaApp/Viewer/PopOutImageWindow.hpp"
#include "KavennaApp/Viewer/PopOutWindowController.hpp"
#include "Support/BandedPNG.hpp"
#include "Support/GtkInit.hpp"
#include "Support/MainLoop.hpp"
#include "Support/MainLoopStallProbe.hpp"
#include "Support/PeakMemory.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace {

using namespace kvn;
using Clock = std::chrono::steady_clock;

struct Case {
  const char* name;
  // None: no file at all.
  std::vector<std::uint8_t> bytes;
  std::int64_t storedWidth;
  std::int64_t storedHeight;
};

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main() {
  if (!test::tryInitGtk()) {
    std::fprintf(stderr, "no display\n");
    return 2;
  }
  using namespace test::bandColours;
  const std::vector<std::uint8_t> small = test::bandedPNG(100, 100, {{50, red}});
  std::vector<std::uint8_t> claimingMore = small;
  // The header's height field says 50,000 rows; its checksum no longer matches, which the
  // decoder notices as it would a damaged file.
  claimingMore[20] = 0;
  claimingMore[21] = 0;
  claimingMore[22] = 0xC3;
  claimingMore[23] = 0x50;
  const std::vector<Case> cases = {
      {"small-first-window", test::bandedPNG(390, 800, {{100, red}}), 390, 800},
      {"capture-1280x4000", test::bandedPNG(1280, 4000, {{600, red}}), 1280, 4000},
      {"capture-1280x50000",
       test::bandedPNG(1280, 50'000, {{600, red}, {48'800, white}, {600, blue}}), 1280, 50'000},
      {"column-1x400000", test::bandedPNG(1, 400'000, {{200'000, red}, {200'000, blue}}), 1,
       400'000},
      {"truncated", std::vector<std::uint8_t>(small.begin(), small.begin() + small.size() / 2), 100,
       100},
      {"header-lies", claimingMore, 100, 50'000},
      {"missing", {}, 1280, 4000},
  };

  test::TemporaryDirectory folder;
  int beeps = 0;
  PopOutWindowController viewer(std::make_shared<ReleaseQueue>(), [&beeps] { ++beeps; });
  int status = 0;
  for (const Case& c : cases) {
    const std::filesystem::path file = folder.path() / (std::string(c.name) + ".png");
    if (!c.bytes.empty()) test::writeBytes(file, c.bytes);
    const PreviewSource source{
        .width = ResponsiveWidth::pc,
        .label = "PC",
        .imageURL = file,
        .pointSize = CaptureDimensions::Size{static_cast<double>(c.storedWidth),
                                             static_cast<double>(c.storedHeight)},
        .maxPixelWidth = c.storedWidth,
        .maxPixelLongEdge = c.storedHeight,
    };
    test::drainMainContext();
    test::PeakMemory::reset();
    const std::int64_t before = test::PeakMemory::currentBytes().value_or(0);
    beeps = 0;
    test::MainLoopStallProbe stalls(std::chrono::milliseconds(10), G_PRIORITY_HIGH);
    const Clock::time_point start = Clock::now();
    viewer.open("Bench", {source}, std::nullopt);
    if (!test::waitUntil([&] { return beeps > 0 || (viewer.imageWindow() && !viewer.isLoading() &&
                                                    viewer.imageWindow()->get_mapped()); },
                         std::chrono::minutes(1))) {
      std::printf("case=%s neither shown nor refused within a minute\n", c.name);
      status = 1;
      continue;
    }
    const double openMilliseconds = millisecondsSince(start);
    const bool shown = viewer.imageWindow() != nullptr;
    test::runFor(std::chrono::milliseconds(300));
    const double openStall = stalls.longestMilliseconds();
    stalls.reset();
    if (shown) {
      const auto adjustment = viewer.imageWindow()->contentView().scroller().get_vadjustment();
      test::runFor(std::chrono::milliseconds(200));
      while (adjustment->get_value() + adjustment->get_page_size() < adjustment->get_upper()) {
        adjustment->set_value(adjustment->get_value() + adjustment->get_page_size());
        test::runFor(std::chrono::milliseconds(30));
      }
    }
    const double peakExtra =
        static_cast<double>(test::PeakMemory::peakBytes().value_or(before) - before) / 1048576.0;
    std::printf("%s\n", fmt::format("case={} shown={} open_ms={:.0f} max_stall_ms={:.0f} "
                                    "opening_stall_ms={:.0f} scrolling_stall_ms={:.0f} "
                                    "peak_extra_mb={:.0f}",
                                    c.name, shown ? 1 : 0, openMilliseconds,
                                    std::max(openStall, stalls.longestMilliseconds()), openStall,
                                    stalls.longestMilliseconds(), peakExtra)
                            .c_str());
    viewer.close();
    test::runFor(std::chrono::milliseconds(100));
  }
  return status;
}
