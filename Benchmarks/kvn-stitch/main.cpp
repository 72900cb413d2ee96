// kvn-stitch: plans and stitches a 1280 × 20,000-point page from the tiles of the fake web view
// and prints the CPU time and the peak memory the stitch needed beyond what existed before it.
//
//   kvn-stitch [HEIGHT] [RUNS]
//
// Prints one line per run:
//   run=N cpu_seconds=… fake_cpu_seconds=… stitch_cpu_seconds=… peak_extra_bytes=…
//   bitmap_bytes=… peak_ratio=…
// `fake_cpu_seconds` is the time the fake web view spent composing viewports and answering
// scripts (the work a real web engine does); `stitch_cpu_seconds` is the rest: probing,
// planning, cropping and drawing. `peak_ratio` is the peak extra memory over the final bitmap.
// The delays of the capture timing are set to 0: they are waits, not work.

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <malloc.h>
#include <new>
#include <string_view>

#include <fmt/format.h>

#include "KVNCaptureKit/Engine/CaptureStitcher.hpp"
#include "Support/FakeCaptureWebView.hpp"
#include "Support/MainLoop.hpp"

namespace {

// Live and peak heap bytes of the process, kept by the replaced global allocation functions.
std::atomic<std::int64_t> liveBytes{0};
std::atomic<std::int64_t> peakBytes{0};

void noteAllocation(void* pointer) {
  if (!pointer) return;
  const auto live = liveBytes.fetch_add(static_cast<std::int64_t>(malloc_usable_size(pointer))) +
                    static_cast<std::int64_t>(malloc_usable_size(pointer));
  auto peak = peakBytes.load();
  while (live > peak && !peakBytes.compare_exchange_weak(peak, live)) {
  }
}

double processCPUSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The fake web view, with the CPU time of its own work counted.
class TimedWebView : public kvn::test::FakeCaptureWebView {
 public:
  using FakeCaptureWebView::FakeCaptureWebView;
  double cpuSeconds = 0;

  void evaluateJavaScript(const std::string& script, const std::string& world,
                          std::function<void(kvn::Outcome<kvn::ScriptValue>)> done) override {
    const double start = processCPUSeconds();
    FakeCaptureWebView::evaluateJavaScript(script, world, std::move(done));
    cpuSeconds += processCPUSeconds() - start;
  }
  void takeSnapshot(const kvn::CaptureRect& rect, double width,
                    std::function<void(kvn::Outcome<kvn::Bitmap>)> done) override {
    const double start = processCPUSeconds();
    FakeCaptureWebView::takeSnapshot(rect, width, std::move(done));
    cpuSeconds += processCPUSeconds() - start;
  }
};

std::int64_t argument(int argc, char** argv, int index, std::int64_t fallback) {
  if (argc <= index) return fallback;
  std::int64_t value = 0;
  const std::string_view text(argv[index]);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 1) return -1;
  return value;
}

}  // namespace

// The replaced allocation functions pair malloc with free themselves; GCC cannot see that the
// standard operator new it warns about is replaced here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  void* pointer = std::malloc(size == 0 ? 1 : size);
  if (!pointer) throw std::bad_alloc();
  noteAllocation(pointer);
  return pointer;
}
void operator delete(void* pointer) noexcept {
  if (!pointer) return;
  liveBytes.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(pointer)));
  std::free(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept { operator delete(pointer); }

int main(int argc, char** argv) {
  const std::int64_t height = argument(argc, argv, 1, 20000);
  const std::int64_t runs = argument(argc, argv, 2, 3);
  if (height < 0 || runs < 0) {
    std::fputs("usage: kvn-stitch [HEIGHT] [RUNS]\n", stderr);
    return 2;
  }
  kvn::CaptureTiming timing;
  timing.scrollResetSettleSeconds = timing.tileScrollSettleSeconds = 0;
  timing.overlapTileScrollSettleSeconds = timing.probeScrollSettleSeconds = 0;
  timing.tileImageWaitSeconds = timing.tileSnapshotDelaySeconds = 0;

  TimedWebView webView({.width = 1280, .height = height, .viewportHeight = 900});
  const kvn::Bitmap expected = webView.expectedPage();
  int status = 0;
  for (std::int64_t run = 1; run <= runs; ++run) {
    webView.cpuSeconds = 0;
    const std::int64_t baseline = liveBytes.load();
    peakBytes.store(baseline);
    const double start = processCPUSeconds();
    auto outcome = kvn::test::runUntilDone(
        kvn::CaptureStitcher::captureStitched(webView, 1280, 900, static_cast<double>(height), 1,
                                              timing, 1280, true),
        std::chrono::seconds(120));
    const double cpu = processCPUSeconds() - start;
    const std::int64_t peakExtra = peakBytes.load() - baseline;
    if (!outcome) {
      std::fputs("the stitch did not finish\n", stderr);
      return 1;
    }
    kvn::CaptureStitchedImage result;
    try {
      result = outcome->take();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "the stitch failed: %s\n", error.what());
      return 1;
    }
    const auto bitmapBytes = static_cast<std::int64_t>(result.image.byteCount());
    const bool equal = result.image == expected;
    if (!equal) status = 1;
    std::fputs(fmt::format("run={} cpu_seconds={:.3f} fake_cpu_seconds={:.3f} "
                           "stitch_cpu_seconds={:.3f} peak_extra_bytes={} bitmap_bytes={} "
                           "peak_ratio={:.3f} equal={}\n",
                           run, cpu, webView.cpuSeconds, cpu - webView.cpuSeconds, peakExtra,
                           bitmapBytes, static_cast<double>(peakExtra) /
                                            static_cast<double>(bitmapBytes),
                           equal ? "yes" : "no")
                   .c_str(),
               stdout);
  }
  return status;
}
