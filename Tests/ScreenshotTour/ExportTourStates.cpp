/*
 * Builds the list of named screenshot states that show a GIF export in progress and the notices
 * left when an export ends. Each entry pairs a name with a lambda that sets up the application
 * only when it is called and returns the window to shoot. The progress states share one static
 * scene, which has to outlive the call because the returned shot holds just a pointer to its
 * sheet. The notice states drop that scene and put their messages into the application's view
 * model instead.
 */
#include "ExportTourStates.hpp"

#include <memory>
#include <optional>
#include <string>

#include "KVNCaptureKit/Video/VideoResourcePolicyError.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Library/GIFExportProgress.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/MainWindow/GIFExportProgressSheet.hpp"
#include "KavennaApp/Shell/MainWindow.hpp"

namespace kvn::tour {

namespace {

using KVNLocalization::text;

// The progress sheet over the main window, with a progress of its own that no export drives, so
// the application's view model and the later states are not touched. It goes with the next
// sheet of this kind, or when the application shuts down.
struct ProgressScene {
  // Declared before the sheet, so the sheet is destroyed first and this reference to its progress
  // is let go after it.
  std::shared_ptr<GIFExportProgress> progress;
  std::unique_ptr<GIFExportProgressSheet> sheet;
};

std::unique_ptr<ProgressScene>& progressScene() {
  static std::unique_ptr<ProgressScene> scene;
  return scene;
}

enum class Stage { starting, rendering, cancelling };

TourState::Shot progressSheet(KavennaApp& app, Stage stage) {
  static bool cleanupConnected = false;
  // Three states come through here, but the shutdown handler is connected once. It destroys the
  // sheet at application shutdown rather than during static destruction after main.
  if (!cleanupConnected) {
    cleanupConnected = true;
    app.signal_shutdown().connect([] { progressScene().reset(); });
  }
  MainWindow& window = app.showMainWindow();
  progressScene().reset();
  auto scene = std::make_unique<ProgressScene>();
  scene->progress = std::make_shared<GIFExportProgress>();
  // Cancelling passes this test too, so its sheet shows a cancel that came after 120 of 300 was
  // reported; starting reports nothing.
  if (stage != Stage::starting) scene->progress->report(120, 300);
  if (stage == Stage::cancelling) scene->progress->cancel();
  scene->sheet = std::make_unique<GIFExportProgressSheet>(&window, scene->progress);
  // Taken before the move below, which leaves `scene` null; the sheet itself stays where it is on
  // the heap.
  GIFExportProgressSheet& sheet = *scene->sheet;
  progressScene() = std::move(scene);
  sheet.present();
  return {.window = &sheet};
}

// The main window with the notices of an export's end in its banners.
TourState::Shot notices(KavennaApp& app, std::optional<std::string> warning,
                        std::optional<std::string> error) {
  MainWindow& window = app.showMainWindow();
  progressScene().reset();
  // Both messages are set for each notice state, nullopt included, so one from an earlier state is
  // not carried into this shot.
  app.viewModel().setWarningMessage(std::move(warning));
  app.viewModel().setErrorMessage(std::move(error));
  return {.window = &window};
}

}  // namespace

std::vector<TourState> exportTourStates() {
  return {
      {"gif-export-progress-starting",
       [](KavennaApp& app) { return progressSheet(app, Stage::starting); }},
      {"gif-export-progress", [](KavennaApp& app) { return progressSheet(app, Stage::rendering); }},
      {"gif-export-progress-cancelling",
       [](KavennaApp& app) { return progressSheet(app, Stage::cancelling); }},
      {"export-notice-split",
       [](KavennaApp& app) {
         // The arguments fill the placeholders in order, the 64-bit integer matching %lld:
         // "PC（1280px） を 4 分割して書き出しました。"
         return notices(app,
                        text("%@ を %lld 分割して書き出しました。",
                             {"PC（1280px）", std::int64_t{4}}),
                        std::nullopt);
       }},
      {"export-notice-video",
       [](KavennaApp& app) {
         return notices(
             app, text("動画を書き出しました（%@）。", {"News_ Top_Today-pc.mp4"}),
             text("GIF の書き出しに失敗しました: %@",
                  {VideoResourcePolicyError(VideoResourcePolicyError::Case::gifResourceLimit)
                       .errorDescription()}));
       }},
      {"export-notice-failures",
       [](KavennaApp& app) {
         return notices(app, text("GIF を書き出しました（%@）。", {"News_ Top_Today-pc.gif"}),
                        text("一部の画像をエクスポートできませんでした（%lld 件）。",
                             {std::int64_t{1}}));
       }},
      {"export-notice-refused-source",
       [](KavennaApp& app) {
         return notices(app, std::nullopt,
                        text("エクスポートに失敗しました: %@",
                             {text("元画像を読み込めませんでした。")}));
       }},
  };
}

}  // namespace kvn::tour
