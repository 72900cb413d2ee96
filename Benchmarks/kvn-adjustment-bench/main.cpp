// kvn-adjustment-bench [REGIONS]: the browse-and-capture window's page adjustment at its limit,
// on the current display (run it under scripts/with-display).
//
// Shows the browse model's three panes in a window on a loopback page, puts the PC pane into
// adjustment mode and makes its page answer the capture preparation with REGIONS hidden regions
// (default 20,000, far past the 500 a capture keeps), then runs the preparation as a capture
// does and prints
//
//   prepare_ms=… max_stall_ms=… regions_kept=…
//
// prepare_ms: from the request to the adjusted regions, the median of five runs. max_stall_ms:
// the longest gap between two ticks of a 20 ms GLib timeout during those runs, how long the
// window could not answer the user; target at most 100 ms. regions_kept: the regions the
// preparation kept for the PC width (the most a capture keeps).
//
// A preparation that fails or hangs prints why and exits with status 1; bad arguments and a
// missing display exit with 2.

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>

#include "KavennaApp/Browse/BrowseJavaScriptEvaluator.hpp"
#include "KavennaApp/Browse/BrowseModel.hpp"
#include "KavennaApp/Browse/BrowsePageAdjustmentScript.hpp"
#include "KVNCore/URL/CaptureNavigationScope.hpp"
#include "KVNPlatform/WebKit/WebKitContentFilter.hpp"
#include "Support/LoopbackServer.hpp"
#include "Support/MainLoop.hpp"
#include "Support/MainLoopStallProbe.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/TestEgress.hpp"

namespace {

using namespace kvn;
using Clock = std::chrono::steady_clock;

// How long a page may take to load, and one preparation to end.
constexpr std::chrono::seconds pageLimit{60};
constexpr std::chrono::seconds prepareLimit{60};
constexpr int runs = 5;

constexpr const char* page =
    "<!doctype html><html><head><meta name=viewport content='width=device-width'></head>"
    "<body style='margin:0;font:16px sans-serif'><header style='position:sticky;top:0;"
    "height:60px;background:#c33'>header</header><div style='height:3000px'>filler</div>"
    "</body></html>";

int fail(const std::string& why) {
  fmt::print(stderr, "kvn-adjustment-bench: {}\n", why);
  return 1;
}

int usage(const std::string& why) {
  fmt::print(stderr, "kvn-adjustment-bench: {}\nusage: kvn-adjustment-bench [REGIONS]\n", why);
  return 2;
}

// The result of `script` in the PC pane's adjustment world, or none when it fails or hangs.
std::optional<WebKitScriptResult> evaluateInAdjustmentWorld(BrowseModel& model,
                                                            const std::string& script) {
  auto outcome = test::runUntilDone(
      BrowseJavaScriptEvaluator::evaluate(script, model.webPC().view(),
                                          std::string(BrowsePageAdjustmentScript::contentWorld)),
      pageLimit);
  if (!outcome || outcome->error) return std::nullopt;
  return outcome->take();
}

int run(std::int64_t regionCount) {
  test::LoopbackServer server;
  test::LoopbackResponse response;
  response.body = page;
  server.route("/", response);
  test::TestEgress egress(static_cast<std::uint16_t>(server.port()));
  BrowseModel::Configuration configuration;
  configuration.widthMode = AppSettings::CaptureWidthMode::all;
  configuration.pageAppearance = CapturePageAppearance::light;
  configuration.egress = egress.egress;
  configuration.applyPageAppearance = [](CapturePageAppearance) {};
  auto model = std::make_unique<BrowseModel>(std::move(configuration));

  // The panes side by side in a window, as the window's strip shows them.
  GtkWindow* window = GTK_WINDOW(gtk_window_new());
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  const int widths[] = {1280, 768, 390};
  for (std::size_t index = 0; index < 3; ++index) {
    GtkWidget* widget = model->pane(index).widget();
    gtk_widget_set_size_request(widget, widths[index], 800);
    gtk_box_append(GTK_BOX(box), widget);
  }
  gtk_window_set_child(window, box);
  gtk_window_present(window);
  const auto closeWindow = [&] {
    model.reset();
    gtk_window_destroy(window);
    test::drainMainContext();
  };

  const auto guard =
      test::runUntilDone(model->installNetworkGuard(CaptureNavigationScope(server.url("/"))), pageLimit);
  if (!guard || guard->error) {
    closeWindow();
    return fail("the network guard was not installed");
  }
  const auto panes = model->activeIndexedPanes();
  for (const auto& shown : panes) shown.pane->load(server.url("/"));
  const bool loaded = test::waitUntil(
      [&] {
        for (const auto& shown : panes) {
          if (shown.pane->isLoading() || shown.pane->url() != server.url("/")) return false;
        }
        return !model->state().isLoading && !model->state().isSettlingAfterLoad;
      },
      pageLimit);
  if (!loaded) {
    closeWindow();
    return fail("the page did not load");
  }

  model->beginAdjustment(ResponsiveWidth::pc);
  const bool adjusting = test::waitUntil(
      [&] {
        const auto active = evaluateInAdjustmentWorld(
            *model, "return document.documentElement.classList.contains('kvn-adjust-active');");
        return active && *active == nlohmann::json(true);
      },
      pageLimit);
  const auto answered = evaluateInAdjustmentWorld(
      *model, fmt::format("var regions=[];for(var i=0;i<{};i++){{regions.push({{x:i%500,y:i,"
                          "width:10,height:10}});}}window.__kvnPageAdjustment.prepareForCapture="
                          "function(){{return {{count:regions.length,regions:regions}};}};"
                          "return true;",
                          regionCount));
  if (!adjusting || !answered) {
    closeWindow();
    return fail("the PC pane did not enter adjustment mode");
  }

  std::vector<double> milliseconds;
  std::size_t kept = 0;
  test::MainLoopStallProbe probe(std::chrono::milliseconds(20));
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    auto prepared = test::runUntilDone(model->prepareAdjustmentsForCapture(), prepareLimit);
    if (!prepared || prepared->error) {
      closeWindow();
      return fail("the capture preparation failed or hung");
    }
    milliseconds.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    kept = prepared->take().regions(ResponsiveWidth::pc).size();
  }
  const double longestStall = probe.longestMilliseconds();
  closeWindow();

  std::sort(milliseconds.begin(), milliseconds.end());
  fmt::print("prepare_ms={:.0f} max_stall_ms={:.0f} regions_kept={}\n", milliseconds[runs / 2],
             longestStall, kept);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::int64_t regionCount = 20000;
  if (argc > 2) return usage("too many arguments");
  if (argc == 2) {
    const std::string_view text = argv[1];
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), regionCount);
    if (error != std::errc() || end != text.data() + text.size() || regionCount < 1) {
      return usage("REGIONS is not a positive number");
    }
  }
  // The settings and the web engine's content rule lists go into a private folder.
  const test::TemporaryDirectory folder;
  setenv("KVN_DEFAULTS_FILE", (folder.path() / "standard-defaults.json").c_str(), 1);
  if (!gtk_init_check()) return usage("no display");
  Gtk::init_gtkmm_internals();
  WebKitContentFilter::setStoragePath(folder.path() / "ContentRuleLists");
  return run(regionCount);
}
