#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KavennaApp/Browse/BrowseModel.hpp"
#include "KavennaApp/BrowseController/BrowseCaptureWindowController.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/Services/AppSettings.hpp"
#include "KVNCore/Library/LibraryStore.hpp"
#include "KVNPlatform/Defaults/UserDefaults.hpp"
#include "KVNPlatform/Tasks/Task.hpp"
#include "Support/BrowseModelFixture.hpp"
#include "Support/GtkInit.hpp"
#include "Support/HangingCapturePipeline.hpp"
#include "Support/LoopbackServer.hpp"
#include "Support/MainLoop.hpp"
#include "Support/RecordingSoundPlayer.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/TemporaryRuleListStore.hpp"
#include "Support/TestEgress.hpp"

namespace kvn::test {

// The engine's pipeline with a test's change applied to each attempt it returns, and a step run
// when a capture starts.
struct AlteredPipeline : BrowseCaptureWindowController::ActivePipeline {
  std::shared_ptr<ActivePipeline> engine;
  std::function<void(ResponsiveWidth)> onStart;
  std::function<void(ResponsiveWidth, CaptureAttempt&)> alter;

  Task<CaptureAttempt> captureLive(std::shared_ptr<CaptureWebView> webView, ResponsiveWidth width,
                                   bool fetchMeta, CaptureSettings settings) override {
    return run(this, std::move(webView), width, fetchMeta, std::move(settings));
  }
  void cancelActiveCapture() override { engine->cancelActiveCapture(); }

  static Task<CaptureAttempt> run(AlteredPipeline* self, std::shared_ptr<CaptureWebView> webView,
                                  ResponsiveWidth width, bool fetchMeta,
                                  CaptureSettings settings) {
    if (self->onStart) self->onStart(width);
    Task<CaptureAttempt> capturing =
        self->engine->captureLive(std::move(webView), width, fetchMeta, std::move(settings));
    CaptureAttempt attempt = co_await std::move(capturing);
    if (self->alter) self->alter(width, attempt);
    co_return attempt;
  }
};

// A controller whose windows' panes reach only the test's loopback server, on a library view
// model of a temporary settings store and library. Its captures sound into `sounds_`, take the
// pipelines `makePipeline_` makes (the engine's while it is empty) and see `physicalMemory_`.
class BrowseCaptureWindowControllerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    initGtk();
    useTemporaryRuleListStore();
  }

  void SetUp() override {
    server_.route("/page", LoopbackResponse{.body = "<!doctype html><title>page</title><p>page"});
    server_.route("/other",
                  LoopbackResponse{.body = "<!doctype html><title>other</title><p>other"});
    AppSettings::setLibraryLocationPath(folder_ / "MyLibrary.library", defaults_);
    // One pane is enough here, and shows that the window reads the setting.
    AppSettings::setCaptureWidthMode(AppSettings::CaptureWidthMode::pc, defaults_);
    viewModel_ =
        std::make_unique<LibraryViewModel>(LibraryViewModel::Services{.defaults = defaults_});
  }

  void TearDown() override {
    controller_.reset();
    viewModel_.reset();
    drainMainContext();
    EXPECT_TRUE(egress_.leaked().empty());
  }

  BrowseCaptureWindowController& controller() { return *controller_; }
  BrowseModel& browser() { return *controller_->browser(); }

  // Waits until the window's PC pane shows `url` and has stopped loading.
  bool waitUntilShown(const std::string& url) {
    return waitUntil(
        [&] {
          BrowseModel* model = controller_->browser();
          return model && !model->webPC().isLoading() && model->webPC().url() == url;
        },
        pageWait);
  }

  // Opens the window on `url` and waits until every shown pane shows it and the window allows
  // capturing.
  bool openAndWaitUntilCapturable(const std::string& url) {
    controller().open(*viewModel_, url, std::nullopt);
    return waitUntil(
        [&] {
          BrowseModel* model = controller_->browser();
          if (!model || !model->canCapture()) return false;
          for (const auto& shown : model->activeIndexedPanes()) {
            if (shown.pane->url() != url) return false;
          }
          return true;
        },
        pageWait);
  }

  // Waits until the running capture has ended.
  bool waitUntilCaptureEnds() {
    return waitUntil([&] { return !controller_->isCapturing(); }, captureWait);
  }

  // The items stored in the library folder, read afresh.
  std::vector<ItemMetadata> storedItems() const {
    return viewModel_->store().loadAllItems().items;
  }

  // The Cookie header of the last request for `path`; none when there was no request.
  std::optional<std::string> lastCookieFor(const std::string& path) const {
    std::optional<std::string> cookie;
    for (const LoopbackRequest& request : server_.requests()) {
      if (request.path == path) cookie = request.header("cookie");
    }
    return cookie;
  }

  static constexpr std::chrono::seconds captureWait{60};

  TemporaryDirectory folder_;
  UserDefaults defaults_{folder_ / "defaults.json"};
  // Made once the library location is set, as at a launch.
  std::unique_ptr<LibraryViewModel> viewModel_;
  LoopbackServer server_;
  TestEgress egress_{static_cast<std::uint16_t>(server_.port())};
  std::shared_ptr<RecordingSoundPlayer> sounds_ = std::make_shared<RecordingSoundPlayer>();
  BrowseCaptureWindowController::PipelineFactory makePipeline_;
  // Enough for three widths of any test page at once.
  std::uint64_t physicalMemory_ = std::uint64_t{64} << 30;
  std::unique_ptr<BrowseCaptureWindowController> controller_ =
      std::make_unique<BrowseCaptureWindowController>(
          defaults_, BrowseCaptureWindowController::Options{
                         .egress = egress_.egress,
                         .applyPageAppearance = [](CapturePageAppearance) {},
                         .makePipeline =
                             [this](CapturePageAppearance appearance) {
                               return makePipeline_
                                          ? makePipeline_(appearance)
                                          : BrowseCaptureWindowController::makeEnginePipeline(
                                                appearance);
                             },
                         .physicalMemory = [this] { return physicalMemory_; },
                         .sounds = sounds_,
                     });
};

}  // namespace kvn::test
