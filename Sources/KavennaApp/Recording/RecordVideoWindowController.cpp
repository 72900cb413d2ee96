/*
 * Owns the recording window and runs its previews and recordings as cancellable tasks. open()
 * checks the library, then shows the existing window or builds a model, view and window for one
 * target; the view's buttons come back here as actions. A recording goes from an optional reload
 * through the recorder to the library's store, and on success closes the window. Tasks hold the
 * model themselves, so they can finish after the window is gone, and they test a weak pointer to
 * alive_ before touching the controller. The stored cancellation states tell a current task from
 * an older one.
 */
#include "KavennaApp/Recording/RecordVideoWindowController.hpp"

#include <algorithm>
#include <utility>

#include "KavennaApp/BrowseLogin/BrowseLoginAuthentication.hpp"
#include "KavennaApp/BrowseLogin/HTTPAuthPromptCoordinator.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/Services/AppSettings.hpp"
#include "KavennaApp/Widgets/FrameMemory.hpp"
#include "KavennaApp/Widgets/MonitorWorkarea.hpp"
#include "KavennaApp/Widgets/InitialWindowSize.hpp"
#include "KavennaApp/Widgets/ReleaseLater.hpp"
#include "KVNCaptureKit/Video/ScrollVideoRecordError.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"

namespace kvn {

namespace {

using KVNLocalization::text;

Task<bool> isCancelled() {
  auto state = co_await currentCancellation();
  co_return state && state->isCancelled();
}

}  // namespace

RecordVideoWindowController::RecordVideoWindowController(Services services)
    : services_(std::move(services)), recorder_(services_.recorder) {}

RecordVideoWindowController::~RecordVideoWindowController() {
  *alive_ = false;
  close();
}

// Takes 80% of the width and 85% of the height, capped at 1360 × 900: a 1920 × 1080 area gives
// 1536 × 918, cut to 1360 × 900, and with no area the assumed 1200 × 800 gives 960 × 680.
std::pair<int, int> RecordVideoWindowController::defaultSize(std::optional<std::pair<int, int>> workarea) {
  const auto [width, height] = workarea.value_or(std::pair{1200, 800});
  return {std::min(static_cast<int>(width * 0.8), 1360), std::min(static_cast<int>(height * 0.85), 900)};
}

void RecordVideoWindowController::play(SystemSound sound) {
  if (services_.sounds) services_.sounds->play(sound);
}

// A window already open for the same item and generation is brought forward with its page as it
// is, and urlString is not used. A window busy with another target stays too, with a status saying
// why. Otherwise the old window is closed first and its preview cancelled.
void RecordVideoWindowController::open(LibraryViewModel& viewModel, const std::string& itemID,
                                       const std::string& generationPath,
                                       const std::string& urlString) {
  if (!viewModel.ensureWritableForIngest()) return;
  if (window_ && target_.itemID == itemID && target_.generationPath == generationPath) {
    target_.viewModel = &viewModel;
    window_->present();
    return;
  }
  if (window_ && model_ && model_->isBusy()) {
    window_->present();
    model_->setStatusMessage(text(
        "録画中のため対象を切り替えられません。録画の完了（またはキャンセル）後にもう一度開いてください。"));
    return;
  }
  close();
  target_ = Target{.viewModel = &viewModel, .itemID = itemID, .generationPath = generationPath};

  HTTPAuthPromptCoordinator& coordinator =
      services_.coordinator ? *services_.coordinator : HTTPAuthPromptCoordinator::shared();
  // The model is shared because a running task needs it after tearDown() has let it go.
  model_ = std::make_shared<RecordVideoModel>(RecordVideoModel::Configuration{
      .initialURL = urlString,
      .pageAppearance = AppSettings::capturePageAppearance(services_.defaults),
      .motion = AppSettings::defaultVideoRecordSettings(services_.defaults),
      .widths = AppSettings::captureWidths(services_.defaults),
      .egress = services_.egress,
      .authenticate = BrowseLoginAuthentication::handler(coordinator),
      .applyPageAppearance = services_.applyPageAppearance,
      .scriptLimit = recorder_.configuration().watchdog,
  });

  const std::optional<MonitorWorkarea> area = MonitorWorkarea::forNewWindow();
  std::optional<std::pair<int, int>> workarea;
  if (area) workarea = std::pair{area->width, area->height};
  const auto [width, height] = defaultSize(workarea);
  const InitialWindowSize size = InitialWindowSize::fitted({width, height}, area);
  window_ = std::make_unique<Gtk::Window>();
  window_->set_title(text("スクロール動画を録画"));
  window_->set_default_size(size.width, size.height);
  window_->set_size_request(minimumWidth, minimumHeight);
  // The window is not one of the application's, which keeps the frame memory of those.
  keepFrameMemoryInPlace(*window_);
  std::weak_ptr<bool> alive = alive_;
  view_ = Gtk::make_managed<RecordVideoView>(
      *model_, RecordVideoView::Actions{
                   .preview = [this, alive] { if (alive.lock()) startPreview(); },
                   .record = [this, alive] { if (alive.lock()) startRecording(); },
                   .cancel = [this, alive] { if (alive.lock()) cancelRecording(); },
               });
  window_->set_child(*view_);
  // The window closes at once, its page and tasks ending with it, whatever other windows keep
  // drawing; only the window object outlives its own close request.
  window_->signal_close_request().connect(
      [this, shown = window_.get(), alive] {
        // A late request from a replaced window must not tear down its successor. Returning true
        // keeps GTK's default handler from destroying the window, as tearDown() sees to that.
        if (alive.lock() && window_.get() == shown) tearDown(TearDown::insideWindowSignal);
        return true;
      },
      false);
  window_->present();
}

void RecordVideoWindowController::close() { tearDown(TearDown::now); }

// The order matters: tasks are cancelled before the web view they use is stopped, and the view
// goes with unset_child() while the model it refers to still exists. Empty pointers are skipped,
// so a second call does nothing.
void RecordVideoWindowController::tearDown(TearDown when) {
  if (recordingTask_) recordingTask_->cancel();
  recordingTask_.reset();
  if (previewTask_) previewTask_->cancel();
  previewTask_.reset();
  if (model_) model_->invalidateWebView();
  if (window_) {
    std::unique_ptr<Gtk::Window> window = std::move(window_);
    view_ = nullptr;
    window->hide();
    window->unset_child();
    // GTK is still inside this window's signal, so destroying it here would pull it from under the
    // emission. In the other case it is destroyed at the end of this block.
    if (when == TearDown::insideWindowSignal) releaseLater(window);
  }
  model_.reset();
}

void RecordVideoWindowController::startPreview() {
  if (previewTask_ || !model_ || model_->isBusy() || model_->isPreviewing()) return;
  std::shared_ptr<RecordVideoModel> model = model_;
  auto cancellation = CancellationState::make();
  previewTask_ = cancellation;
  std::weak_ptr<bool> alive = alive_;
  // The lambda captures nothing and takes the model as a parameter: parameters are kept in the
  // coroutine's frame, while captures would die with the closure before the preview ends.
  auto previewing = [](std::shared_ptr<RecordVideoModel> model) -> Task<void> {
    auto running = model->previewMotion();
    co_await std::move(running);
  }(model);
  std::move(previewing).start(
      [this, alive, cancellation](Outcome<void>) {
        if (alive.lock() && previewTask_ == cancellation) previewTask_.reset();
      },
      cancellation);
}

void RecordVideoWindowController::startRecording() {
  if (!model_ || !target_.viewModel || target_.itemID.empty() || target_.generationPath.empty()) return;
  if (model_->isBusy()) return;
  if (!target_.viewModel->ensureWritableForIngest()) return;
  // Reads the URL afresh, as the view's timer may lag by up to 400 milliseconds.
  model_->refreshCurrentURLFromWebView();
  if (!model_->isOnItemPage()) {
    model_->setStatusMessage(model_->differentURLWarningText());
    return;
  }
  model_->setBusy(true);
  model_->setProgress(0);
  std::weak_ptr<RecordVideoModel> weakModel = model_;
  // The recorder keeps this callback after the recording, so it holds the model weakly and does
  // not keep a closed window's page alive.
  recorder_.onProgress = [weakModel](double fraction) {
    if (const auto model = weakModel.lock()) model->setProgress(fraction);
  };
  auto cancellation = CancellationState::make();
  recordingTask_ = cancellation;
  std::weak_ptr<bool> alive = alive_;
  auto recording = runRecording(*this, model_, target_, alive_);
  std::move(recording).start(
      [this, alive, cancellation](Outcome<void>) {
        if (alive.lock() && recordingTask_ == cancellation) recordingTask_.reset();
      },
      cancellation);
}

// The state is left in place: the recording itself notices, reports the cancel and clears the busy
// flag.
void RecordVideoWindowController::cancelRecording() {
  if (recordingTask_) recordingTask_->cancel();
}

// Runs one recording from reload to store. Model and target are copies held in the coroutine's
// frame, but controller is a bare reference, valid only while controllerAlive can be locked, so
// that is asked again after a co_await. Each way out sets busy to false, or the model would refuse
// further recordings.
Task<void> RecordVideoWindowController::runRecording(RecordVideoWindowController& controller,
                                                     std::shared_ptr<RecordVideoModel> model,
                                                     Target target, std::shared_ptr<bool> alive) {
  std::weak_ptr<bool> controllerAlive = alive;
  // A strong pointer left in this frame would keep controllerAlive from ever expiring.
  alive.reset();
  const auto endCancelled = [&] {
    model->setStatusMessage(text("録画をキャンセルしました。"));
    model->setBusy(false);
  };
  const auto endFailed = [&](const std::string& description) {
    model->setStatusMessage(text("録画に失敗しました: %@", {description}));
    model->setBusy(false);
    if (controllerAlive.lock()) controller.play(SystemSound::basso);
  };

  if (model->reloadBeforeRecord()) {
    model->setStatusMessage(text("ページを再読み込み中…（初期アニメを頭から撮ります）"));
    auto reloading = model->reloadAndWait(12);
    co_await std::move(reloading);
  }
  auto asking = isCancelled();
  if (co_await std::move(asking) || !controllerAlive.lock()) {
    endCancelled();
    co_return;
  }
  model->setStatusMessage(text("録画中…（各位置でスクロールしながら撮影しています）"));

  std::optional<ScrollVideoRecorder::RecordResult> result;
  std::optional<std::string> failure;
  bool cancelled = false;
  // A co_await may not stand in a catch block, so the handlers only note what happened and the
  // code after them decides.
  try {
    auto recording = controller.recorder_.record(model->pane().sharedView(), model->settings());
    result = co_await std::move(recording);
  } catch (const CancellationError&) {
    cancelled = true;
  } catch (const ScrollVideoRecordError& error) {
    failure = error.description();
  } catch (const std::exception& error) {
    failure = std::string(error.what());
  }
  auto askingAgain = isCancelled();
  // A cancel that arrives as the recorder finishes still wins, and a finished result is then
  // dropped.
  if (cancelled || co_await std::move(askingAgain) || !controllerAlive.lock()) {
    endCancelled();
    co_return;
  }
  if (failure) {
    // A page whose process ended fails the recording's calls on it; the end is the cause.
    endFailed(model->pageProcessEndReason().value_or(*failure));
    co_return;
  }

  // The page may have moved on during the recording; a video of another page must not be stored
  // under this item.
  model->refreshCurrentURLFromWebView();
  if (!model->isOnItemPage()) {
    model->setStatusMessage(model->differentURLWarningText());
    model->setBusy(false);
    controller.play(SystemSound::basso);
    co_return;
  }

  LibraryViewModel* viewModel = target.viewModel;
  const auto data = std::make_shared<const std::vector<std::uint8_t>>(std::move(result->data));
  LibraryViewModel::RecordedVideo video{.data = data,
                                        .width = result->width,
                                        .viewportHeight = result->viewportHeight,
                                        .durationSeconds = result->durationSeconds,
                                        .fps = result->fps};
  const CaptureWidths widths = AppSettings::captureWidths(controller.services_.defaults);
  using Gate = AsyncCallGate<std::optional<std::string>>;
  std::function<void(std::shared_ptr<Gate>)> start = [&](std::shared_ptr<Gate> gate) {
    viewModel->attachVideo(target.itemID, target.generationPath, video, widths,
                           [gate](std::optional<std::string> storeFailure) {
                             gate->resume(Outcome<std::optional<std::string>>::success(std::move(storeFailure)));
                           });
  };
  // A store that has begun is seen through: it either keeps the video whole or nothing.
  auto storing = awaitCallback<std::optional<std::string>>(std::move(start), false, false);
  const std::optional<std::string> storeFailure = co_await std::move(storing);
  if (storeFailure) {
    if (controllerAlive.lock()) {
      endFailed(*storeFailure);
    } else {
      model->setBusy(false);
    }
    co_return;
  }

  const double duration = result->durationSeconds;
  const double megabytes = static_cast<double>(data->size()) / 1048576.0;
  model->setStatusMessage(text(
      "✓ %lldpx で録画しました（%.1f秒 / %.1fMB）。幅を変えて他のサイズも録画できます。詳細画面から書き出せます。",
      {result->width, duration, megabytes}));
  viewModel->setWarningMessage(
      text("動画を保存しました（%lldpx / %.1f秒 / %.1fMB）。", {result->width, duration, megabytes}));
  model->setBusy(false);
  if (!controllerAlive.lock()) co_return;
  controller.play(SystemSound::glass);
  // Only the window that made this recording is closed, not one opened since. Dropping the task's
  // state first keeps close() from cancelling the very task that is calling it.
  if (controller.model_ == model) {
    controller.recordingTask_.reset();
    controller.close();
  }
}

}  // namespace kvn
