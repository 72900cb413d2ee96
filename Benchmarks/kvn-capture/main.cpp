// kvn-capture URL WIDTH OUT.png [SCALE]
//
// Captures URL with the URL-driven capture road in a hidden window on the current display, at
// WIDTH points (200 to 3840; the viewport is the PC width's, 900 points high) and the output
// scale SCALE (default 1), writes the PNG to OUT.png and prints
//
//   seconds=… waited_seconds=… tiles=… height=… peak_rss_mb=… phase_…_seconds=… …
//
// Before its clock starts it prepares the pipeline's hidden web view (CapturePipeline::
// prepareHiddenWebView) and waits until the view's web content process runs, as the capture
// service prepares one while it is idle, and as Chromium's page exists before compare.sh's
// Chromium clock starts; the capture then takes that view.
//
// seconds: wall time of the capture (page load to encoded image; no meta-image downloads);
// waited_seconds: the deliberate settle and reveal waits the capture timing prescribes, summed;
// tiles: viewport snapshots of the stitch (the overlap probe's band snapshots not counted);
// height: the image's pixel height; peak_rss_mb: the peak resident memory of this process (the
// web engine's own processes are not included).
//
// Then where the time beyond the waits went (CapturePhaseTimes of the pipeline): phase_setup
// (taking the prepared web view, network guard, page load), phase_script (page-script round trips, with
// script_calls), phase_snapshot (web-engine snapshots, with snapshot_calls), phase_conversion and
// phase_stitch (the tile worker's pixel conversion and drawing, overlapping the waits),
// phase_tile_wait (the main thread waiting for that worker), phase_downsample, phase_encode, and
// phase_other (seconds − waited_seconds − the main thread's phases above: waits that ended late,
// image polls, the main loop's other work), of which waits_ended_late_seconds is how much later
// than asked the prescribed waits ended. main_loop_longest_gap_ms is the longest time the
// main loop did not get round to a high-priority timer during the capture, beyond the timer's
// own interval: the longest step that ran on it; main_loop_gaps_over_16ms counts such steps.
//
// The page-height limit is switched to automatic so that the whole page is captured. A failed
// capture prints its failure reason and exits with status 1; bad arguments exit with 2.
//
// Benchmarks/kvn-capture/compare.sh runs it against headless Chromium on loopback pages.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtk/gtk.h>

#include "KVNCaptureKit/Engine/CaptureForwardingWebView.hpp"
#include "KVNCaptureKit/Engine/CaptureHiddenWebView.hpp"
#include "KVNCaptureKit/Engine/CaptureInputError.hpp"
#include "KVNCaptureKit/Engine/CapturePipeline.hpp"
#include "KVNCaptureKit/Engine/CaptureWebViewCalls.hpp"
#include "KVNCore/Records/ResponsiveWidth.hpp"

namespace {

using namespace kvn;

// A snapshot at least this share of the viewport high is a tile; the probe's bands are smaller.
constexpr double tileShareOfViewport = 0.5;
// How long the hidden web view may take to be prepared; beyond it the capture makes its own.
constexpr std::chrono::seconds preparationLimit{30};

// Forwards every call to the real web view and counts the tile snapshots.
class CountingWebView : public CaptureForwardingWebView {
 public:
  CountingWebView(std::shared_ptr<CaptureWebView> inner, int* tiles, double* viewportHeight)
      : CaptureForwardingWebView(std::move(inner)), tiles_(tiles), viewportHeight_(viewportHeight) {}

  void takeSnapshot(const CaptureRect& rect, double snapshotWidth,
                    std::function<void(Outcome<Bitmap>)> completion) override {
    count(rect);
    CaptureForwardingWebView::takeSnapshot(rect, snapshotWidth, std::move(completion));
  }
  void takeSnapshotPixels(const CaptureRect& rect, double snapshotWidth,
                          std::function<void(Outcome<CaptureSnapshotPixels>)> completion) override {
    count(rect);
    CaptureForwardingWebView::takeSnapshotPixels(rect, snapshotWidth, std::move(completion));
  }
  void takeSnapshots(std::vector<CaptureRect> rects, double snapshotWidth,
                     std::function<void(Outcome<std::vector<CaptureSnapshotPixels>>)> completion) override {
    for (const CaptureRect& rect : rects) count(rect);
    CaptureForwardingWebView::takeSnapshots(std::move(rects), snapshotWidth, std::move(completion));
  }

 private:
  void count(const CaptureRect& rect) {
    if (rect.height >= tileShareOfViewport * *viewportHeight_) ++*tiles_;
  }

  int* tiles_;
  double* viewportHeight_;
};

// The WebKitGTK hidden web view, with its web view wrapped for counting.
class CountingHost : public CaptureHiddenWebViewHost {
 public:
  int tiles = 0;
  double viewportHeight = 1e9;

  std::shared_ptr<CaptureWebView> makeWebView(double width, double height,
                                              CapturePageAppearance appearance, double outputScale,
                                              std::function<void()> onEnded) override {
    auto view = inner_.makeWebView(width, height, appearance, outputScale, std::move(onEnded));
    return view ? std::make_shared<CountingWebView>(view, &tiles, &viewportHeight) : nullptr;
  }
  Task<void> installNetworkGuard(CaptureNavigationScope scope) override {
    return inner_.installNetworkGuard(std::move(scope));
  }
  Task<void> loadAndWait(std::string url, CaptureNavigationScope scope,
                         double pageTimeoutSeconds) override {
    return inner_.loadAndWait(std::move(url), std::move(scope), pageTimeoutSeconds);
  }
  void resumeNavigation(std::exception_ptr error) override { inner_.resumeNavigation(error); }
  void prepareWebView(double width, double height, double outputScale) override {
    inner_.prepareWebView(width, height, outputScale);
  }
  bool hasPreparedWebView() const override { return inner_.hasPreparedWebView(); }
  void resize(double width, double height) override {
    viewportHeight = height;
    inner_.resize(width, height);
  }
  void teardown() override { inner_.teardown(); }

 private:
  CaptureHiddenWebView inner_;
};

std::optional<double> parseNumber(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}


int usage(const char* message) {
  std::fprintf(stderr, "%s\nusage: kvn-capture URL WIDTH OUT.png [SCALE]\n", message);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) return usage("wrong number of arguments");
  const std::string url = argv[1];
  const auto points = parseNumber(argv[2]);
  const std::string outPath = argv[3];
  const auto scale = argc == 5 ? parseNumber(argv[4]) : std::optional<double>(1);
  if (!points) return usage("WIDTH is not a number");
  if (!scale || !(*scale >= 1 && *scale <= 2)) return usage("SCALE must be 1, 1.5 or 2");
  if (!(*points >= ResponsiveWidth::minPoints && *points <= ResponsiveWidth::maxPoints)) {
    return usage("WIDTH must be 200 to 3840 points");
  }
  // Whatever reads the standard settings reads a private file that is never written (the user's
  // own settings are never read or changed).
  const char* temporary = std::getenv("TMPDIR");
  const std::filesystem::path settingsFile =
      std::filesystem::path(temporary && *temporary ? temporary : "/tmp") /
      ("kvn-capture-" + std::to_string(getpid()) + ".json");
  setenv("KVN_DEFAULTS_FILE", settingsFile.c_str(), 1);
  if (!gtk_init_check()) return usage("no display");

  // The capture runs at the PC width set to WIDTH, at SCALE, with the automatic height limit.
  const ResponsiveWidth width = ResponsiveWidth::pc;
  CaptureSettings settings{.outputScale = *scale, .maxPageHeight = 0};
  settings.widths[width].points = static_cast<int>(*points);
  auto host = std::make_shared<CountingHost>();
  CapturePipeline pipeline(host, CapturePageAppearance::system);

  // The hidden web view is prepared before the clock starts, as the capture service prepares
  // one while idle, and as Chromium's page exists before its clock starts.
  pipeline.prepareHiddenWebView(width, settings);
  const auto preparing = std::chrono::steady_clock::now();
  while (!pipeline.hasPreparedHiddenWebView() &&
         std::chrono::steady_clock::now() - preparing < preparationLimit) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }

  // A timer that asks for the main loop every couple of milliseconds; the longest gap between its
  // turns is the longest step that kept the loop busy.
  struct LoopWatch {
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
    double longestGapSeconds = 0;
    int gapsOver16ms = 0;
  } watch;
  constexpr guint watchIntervalMs = 2;
  const guint watchSource = g_timeout_add_full(
      G_PRIORITY_HIGH, watchIntervalMs,
      [](gpointer data) -> gboolean {
        auto* w = static_cast<LoopWatch*>(data);
        const auto now = std::chrono::steady_clock::now();
        const double gap = std::chrono::duration<double>(now - w->last).count();
        w->longestGapSeconds = std::max(w->longestGapSeconds, gap);
        if (gap - watchIntervalMs / 1000.0 > 0.016) ++w->gapsOver16ms;
        w->last = now;
        return G_SOURCE_CONTINUE;
      },
      &watch, nullptr);

  std::optional<Outcome<CaptureAttempt>> result;
  const auto started = std::chrono::steady_clock::now();
  pipeline.capture(url, width, /*fetchMeta=*/false, settings)
      .start([&](Outcome<CaptureAttempt> outcome) { result = std::move(outcome); });
  while (!result) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(watchSource);
  std::error_code ignored;
  std::filesystem::remove(settingsFile, ignored);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  CaptureAttempt attempt{.status = CaptureStatus::pending};
  try {
    attempt = result->take();
  } catch (const CaptureInputError& error) {
    std::fprintf(stderr, "%s\n", error.description().c_str());
    return 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  if (attempt.status != CaptureStatus::succeeded || !attempt.imageData) {
    std::printf("failed=%s\n",
                std::string(attempt.failureReason ? attempt.failureReason->rawValue() : "unknown").c_str());
    return 1;
  }
  std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(attempt.imageData->data()),
            static_cast<std::streamsize>(attempt.imageData->size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", outPath.c_str());
    return 1;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double waited = CaptureWebViewCalls::deliberateWaitSeconds();
  const CapturePhaseTimes phases = pipeline.lastPhaseTimes();
  const double mainThreadPhases = phases.setupSeconds + phases.scriptSeconds +
                                  phases.snapshotSeconds + phases.tileWaitSeconds +
                                  phases.downsampleSeconds + phases.encodeSeconds;
  std::printf(
      "%s\n",
      fmt::format("seconds={:.3f} waited_seconds={:.3f} tiles={} height={} peak_rss_mb={:.1f} "
                  "phase_setup_seconds={:.3f} phase_script_seconds={:.3f} script_calls={} "
                  "phase_snapshot_seconds={:.3f} snapshot_calls={} phase_conversion_seconds={:.3f} "
                  "phase_stitch_seconds={:.3f} phase_tile_wait_seconds={:.3f} "
                  "phase_downsample_seconds={:.3f} phase_encode_seconds={:.3f} "
                  "phase_other_seconds={:.3f} waits_ended_late_seconds={:.3f} "
                  "main_loop_longest_gap_ms={:.1f} "
                  "main_loop_gaps_over_16ms={}",
                  seconds, waited, host->tiles, attempt.pixelHeight.value_or(0),
                  static_cast<double>(usage.ru_maxrss) / 1024.0, phases.setupSeconds,
                  phases.scriptSeconds, phases.scriptCalls, phases.snapshotSeconds,
                  phases.snapshotCalls, phases.conversionSeconds, phases.stitchSeconds,
                  phases.tileWaitSeconds, phases.downsampleSeconds, phases.encodeSeconds,
                  seconds - waited - mainThreadPhases, CaptureWebViewCalls::deliberateWaitLateSeconds(),
                  std::max(0.0, watch.longestGapSeconds * 1000.0 - watchIntervalMs),
                  watch.gapsOver16ms)
          .c_str());
  return 0;
}
