// kvn-capture-road-bench URL [--sequential] [--repeat] [--images DIR]
//
// Runs the real browse-and-capture window on the current display: opens it on URL at the three
// widths (capture width mode "all") over a fresh temporary library and settings file, waits
// until every shown pane shows the page and the window allows capturing, captures the live
// panes as the capture button does and prints
//
//   seconds=… waited_seconds=… reveal_seconds=… widths=… parallel=… peak_rss_mb=… ingest_ms=…
//
// seconds: from the capture's start (captureLivePanes) to its end (the controller no longer
// capturing); the page load before it is not counted. waited_seconds: the prescribed waits
// inside that time, on one time line (see waitedSeconds). reveal_seconds: what bringing the
// panes' pages to rest and their lazy content in before the tiles adds, on one time line in the
// same way (each width's reveal runs from its capture's start; the reveal's own waits are also
// part of waited_seconds). widths: the widths whose captures
// succeeded. parallel: the most width captures that ran at once (1 with --sequential, which
// turns the parallel width capture setting off). peak_rss_mb: the peak resident memory of this
// process so far (the web engine's own processes are not included). ingest_ms: the saving
// phase, from the window's capture phase becoming "saving" to the capture's end.
//
// --repeat opens the window on the same page again after the first capture and captures it a
// second time, printing a second line: the unchanged page, with change detection. --images DIR
// copies each capture's stored images into DIR (capture1-pc.png, capture1-tablet.png, …).
//
// A capture that fails or stores nothing prints why and exits with status 1; bad arguments and
// a missing display exit with 2. Benchmarks/kvn-capture-road-bench/compare.sh runs it against
// headless Chromium on loopback pages.

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>

#include "KavennaApp/Browse/BrowseModel.hpp"
#include "KavennaApp/BrowseController/BrowseCaptureWindowController.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/Services/AppSettings.hpp"
#include "KVNCaptureKit/Egress/WebEgress.hpp"
#include "KVNCaptureKit/Engine/CaptureForwardingWebView.hpp"
#include "KVNCaptureKit/Engine/CapturePageScripts.hpp"
#include "KVNCaptureKit/Engine/CaptureWebViewCalls.hpp"
#include "KVNCaptureKit/Fetch/GuardedConnectionPolicy.hpp"
#include "KVNCore/Library/LibraryStore.hpp"
#include "KVNPlatform/Defaults/UserDefaults.hpp"
#include "KVNPlatform/Sound/SystemSound.hpp"
#include "KVNPlatform/Tasks/Task.hpp"
#include "KVNPlatform/WebKit/WebKitContentFilter.hpp"

namespace {

using namespace kvn;
using Clock = std::chrono::steady_clock;

// How long the window may take to show the page, and a capture to end.
constexpr std::chrono::seconds pageLimit{60};
constexpr std::chrono::seconds captureLimit{600};

struct Interval {
  Clock::time_point start;
  Clock::time_point end;
};

// What the pipelines of the benchmark's captures report: the prescribed waits on one time line,
// how many width captures ran at once, and how each ended.
struct Recorder {
  std::vector<Interval> waits;
  // Each width capture's reveal, from the capture's start.
  std::vector<Interval> reveals;
  int running = 0;
  int mostRunning = 0;
  int succeeded = 0;
  std::vector<std::string> failures;
};

// Forwards every call to the pane's capture web view and records the live road's wait for the
// page's images (the polls of the all-images-complete script, from the first call to the last
// answer) as one prescribed wait. Any other call ends that wait.
class ImageWaitWatchingWebView : public CaptureForwardingWebView {
 public:
  ImageWaitWatchingWebView(std::shared_ptr<CaptureWebView> inner, Recorder* recorder)
      : CaptureForwardingWebView(std::move(inner)), recorder_(recorder) {}

  void evaluateJavaScript(const std::string& script, const std::string& contentWorld,
                          std::function<void(Outcome<ScriptValue>)> completion) override {
    if (script != CapturePageScripts::allImagesComplete) {
      imageWait_.reset();
      CaptureForwardingWebView::evaluateJavaScript(script, contentWorld, std::move(completion));
      return;
    }
    if (!imageWait_) {
      recorder_->waits.push_back({Clock::now(), Clock::now()});
      imageWait_ = recorder_->waits.size() - 1;
    }
    const std::size_t index = *imageWait_;
    Recorder* recorder = recorder_;
    CaptureForwardingWebView::evaluateJavaScript(
        script, contentWorld,
        [recorder, index, completion = std::move(completion)](Outcome<ScriptValue> outcome) {
          // The recorder starts afresh for each capture; an answer after that is dropped.
          if (index < recorder->waits.size()) recorder->waits[index].end = Clock::now();
          completion(std::move(outcome));
        });
  }
  void takeSnapshot(const CaptureRect& rect, double snapshotWidth,
                    std::function<void(Outcome<Bitmap>)> completion) override {
    imageWait_.reset();
    CaptureForwardingWebView::takeSnapshot(rect, snapshotWidth, std::move(completion));
  }
  void takeSnapshotPixels(const CaptureRect& rect, double snapshotWidth,
                          std::function<void(Outcome<CaptureSnapshotPixels>)> completion) override {
    imageWait_.reset();
    CaptureForwardingWebView::takeSnapshotPixels(rect, snapshotWidth, std::move(completion));
  }
  void takeSnapshots(std::vector<CaptureRect> rects, double snapshotWidth,
                     std::function<void(Outcome<std::vector<CaptureSnapshotPixels>>)> completion) override {
    imageWait_.reset();
    CaptureForwardingWebView::takeSnapshots(std::move(rects), snapshotWidth, std::move(completion));
  }

 private:
  Recorder* recorder_;
  // The recorder's entry of the image wait in progress.
  std::optional<std::size_t> imageWait_;
};

// The engine's pipeline, counting the captures that run at once and how they end, with the pane's
// web view watched for the image wait.
class MeasuringPipeline : public BrowseCaptureWindowController::ActivePipeline {
 public:
  MeasuringPipeline(std::shared_ptr<ActivePipeline> engine, Recorder* recorder)
      : engine_(std::move(engine)), recorder_(recorder) {}

  Task<CaptureAttempt> captureLive(std::shared_ptr<CaptureWebView> webView, ResponsiveWidth width,
                                   bool fetchMeta, CaptureSettings settings) override {
    auto watched = std::make_shared<ImageWaitWatchingWebView>(std::move(webView), recorder_);
    return run(engine_, recorder_, std::move(watched), width, fetchMeta, std::move(settings));
  }
  void cancelActiveCapture() override { engine_->cancelActiveCapture(); }

 private:
  static Task<CaptureAttempt> run(std::shared_ptr<ActivePipeline> engine, Recorder* recorder,
                                  std::shared_ptr<CaptureWebView> webView, ResponsiveWidth width,
                                  bool fetchMeta, CaptureSettings settings) {
    // Counts the capture as running until this frame ends, also when it ends by cancellation.
    struct Running {
      Recorder* recorder;
      explicit Running(Recorder* r) : recorder(r) {
        recorder->mostRunning = std::max(recorder->mostRunning, ++recorder->running);
      }
      ~Running() { --recorder->running; }
    } running(recorder);
    const auto started = Clock::now();
    Task<CaptureAttempt> capturing =
        engine->captureLive(std::move(webView), width, fetchMeta, std::move(settings));
    CaptureAttempt attempt = co_await std::move(capturing);
    // Where each width's time went, for finding what costs beyond the waits.
    const CapturePhaseTimes phases = engine->phaseTimes();
    recorder->reveals.push_back(
        {started, started + std::chrono::duration_cast<Clock::duration>(
                                std::chrono::duration<double>(phases.revealSeconds))});
    fmt::print(stderr,
               "phases width={} reveal={:.3f} script={:.3f}/{} snapshot={:.3f}/{} "
               "conversion={:.3f} stitch={:.3f} tile_wait={:.3f} downsample={:.3f} "
               "encode={:.3f}\n",
               width.rawValue(), phases.revealSeconds, phases.scriptSeconds, phases.scriptCalls,
               phases.snapshotSeconds,
               phases.snapshotCalls, phases.conversionSeconds, phases.stitchSeconds,
               phases.tileWaitSeconds, phases.downsampleSeconds, phases.encodeSeconds);
    if (attempt.status == CaptureStatus::succeeded) {
      ++recorder->succeeded;
    } else {
      recorder->failures.push_back(fmt::format(
          "{}: {}", width.rawValue(),
          attempt.failureReason ? std::string(attempt.failureReason->rawValue()) : "no image"));
    }
    co_return attempt;
  }

  std::shared_ptr<ActivePipeline> engine_;
  Recorder* recorder_;
};

struct SilentSounds : SystemSoundPlayer {
  void play(SystemSound) override {}
};

// The seconds of [start, end] during which at least one width capture was in a prescribed wait
// (or, given the reveals, revealing).
// Waits of widths captured side by side that overlap count once: the figure is the part of the
// capture's wall time that the fixed waits account for, so that seconds − waited_seconds is the
// time in which no capture was waiting, comparable between the parallel and sequential runs.
double waitedSeconds(std::vector<Interval> waits, Clock::time_point start, Clock::time_point end) {
  for (Interval& wait : waits) {
    wait.start = std::clamp(wait.start, start, end);
    wait.end = std::clamp(wait.end, start, end);
  }
  std::sort(waits.begin(), waits.end(),
            [](const Interval& a, const Interval& b) { return a.start < b.start; });
  Clock::duration total{};
  std::optional<Interval> merged;
  for (const Interval& wait : waits) {
    if (wait.end <= wait.start) continue;
    if (merged && wait.start <= merged->end) {
      merged->end = std::max(merged->end, wait.end);
      continue;
    }
    if (merged) total += merged->end - merged->start;
    merged = wait;
  }
  if (merged) total += merged->end - merged->start;
  return std::chrono::duration<double>(total).count();
}

// The port of an http URL: the given one, else 80.
std::optional<std::uint16_t> urlPort(std::string_view url) {
  const auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::nullopt;
  std::string_view rest = url.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  const auto colon = rest.rfind(':');
  if (colon == std::string_view::npos || rest.ends_with(']')) return std::uint16_t{80};
  std::uint16_t port = 0;
  const std::string_view digits = rest.substr(colon + 1);
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return port;
}

// An egress that admits the page server at 127.0.0.1:`port` besides what the default policy
// admits, as the benchmark pages are served from loopback.
std::shared_ptr<WebEgress> loopbackEgress(std::uint16_t port) {
  WebEgress::Configuration configuration;
  configuration.allowsAddress = [port](const sockaddr& address, socklen_t length) {
    if (address.sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
      const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
      if (ntohl(v4.sin_addr.s_addr) == INADDR_LOOPBACK && ntohs(v4.sin_port) == port) return true;
    }
    return GuardedConnectionPolicy{}.allowsAddress(address, length);
  };
  return std::make_shared<WebEgress>(std::move(configuration));
}

// Runs the main loop until `done` or `limit` has passed; whether `done` came.
bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  // Wakes the loop now and then, so that the deadline is seen on an idle loop too.
  const guint tick = g_timeout_add(50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool reached = done();
  while (!reached && Clock::now() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
    reached = done();
  }
  g_source_remove(tick);
  return reached;
}

double peakRSSMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

int usage(const char* message) {
  std::fprintf(stderr, "%s\nusage: kvn-capture-road-bench URL [--sequential] [--repeat] [--images DIR]\n",
               message);
  return 2;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return 1;
}

// One capture of the window, opened or re-targeted on `url`.
struct Bench {
  UserDefaults& defaults;
  LibraryViewModel& viewModel;
  BrowseCaptureWindowController& controller;
  Recorder& recorder;
  std::string url;

  // Prints the figures of one capture; the reason when it failed.
  std::optional<std::string> captureOnce(std::size_t expectedGenerations,
                                         const std::optional<std::filesystem::path>& images,
                                         int number) {
    controller.open(viewModel, url, std::nullopt);
    const bool shown = runUntil(
        [&] {
          BrowseModel* model = controller.browser();
          if (!model || !model->canCapture()) return false;
          for (const auto& pane : model->activeIndexedPanes()) {
            if (pane.pane->url() != url) return false;
          }
          return true;
        },
        pageLimit);
    if (!shown) return "the window did not show the page in time";

    std::optional<Clock::time_point> savingStarted;
    BrowseModel* model = controller.browser();
    sigc::connection watch = model->signalPropertyChanged().connect(
        [&savingStarted, model](BrowseModel::Property property) {
          if (property == BrowseModel::Property::capturePhase && !savingStarted &&
              model->state().capturePhase.kind() == BrowseCapturePhase::Kind::saving) {
            savingStarted = Clock::now();
          }
        });
    recorder = Recorder{};
    const auto started = Clock::now();
    controller.captureLivePanes(false);
    if (!controller.isCapturing()) {
      watch.disconnect();
      return "the window refused to capture: " + viewModel.errorMessage().value_or("no reason given");
    }
    const bool ended = runUntil([&] { return !controller.isCapturing(); }, captureLimit);
    const auto finished = Clock::now();
    // The window and its model are gone after a successful capture.
    if (controller.browser() == model) watch.disconnect();
    if (!ended) return "the capture did not end in time";

    std::string reasons;
    for (const std::string& failure : recorder.failures) reasons += " " + failure;
    if (controller.window() != nullptr) {
      const std::string message = controller.browser()
                                      ? controller.browser()->state().queuedMessage.value_or("")
                                      : "";
      return "the capture failed: " + message + reasons;
    }
    const std::vector<ItemMetadata> items = viewModel.store().loadAllItems().items;
    if (items.size() != 1 || items.front().captures.size() != expectedGenerations) {
      return "the library does not hold the capture" + reasons;
    }
    if (images) copyImages(items.front(), *images, number);

    std::printf("%s\n", fmt::format("seconds={:.3f} waited_seconds={:.3f} reveal_seconds={:.3f} "
                                    "widths={} parallel={} peak_rss_mb={:.1f} ingest_ms={:.0f}",
                                    std::chrono::duration<double>(finished - started).count(),
                                    waitedSeconds(recorder.waits, started, finished),
                                    waitedSeconds(recorder.reveals, started, finished),
                                    recorder.succeeded, recorder.mostRunning, peakRSSMegabytes(),
                                    savingStarted ? std::chrono::duration<double, std::milli>(
                                                        finished - *savingStarted)
                                                        .count()
                                                  : 0.0)
                            .c_str());
    std::fflush(stdout);
    return std::nullopt;
  }

  void copyImages(const ItemMetadata& item, const std::filesystem::path& folder, int number) const {
    const CaptureGeneration& generation = item.captures.back();
    std::filesystem::create_directories(folder);
    const auto copy = [&](std::string_view width, const std::optional<std::string>& path) {
      if (!path) return;
      std::error_code ignored;
      std::filesystem::copy_file(viewModel.store().imageURL(item.id, *path),
                                 folder / fmt::format("capture{}-{}.png", number, width),
                                 std::filesystem::copy_options::overwrite_existing, ignored);
    };
    copy(ResponsiveWidth::pc.rawValue(), generation.path);
    if (!generation.variants) return;
    for (const ResponsiveWidth width : ResponsiveWidth::variantCases) {
      if (const auto variant = generation.variants->variant(width)) copy(width.rawValue(), variant->path);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string> url;
  bool sequential = false;
  bool repeat = false;
  std::optional<std::filesystem::path> images;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--sequential") {
      sequential = true;
    } else if (argument == "--repeat") {
      repeat = true;
    } else if (argument == "--images" && i + 1 < argc) {
      images = argv[++i];
    } else if (!argument.starts_with("--") && !url) {
      url = std::string(argument);
    } else {
      return usage("unknown argument");
    }
  }
  if (!url) return usage("no URL");
  const auto port = urlPort(*url);
  if (!port) return usage("URL has no host and port");

  // Everything the window writes goes into a private folder: the settings (also whatever reads
  // the standard settings), the library, the web engine's content rule lists.
  const char* temporary = std::getenv("TMPDIR");
  std::string pattern =
      (std::filesystem::path(temporary && *temporary ? temporary : "/tmp") / "kvn-road-bench-XXXXXX")
          .string();
  if (!mkdtemp(pattern.data())) return fail("cannot make a temporary folder");
  const std::filesystem::path folder = pattern;
  setenv("KVN_DEFAULTS_FILE", (folder / "standard-defaults.json").c_str(), 1);
  if (!gtk_init_check()) return usage("no display");
  Gtk::init_gtkmm_internals();
  WebKitContentFilter::setStoragePath(folder / "ContentRuleLists");

  int status = 0;
  {
    UserDefaults defaults(folder / "defaults.json");
    AppSettings::setLibraryLocationPath(folder / "Bench.library", defaults);
    AppSettings::setCaptureWidthMode(AppSettings::CaptureWidthMode::all, defaults);
    defaults.setBoolean(AppSettings::parallelWidthCaptureKey, !sequential);
    LibraryViewModel viewModel(LibraryViewModel::Services{.defaults = defaults});

    Recorder recorder;
    CaptureWebViewCalls::setDeliberateWaitObserver(
        [&recorder](Clock::time_point start, std::chrono::nanoseconds length) {
          recorder.waits.push_back(
              {start, start + std::chrono::duration_cast<Clock::duration>(length)});
        });
    BrowseCaptureWindowController controller(
        defaults, BrowseCaptureWindowController::Options{
                      .egress = loopbackEgress(*port),
                      .applyPageAppearance = [](CapturePageAppearance) {},
                      .makePipeline =
                          [&recorder](CapturePageAppearance appearance) {
                            return std::make_shared<MeasuringPipeline>(
                                BrowseCaptureWindowController::makeEnginePipeline(appearance),
                                &recorder);
                          },
                      .sounds = std::make_shared<SilentSounds>(),
                  });
    Bench bench{.defaults = defaults,
                .viewModel = viewModel,
                .controller = controller,
                .recorder = recorder,
                .url = *url};
    std::optional<std::string> failure = bench.captureOnce(1, images, 1);
    if (!failure && repeat) failure = bench.captureOnce(2, images, 2);
    if (failure) status = fail(*failure);
    controller.closeWindow();
    runUntil([] { return false; }, std::chrono::seconds(0));
    CaptureWebViewCalls::setDeliberateWaitObserver({});
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return status;
}
