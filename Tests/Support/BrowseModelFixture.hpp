#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include "KavennaApp/Browse/BrowseModel.hpp"
#include "KVNPlatform/WebKit/WebKitContentFilter.hpp"
#include "Support/GtkInit.hpp"
#include "Support/LoopbackServer.hpp"
#include "Support/MainLoop.hpp"
#include "Support/TemporaryRuleListStore.hpp"
#include "Support/TestEgress.hpp"

namespace kvn::test {

// Long enough for a page load (or two, with their retry) on a loaded two-core machine, short
// enough that a hang fails well within the test's time limit.
inline constexpr std::chrono::milliseconds pageWait{45000};

// A page `height` pixels high, as wide as its pane.
inline std::string longPage(int height) {
  return "<!doctype html><html><head><meta name=viewport content='width=device-width'></head>"
         "<body style='margin:0'><div style='height:" +
         std::to_string(height) +
         "px;background:linear-gradient(#fff,#333)'>long</div></body></html>";
}

// A browse model whose panes show pages of a loopback server started by the test, behind the
// model's own network guard.
class BrowseModelFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    initGtk();
    useTemporaryRuleListStore();
  }

  void SetUp() override {
    server_.route("/long", LoopbackResponse{.body = longPage(6000)});
    server_.route("/page",
                  LoopbackResponse{.body = "<!doctype html><title>page</title><p>page</p>"});
  }

  void TearDown() override {
    stopTracing();
    model_.reset();
    if (window_) gtk_window_destroy(window_);
    drainMainContext();
    EXPECT_TRUE(egress_.leaked().empty());
  }

  BrowseModel& makeModel(AppSettings::CaptureWidthMode mode = AppSettings::CaptureWidthMode::all) {
    model_ = std::make_unique<BrowseModel>(BrowseModel::Configuration{
        .widthMode = mode,
        .pageAppearance = CapturePageAppearance::system,
        .egress = egress_.egress,
        .applyPageAppearance = [this](CapturePageAppearance appearance) {
          appliedAppearances_.push_back(appearance);
        },
        .now = now_,
        .pause = pause_,
        .loadTimeout = loadTimeout_,
    });
    startTracing();
    return *model_;
  }

  // Shows the panes side by side in a window, as the window's strip will: scroll events and
  // animation frames need a shown view.
  void showPanes(int height = 500) {
    window_ = GTK_WINDOW(gtk_window_new());
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    const int widths[] = {640, 480, 390};
    for (std::size_t index = 0; index < 3; ++index) {
      GtkWidget* widget = model_->pane(index).widget();
      gtk_widget_set_size_request(widget, widths[index], height);
      gtk_box_append(GTK_BOX(box), widget);
    }
    gtk_window_set_child(window_, box);
    gtk_window_present(window_);
  }

  void installGuard() {
    const auto installed = runUntilDone(
        model_->installNetworkGuard(CaptureNavigationScope(server_.url("/"))), pageWait);
    ASSERT_TRUE(installed.has_value()) << "installing the network guard hung";
    ASSERT_EQ(installed->error, nullptr);
  }

  // Loads `path` into every shown pane and waits until each shows it and the model has settled.
  void loadShownPanes(const std::string& path) {
    const std::string url = server_.url(path);
    const auto panes = model_->activeIndexedPanes();
    for (const auto& shown : panes) shown.pane->load(url);
    const bool loaded = waitUntil(
        [&] {
          for (const auto& shown : panes) {
            if (shown.pane->isLoading() || shown.pane->url() != url) return false;
          }
          return true;
        },
        pageWait);
    ASSERT_TRUE(loaded) << "the panes did not load " << url << ":" << describePanes(panes, path);
    const bool settled = waitUntil(
        [&] { return !model_->state().isLoading && !model_->state().isSettlingAfterLoad; },
        pageWait);
    ASSERT_TRUE(settled) << "the model did not settle after loading " << url;
  }

  // Each pane's address, whether the engine still loads it and its failure, and how often `path`
  // was asked for: what a failed wait for a load reports.
  std::string describePanes(const std::vector<BrowseModel::IndexedPane>& panes,
                            const std::string& path) const {
    std::string text;
    for (const auto& shown : panes) {
      text += "\n  pane " + std::to_string(shown.index) + ": \"" + shown.pane->url() + "\"" +
              (shown.pane->isLoading() ? ", loading" : "") +
              (shown.pane->hasCurrentHistoryItem() ? ", shows a page" : ", shows no page");
      if (const auto failure = model_->paneFailure(shown.index)) {
        text += ", failed: " + failure->reason() + " " + failure->detail;
      }
    }
    text += "\n  requests for " + path + ": " + std::to_string(server_.requestCount(path));
    for (std::size_t index = 0; index < traces_.size(); ++index) {
      text += "\n  what the engine reported for pane " + std::to_string(index) + ":";
      for (const auto& line : traces_[index].lines) text += "\n    " + line;
    }
    return text;
  }

  // What the engine reported of one pane's loads, in order, each line with the milliseconds since
  // the model was made: a failed wait for a load shows which step the load never took.
  struct PaneTrace {
    std::chrono::steady_clock::time_point start;
    std::vector<std::string> lines;
    WebKitWebView* webView = nullptr;
    std::vector<gulong> handlers;

    void add(std::string line) {
      const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - start);
      lines.push_back(std::to_string(since.count()) + " ms: " + std::move(line));
    }

    static std::string uriOf(WebKitWebView* view) {
      const char* uri = webkit_web_view_get_uri(view);
      return std::string("\"") + (uri ? uri : "") + "\"";
    }
    static void loadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
      static constexpr const char* names[] = {"started", "redirected", "committed", "finished"};
      static_cast<PaneTrace*>(data)->add(std::string("load ") + names[event] + " " + uriOf(view));
    }
    static void processEnded(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                             gpointer data) {
      static_cast<PaneTrace*>(data)->add("web process ended, reason " +
                                         std::to_string(static_cast<int>(reason)));
    }
    static void uriChanged(WebKitWebView* view, GParamSpec*, gpointer data) {
      static_cast<PaneTrace*>(data)->add("uri " + uriOf(view));
    }
    static void loadingChanged(WebKitWebView* view, GParamSpec*, gpointer data) {
      static_cast<PaneTrace*>(data)->add(webkit_web_view_is_loading(view) ? "loading"
                                                                          : "not loading");
    }
  };

  void startTracing() {
    stopTracing();
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t index = 0; index < traces_.size(); ++index) {
      PaneTrace& trace = traces_[index];
      trace = PaneTrace{.start = start, .webView = model_->pane(index).webView()};
      // A test may end the model itself: the view then goes with it, and nothing is disconnected.
      g_object_add_weak_pointer(G_OBJECT(trace.webView), reinterpret_cast<gpointer*>(&trace.webView));
      const auto connect = [&trace](const char* signal, GCallback callback) {
        trace.handlers.push_back(g_signal_connect(trace.webView, signal, callback, &trace));
      };
      connect("load-changed", G_CALLBACK(&PaneTrace::loadChanged));
      connect("web-process-terminated", G_CALLBACK(&PaneTrace::processEnded));
      connect("notify::uri", G_CALLBACK(&PaneTrace::uriChanged));
      connect("notify::is-loading", G_CALLBACK(&PaneTrace::loadingChanged));
    }
  }

  void stopTracing() {
    for (auto& trace : traces_) {
      if (trace.webView) {
        for (const auto handler : trace.handlers) g_signal_handler_disconnect(trace.webView, handler);
        g_object_remove_weak_pointer(G_OBJECT(trace.webView),
                                     reinterpret_cast<gpointer*>(&trace.webView));
        trace.webView = nullptr;
      }
      trace.handlers.clear();
    }
  }

  // One for each pane: PC, tablet and smartphone.
  std::array<PaneTrace, 3> traces_;
  LoopbackServer server_;
  TestEgress egress_{static_cast<std::uint16_t>(server_.port())};
  std::unique_ptr<BrowseModel> model_;
  std::vector<CapturePageAppearance> appliedAppearances_;
  GtkWindow* window_ = nullptr;
  // The model's clock and its pause between scroll-to-bottom passes; none for the real ones.
  std::function<std::chrono::steady_clock::time_point()> now_;
  std::function<Task<void>(std::chrono::milliseconds)> pause_;
  // How long a pane may load before the model stops it.
  std::chrono::milliseconds loadTimeout_ = BrowseModel::defaultLoadTimeout;
};

}  // namespace kvn::test
