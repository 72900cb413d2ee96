#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include <gtkmm/window.h>

#include "KavennaApp/Browse/BrowseModel.hpp"
#include "KavennaApp/BrowseWindow/BrowseCaptureView.hpp"
#include "KavennaApp/BrowseWindow/BrowsePaneStrip.hpp"
#include "KVNCore/Records/CaptureWidths.hpp"
#include "KVNPlatform/WebKit/WebKitContentFilter.hpp"
#include "Support/LoopbackServer.hpp"
#include "Support/MainLoop.hpp"
#include "Support/TemporaryRuleListStore.hpp"
#include "Support/TestEgress.hpp"
#include "Support/WindowScreenshot.hpp"

namespace kvn::test {

// A shown window holding a browse model's pane strip, or the whole browse-and-capture window
// view around it, for tests and pictures of the browse window: the model's panes reach only a loopback server (the caller's, or one of the harness's
// own) through a test egress, behind the model's network guard. Needs an open display.
//
// The harness owns the model, the strip and the window; the window goes first, then the model.
class BrowseStripHarness {
 public:
  // Long enough for a page load on a loaded machine, short enough that a hang fails quickly.
  static constexpr std::chrono::milliseconds pageWait{45000};

  // What the window holds.
  enum class Content { strip, windowView };

  struct Options {
    Content content = Content::strip;
    // Which panes the strip shows.
    AppSettings::CaptureWidthMode widthMode = AppSettings::CaptureWidthMode::all;
    CaptureWidths widths;
    int windowWidth = 1400;
    int windowHeight = 900;
    // Runs for each press of the capture cover's stop button.
    std::function<void()> onCancelCapture;
    // With the window view: the capture callbacks.
    std::function<void(bool)> onCapture;
    std::function<bool()> canDeleteOriginItem;
    std::function<bool()> isOriginItemWaiting;
    // How long a pane may load before the model stops it.
    std::chrono::milliseconds loadTimeout = BrowseModel::defaultLoadTimeout;
    // The pause between scroll-to-bottom passes; none for the model's own.
    std::function<Task<void>(std::chrono::milliseconds)> pause;
  };

  // With a loopback server of the harness's own.
  explicit BrowseStripHarness(Options options)
      : BrowseStripHarness(std::make_unique<LoopbackServer>(), nullptr, std::move(options)) {}
  BrowseStripHarness() : BrowseStripHarness(Options()) {}
  // With the caller's server, which must outlive the harness.
  BrowseStripHarness(LoopbackServer& server, Options options)
      : BrowseStripHarness(nullptr, &server, std::move(options)) {}
  explicit BrowseStripHarness(LoopbackServer& server) : BrowseStripHarness(server, Options()) {}

  ~BrowseStripHarness() {
    window_.reset();
    view_.reset();
    strip_.reset();
    model_.reset();
    drainMainContext();
  }
  BrowseStripHarness(const BrowseStripHarness&) = delete;
  BrowseStripHarness& operator=(const BrowseStripHarness&) = delete;

  LoopbackServer& server() { return *server_; }
  TestEgress& egress() { return *egress_; }
  BrowseModel& model() { return *model_; }
  BrowsePaneStrip& strip() { return view_ ? view_->paneStrip() : *strip_; }
  // The window view; only with Content::windowView.
  BrowseCaptureView& view() { return *view_; }
  Gtk::Window& window() { return *window_; }

  // Lets the panes reach the server's origin; whether the guard was installed in time.
  bool installGuard() {
    const auto installed = runUntilDone(
        model_->installNetworkGuard(CaptureNavigationScope(server_->url("/"))), pageWait);
    return installed.has_value() && installed->error == nullptr;
  }

  // Starts loading the server's `path` in every shown pane directly, each on its own (the guard
  // must be installed first).
  void loadShownPanes(const std::string& path) {
    const std::string url = server_->url(path);
    for (const auto& shown : model_->activeIndexedPanes()) shown.pane->load(url);
  }

  // Waits until every shown pane shows `path` of the server with its status ready and the
  // window has stopped loading and settling; whether that happened in time.
  bool waitUntilShownPanesReady(const std::string& path,
                                std::chrono::milliseconds timeout = pageWait) {
    const std::string url = server_->url(path);
    return waitUntil(
        [&] {
          if (model_->state().isLoading || model_->state().isSettlingAfterLoad) return false;
          for (const auto& shown : model_->activeIndexedPanes()) {
            if (shown.pane->url() != url ||
                model_->paneStatus(*shown.pane) != BrowsePaneStatus::ready) {
              return false;
            }
          }
          return true;
        },
        timeout);
  }

  // Waits until every shown pane's web view has drawn a page of more than one colour. A pane
  // may be ready, its page loaded, while the web view still shows one blank colour: the page's
  // first picture comes from the web process a little later. Whether that happened in time.
  bool waitUntilShownPanesPainted(std::chrono::milliseconds timeout = pageWait) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      bool painted = true;
      for (const auto& shown : model_->activeIndexedPanes()) {
        painted = painted && hasMoreThanOneColour(shown.pane->widget());
      }
      if (painted) return true;
      // A rendering of every pane each time would keep the main loop busy: a pause between.
      runFor(std::chrono::milliseconds(50));
    }
    return false;
  }

  // Loads the server's `path` as the window does (the model installs its guard, loads the PC
  // pane and then the shown followers) and waits until every shown pane is ready.
  bool showPage(const std::string& path) {
    model_->load(server_->url(path));
    return waitUntilShownPanesReady(path);
  }

 private:
  BrowseStripHarness(std::unique_ptr<LoopbackServer> ownServer, LoopbackServer* server,
                     Options options)
      : ownServer_(std::move(ownServer)), server_(server ? server : ownServer_.get()) {
    useTemporaryRuleListStore();
    egress_ = std::make_unique<TestEgress>(static_cast<std::uint16_t>(server_->port()));
    BrowseModel::Configuration configuration;
    configuration.widthMode = options.widthMode;
    configuration.egress = egress_->egress;
    // The process-wide appearance stays as it is.
    configuration.applyPageAppearance = [](CapturePageAppearance) {};
    configuration.loadTimeout = options.loadTimeout;
    configuration.pause = std::move(options.pause);
    model_ = std::make_unique<BrowseModel>(std::move(configuration));
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(options.windowWidth, options.windowHeight);
    if (options.content == Content::windowView) {
      view_ = std::make_unique<BrowseCaptureView>(
          *model_, BrowseCaptureView::Callbacks{
                       .onCapture = std::move(options.onCapture),
                       .onCancelCapture = std::move(options.onCancelCapture),
                       .canDeleteOriginItem = std::move(options.canDeleteOriginItem),
                       .isOriginItemWaiting = std::move(options.isOriginItemWaiting),
                   });
      window_->set_child(*view_);
    } else {
      strip_ = std::make_unique<BrowsePaneStrip>(*model_, std::move(options.onCancelCapture),
                                                 options.widths);
      window_->set_child(*strip_);
    }
    window_->present();
  }

  // Whether the widget's rendering now holds more than one colour, sampled every 8 pixels.
  static bool hasMoreThanOneColour(GtkWidget* widget) {
    const GObjectPtr<GdkTexture> texture = widgetTexture(widget);
    if (!texture) return false;
    const std::vector<std::uint8_t> pixels = texturePixels(texture.get());
    const int width = gdk_texture_get_width(texture.get());
    const int height = gdk_texture_get_height(texture.get());
    std::set<std::uint32_t> colours;
    for (int y = 0; y < height; y += 8) {
      for (int x = 0; x < width; x += 8) {
        const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 4;
        colours.insert(static_cast<std::uint32_t>(pixels[at]) << 24 | pixels[at + 1] << 16 |
                       pixels[at + 2] << 8 | pixels[at + 3]);
        if (colours.size() > 1) return true;
      }
    }
    return false;
  }

  std::unique_ptr<LoopbackServer> ownServer_;
  LoopbackServer* server_;
  std::unique_ptr<TestEgress> egress_;
  std::unique_ptr<BrowseModel> model_;
  std::unique_ptr<BrowsePaneStrip> strip_;
  std::unique_ptr<BrowseCaptureView> view_;
  std::unique_ptr<Gtk::Window> window_;
};

}  // namespace kvn::test
