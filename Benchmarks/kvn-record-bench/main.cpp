// kvn-record-bench URL [--width W] [--height H] [--fps F] [--page-height P] [--cancel-after N]
//
// Records a scroll video of URL on the current display the way the recording window does: the
// window's own model and view (its guarded pane laid out at W × H points, default 1280 × 800),
// the scroll video recorder at F frames per second (default 30) with the default motion, the
// writer and the input checks. Prints
//
//   frames=… seconds=… video_seconds=… ms_per_frame=… max_ms_per_frame=… dropped=… late=…
//   peak_rss_mb=… max_gap_ms=… stalled_ms=…
//
// seconds: the recording's wall time, from the call to the returned bytes (the page load before
// it is not counted); video_seconds: the video's length. ms_per_frame: the mean cost per frame
// that the recording cannot hide: the wall time of its frame loop without the pacing and settle
// waits, divided by the frames. The recorder keeps a few frames in flight, so a frame's web-engine
// round trip counts only where the loop had to wait for an answer (page metrics, a full
// pipeline, the last frames), besides its own main-loop work; max_ms_per_frame is the longest
// such turn of the loop. dropped: frames the recording made that are missing from the video
// file, counted by reading the file's own frame index back. late: frames that began more than
// one frame interval behind their due time, when the recording fell behind real time; each
// frame's scroll position follows from its index, so a late frame is still in the video and
// shows the position it is due at, and the recording only takes longer than the video lasts.
// peak_rss_mb: the peak resident memory of this process (the web engine's own processes are
// not included). max_gap_ms: the longest time the main loop did not turn, measured by a 1 ms
// timer from the call until the recording answered; stalled_ms: the sum of the gaps over 16 ms,
// the time in which a user would have seen the window stall (wall time, unlike the other
// benchmarks' busy figures, which are the main thread's processor time).
//
// --cancel-after N cancels the recording once N frames were written, the way the window's
// cancel does, and prints instead
//
//   cancelled frames=… cancel_ms=… max_gap_ms=… stalled_ms=…
//
// cancel_ms: from the cancel until the recording answered; the gaps cover the whole recording
// and the cancel.
//
// --page-height P serves a page of P points of coloured bands itself on a loopback port and
// records that instead of URL (pass "-" as URL). A failed recording prints why and exits with
// status 1 (a cancelled one that does not end in a cancellation too); bad arguments and a
// missing display exit with 2.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtkmm.h>
#include <gtkmm/init.h>
#include <libsoup/soup.h>

#include "KVNPlatform/Tasks/Cancellation.hpp"

#include "KavennaApp/Recording/RecordVideoModel.hpp"
#include "KavennaApp/Recording/RecordVideoView.hpp"
#include "KVNCaptureKit/Video/ScrollVideoRecordError.hpp"
#include "KVNCaptureKit/Video/ScrollVideoRecorder.hpp"
#include "KVNCaptureKit/Video/VideoFileProbe.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace kvn;

bool waitUntil(const std::function<bool()>& condition, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, TRUE);
  }
  return true;
}

std::string bandsPage(int height) {
  static const char* colours[] = {"#d33", "#3a4", "#36d", "#ec2", "#a3c", "#2cc"};
  std::string page = "<!doctype html><html><body style='margin:0'>";
  for (int y = 0, i = 0; y < height; y += 400, ++i) {
    page += "<div style='height:" + std::to_string(std::min(400, height - y)) +
            "px;background:" + colours[i % 6] + "'>band " + std::to_string(i) + "</div>";
  }
  return page + "</body></html>";
}

void serve(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data) {
  const auto* page = static_cast<const std::string*>(data);
  soup_server_message_set_status(message, 200, nullptr);
  soup_server_message_set_response(message, "text/html; charset=utf-8", SOUP_MEMORY_COPY,
                                   page->data(), page->size());
}

// The frames the video file's index holds, read back from a private temporary copy of `video`.
std::optional<std::int64_t> framesInVideo(const std::vector<std::uint8_t>& video) {
  char name[] = "/tmp/kvn-record-bench.XXXXXX";
  const int descriptor = mkstemp(name);
  if (descriptor < 0) return std::nullopt;
  unlink(name);
  std::optional<std::int64_t> frames;
  if (write(descriptor, video.data(), video.size()) == static_cast<ssize_t>(video.size())) {
    try {
      frames = VideoFileProbe::measure(descriptor, static_cast<std::int64_t>(video.size()),
                                       {.maximumWidth = 8192, .maximumHeight = 8192})
                   .frameCount;
    } catch (...) {
    }
  }
  close(descriptor);
  return frames;
}

// The gaps between the turns of the main loop, measured by a timer of 1 ms while it runs.
class MainLoopGaps {
 public:
  static constexpr std::chrono::milliseconds stall{16};

  MainLoopGaps() : last_(Clock::now()) {
    source_ = g_timeout_add_full(G_PRIORITY_HIGH, 1, &MainLoopGaps::tick, this, nullptr);
  }
  ~MainLoopGaps() { g_source_remove(source_); }
  MainLoopGaps(const MainLoopGaps&) = delete;
  MainLoopGaps& operator=(const MainLoopGaps&) = delete;

  double longestMilliseconds() const { return toMilliseconds(longest_); }
  double stalledMilliseconds() const { return toMilliseconds(stalled_); }

 private:
  static double toMilliseconds(Clock::duration value) {
    return std::chrono::duration<double, std::milli>(value).count();
  }
  static gboolean tick(gpointer data) {
    auto* self = static_cast<MainLoopGaps*>(data);
    const auto now = Clock::now();
    const auto gap = now - self->last_;
    self->last_ = now;
    self->longest_ = std::max(self->longest_, gap);
    if (gap > stall) self->stalled_ += gap;
    return G_SOURCE_CONTINUE;
  }

  guint source_ = 0;
  Clock::time_point last_;
  Clock::duration longest_{};
  Clock::duration stalled_{};
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: kvn-record-bench URL [--width W] [--height H] [--fps F] [--page-height P] "
                         "[--cancel-after N]\n");
    return 2;
  }
  std::string url = argv[1];
  std::int64_t width = 1280;
  std::int64_t height = 800;
  std::int64_t fps = 30;
  int pageHeight = 0;
  std::size_t cancelAfter = 0;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const long value = std::strtol(argv[i + 1], nullptr, 10);
    if (option == "--width") width = value;
    else if (option == "--height") height = value;
    else if (option == "--fps") fps = value;
    else if (option == "--page-height") pageHeight = static_cast<int>(value);
    else if (option == "--cancel-after" && value > 0) cancelAfter = static_cast<std::size_t>(value);
    else {
      std::fprintf(stderr, "unknown option %s\n", option.c_str());
      return 2;
    }
  }
  if (!gtk_init_check()) {
    std::fprintf(stderr, "kvn-record-bench needs a display\n");
    return 2;
  }
  Gtk::init_gtkmm_internals();

  std::string page;
  SoupServer* server = nullptr;
  if (pageHeight > 0) {
    page = bandsPage(pageHeight);
    server = soup_server_new(nullptr, nullptr);
    soup_server_add_handler(server, nullptr, &serve, &page, nullptr);
    if (!soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, nullptr)) return 2;
    GSList* uris = soup_server_get_uris(server);
    url = "http://127.0.0.1:" + std::to_string(g_uri_get_port(static_cast<GUri*>(uris->data))) + "/";
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }

  CaptureWidths widths;
  widths[ResponsiveWidth::pc].points = static_cast<int>(width);
  widths[ResponsiveWidth::pc].viewportHeight = static_cast<int>(height);
  VideoRecordSettings motion = VideoRecordSettings::fallback;
  motion.fps = fps;
  auto model = std::make_unique<RecordVideoModel>(RecordVideoModel::Configuration{
      .initialURL = url,
      .pageAppearance = CapturePageAppearance::light,
      .motion = motion,
      .widths = widths,
      .egress = nullptr,
      .authenticate = {},
      .applyPageAppearance = [](CapturePageAppearance) {},
      .scriptLimit = ScrollVideoRecorder::defaultWatchdog,
  });
  Gtk::Window window;
  window.set_default_size(1360, 900);
  auto* view = Gtk::make_managed<RecordVideoView>(*model, RecordVideoView::Actions{});
  window.set_child(*view);
  window.present();
  if (!waitUntil([&] { return model->canRecordCurrentPage() && !model->pane().isLoading(); },
                 std::chrono::seconds(60))) {
    std::fprintf(stderr, "the page did not load: %s\n", model->statusMessage().value_or("").c_str());
    return 1;
  }
  // The layout refresh after the load, as in the window.
  waitUntil([] { return false; }, std::chrono::seconds(1));

  std::vector<ScrollVideoRecorder::FrameTiming> timings;
  std::shared_ptr<CancellationState> state;
  std::optional<Clock::time_point> cancelMoment;
  ScrollVideoRecorder::Configuration configuration;
  configuration.onFrame = [&](const ScrollVideoRecorder::FrameTiming& timing) {
    timings.push_back(timing);
    if (cancelAfter > 0 && timings.size() >= cancelAfter && !cancelMoment) {
      cancelMoment = Clock::now();
      state->cancel();
    }
  };
  ScrollVideoRecorder recorder(std::move(configuration));
  std::optional<Outcome<ScrollVideoRecorder::RecordResult>> outcome;
  const auto start = Clock::now();
  std::optional<MainLoopGaps> gaps(std::in_place);
  auto recording = recorder.record(model->pane().sharedView(), model->settings());
  state = std::move(recording).start([&](Outcome<ScrollVideoRecorder::RecordResult> result) { outcome = std::move(result); });
  waitUntil([&] { return outcome.has_value(); }, std::chrono::seconds(600));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double longestGap = gaps->longestMilliseconds();
  const double stalled = gaps->stalledMilliseconds();
  gaps.reset();
  if (cancelAfter > 0) {
    bool cancelled = false;
    if (outcome && outcome->error) {
      try {
        std::rethrow_exception(outcome->error);
      } catch (const CancellationError&) {
        cancelled = true;
      } catch (...) {
      }
    }
    if (!cancelled || !cancelMoment) {
      std::fprintf(stderr, "the recording did not end in its cancellation\n");
      return 1;
    }
    std::printf("cancelled frames=%zu cancel_ms=%.1f max_gap_ms=%.1f stalled_ms=%.1f\n", timings.size(),
                std::chrono::duration<double, std::milli>(Clock::now() - *cancelMoment).count(),
                longestGap, stalled);
    model->invalidateWebView();
    if (server) g_object_unref(server);
    return 0;
  }
  if (!outcome || outcome->error) {
    std::string why = "no outcome";
    if (outcome) {
      try {
        std::rethrow_exception(outcome->error);
      } catch (const ScrollVideoRecordError& error) {
        why = error.description();
      } catch (const std::exception& error) {
        why = error.what();
      }
    }
    std::fprintf(stderr, "the recording failed: %s\n", why.c_str());
    return 1;
  }
  double total = 0;
  double longest = 0;
  std::int64_t late = 0;
  for (const auto& timing : timings) {
    total += timing.workSeconds;
    longest = std::max(longest, timing.workSeconds);
    if (timing.behindSeconds > 1.0 / static_cast<double>(fps)) ++late;
  }
  const std::optional<std::int64_t> written = framesInVideo(outcome->value->data);
  if (!written) {
    std::fprintf(stderr, "the recorded video could not be read back\n");
    return 1;
  }
  const auto dropped = static_cast<std::int64_t>(timings.size()) - *written;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("frames=%zu seconds=%.2f video_seconds=%.2f ms_per_frame=%.1f max_ms_per_frame=%.1f "
              "dropped=%lld late=%lld peak_rss_mb=%.0f max_gap_ms=%.1f stalled_ms=%.1f\n",
              timings.size(), seconds, outcome->value->durationSeconds,
              timings.empty() ? 0.0 : total * 1000.0 / static_cast<double>(timings.size()),
              longest * 1000.0, static_cast<long long>(dropped), static_cast<long long>(late),
              static_cast<double>(usage.ru_maxrss) / 1024.0, longestGap, stalled);
  model->invalidateWebView();
  if (server) g_object_unref(server);
  return 0;
}
