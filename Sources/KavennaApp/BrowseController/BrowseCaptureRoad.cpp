// The capture road of the browse-and-capture window: from the capture button to one capture
// attempt per shown width, which saving (BrowseCaptureSaving.cpp) turns into a generation.

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "KavennaApp/Browse/BrowseJavaScriptEvaluator.hpp"
#include "KavennaApp/Browse/BrowseModel.hpp"
#include "KavennaApp/Browse/BrowsePageHeightMeasurementPolicy.hpp"
#include "KavennaApp/BrowseController/BrowseCaptureRun.hpp"
#include "KavennaApp/BrowseController/BrowseCaptureWindowController.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/Services/AppLog.hpp"
#include "KavennaApp/Services/AppSettings.hpp"
#include "KavennaApp/Services/CaptureSettingsStore.hpp"
#include "KVNCaptureKit/Engine/CapturePipeline.hpp"
#include "KVNCaptureKit/Engine/WebKitCaptureWebView.hpp"
#include "KVNCore/Capture/CaptureParallelRetryPolicy.hpp"
#include "KVNCore/Capture/CaptureParallelismPolicy.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KVNPlatform/Base/PhysicalMemory.hpp"

namespace kvn {

namespace {

// A CapturePipeline behind the controller's pipeline interface.
class EnginePipeline : public BrowseCaptureWindowController::ActivePipeline {
 public:
  explicit EnginePipeline(CapturePageAppearance appearance) : pipeline_(nullptr, appearance) {}

  Task<CaptureAttempt> captureLive(std::shared_ptr<CaptureWebView> webView, ResponsiveWidth width,
                                   bool fetchMeta, CaptureSettings settings) override {
    return pipeline_.captureLive(std::move(webView), width, fetchMeta, std::move(settings));
  }
  void cancelActiveCapture() override { pipeline_.cancelActiveCapture(); }
  CapturePhaseTimes phaseTimes() const override { return pipeline_.lastPhaseTimes(); }

 private:
  CapturePipeline pipeline_;
};

// The user's page-height limit as a whole number of points: the configured limit when above
// 0, else the absolute ceiling.
std::int64_t pageHeightLimit(const CaptureSettings& settings) {
  const double limit =
      settings.maxPageHeight > 0 ? settings.maxPageHeight : CapturePipeline::hardMaxPageHeight;
  return static_cast<std::int64_t>(std::min(limit, CapturePipeline::hardMaxPageHeight));
}

std::string reasonText(const std::optional<FailureReason>& reason, std::string_view none) {
  return reason ? std::string(reason->rawValue()) : std::string(none);
}

}  // namespace

std::shared_ptr<BrowseCaptureWindowController::ActivePipeline>
BrowseCaptureWindowController::makeEnginePipeline(CapturePageAppearance appearance) {
  return std::make_shared<EnginePipeline>(appearance);
}

std::shared_ptr<BrowseCaptureWindowController::ActivePipeline>
BrowseCaptureWindowController::makePipeline(CapturePageAppearance appearance) const {
  return options_.makePipeline ? options_.makePipeline(appearance) : makeEnginePipeline(appearance);
}

void BrowseCaptureWindowController::play(SystemSound sound) const {
  if (options_.sounds) options_.sounds->play(sound);
}

void BrowseCaptureWindowController::captureLivePanes(bool deleteOriginItemAfterSuccess) {
  if (isCapturing_ || !viewModel_ || !browser_) return;
  if (!viewModel_->ensureWritableForIngest()) return;
  const std::optional<std::string> captureURL = browser_->captureTargetURL();
  if (!captureURL) return;

  isCapturing_ = true;
  browser_->setIsBusy(true);
  browser_->setCapturePhase(BrowseCapturePhase::capturing({}, 0, 1));
  browser_->setSyncPaused(true);
  browser_->setQueuedMessage(
      KVNLocalization::text(browser_->state().responsivePanesLoaded
                                ? "取り込み中…（表示中の各面の今の表示のまま）"
                                : "取り込み中…（PC幅の今の表示のまま）"),
      BrowseMessageKind::progress);

  auto run = std::make_shared<CaptureRun>(CaptureRun{
      .controller = self_,
      .browser = browser_,
      .viewModel = viewModel_,
      .captureURL = *captureURL,
      .deleteOriginItemAfterSuccess = deleteOriginItemAfterSuccess,
      // Every width of one capture uses the settings of the moment it started.
      .settings = CaptureSettingsStore::read(defaults_),
      .parallelWidthCapture = AppSettings::parallelWidthCaptureEnabled(defaults_),
      .physicalMemory =
          options_.physicalMemory ? options_.physicalMemory() : physicalMemoryBytes(),
      .cancellation = CancellationState::make(),
  });
  // The load counts at the press: a pane that loads anything from now on shows another page.
  for (std::size_t index = 0; index < run->loadStartsAtPress.size(); ++index) {
    run->loadStartsAtPress[index] = browser_->loadStarts(index);
  }
  captureTask_ = run->cancellation;
  Task<bool> task = runCapture(run);
  std::move(task).start(
      [run](Outcome<bool> outcome) {
        bool close = false;
        try {
          close = outcome.take();
        } catch (const CancellationError&) {
        } catch (const std::exception& error) {
          AppLog::capture().error(KVNLocalization::text(
              "取り込みブラウザ: 取り込みが中断しました: %@", {error.what()}));
        }
        if (BrowseCaptureWindowController* controller = run->owner()) {
          controller->finishCapture(run, close);
        } else {
          run->resetBrowser();
        }
      },
      run->cancellation);
}

void BrowseCaptureWindowController::cancelCapture() {
  if (captureTask_) captureTask_->cancel();
  for (const auto& pipeline : activePipelines_) pipeline->cancelActiveCapture();
  if (browser_) {
    browser_->setQueuedMessage(KVNLocalization::text("取り込みを中止しました"),
                               BrowseMessageKind::warning);
  }
}

void BrowseCaptureWindowController::finishCapture(const std::shared_ptr<CaptureRun>& run,
                                                  bool close) {
  run->resetBrowser();
  // A task of a window that was closed meanwhile no longer owns the controller's state.
  if (captureTask_ != run->cancellation) return;
  isCapturing_ = false;
  activePipelines_.clear();
  captureTask_.reset();
  if (close && window_ && browser_ == run->browser) closeWindow();
}

void BrowseCaptureWindowController::CaptureRun::resetBrowser() const {
  browser->setIsBusy(false);
  // Unpausing also ends every pane's echo window, so scroll synchronisation follows every
  // pane again at once.
  browser->setSyncPaused(false);
  browser->setCapturePhase(BrowseCapturePhase::idle());
}

Task<bool> BrowseCaptureWindowController::runCapture(std::shared_ptr<CaptureRun> run) {
  Task<CaptureAdjustments> preparing = run->browser->prepareAdjustmentsForCapture();
  CaptureAdjustments adjustments = co_await std::move(preparing);
  co_await checkCancellation();
  Task<std::vector<PaneCaptureTarget>> measuring = captureTargets(run);
  std::vector<PaneCaptureTarget> targets = co_await std::move(measuring);
  Task<Attempts> capturing = capture(run, targets);
  Attempts attempts = co_await std::move(capturing);
  Task<bool> saving = save(run, std::move(targets), std::move(attempts), std::move(adjustments));
  co_return co_await std::move(saving);
}

Task<std::vector<BrowseCaptureWindowController::PaneCaptureTarget>>
BrowseCaptureWindowController::captureTargets(std::shared_ptr<CaptureRun> run) {
  std::vector<PaneCaptureTarget> targets;
  // PC, then tablet and smartphone when shown; only the PC capture gathers the page's metadata.
  for (const BrowseModel::IndexedPane& shown : run->browser->activeIndexedPanes()) {
    targets.push_back({.webView = shown.pane->sharedView(),
                       .paneIndex = shown.index,
                       .width = BrowseModel::width(shown.index),
                       .fetchMeta = shown.index == 0,
                       .loadStartsAtPress = run->loadStartsAtPress.at(shown.index)});
  }
  const std::int64_t limit = pageHeightLimit(run->settings);
  // One pane after another, before any capture starts.
  for (PaneCaptureTarget& target : targets) {
    Task<std::int64_t> measuring = measurePageHeight(target.webView, limit);
    const std::int64_t heightPoints = std::min(co_await std::move(measuring), limit);
    const int widthPoints = run->settings.widths.points(target.width);
    target.estimatedBytes = CaptureParallelismPolicy::estimatedContextBytes(
        widthPoints, heightPoints,
        CapturePipeline::outputScale(run->settings.outputScale, widthPoints,
                                     static_cast<double>(heightPoints)));
  }
  co_return targets;
}

Task<std::int64_t> BrowseCaptureWindowController::measurePageHeight(
    std::shared_ptr<WebKitView> webView, std::int64_t fallback) {
  WebKitScriptResult value;
  try {
    Task<WebKitScriptResult> evaluating =
        BrowseJavaScriptEvaluator::evaluate(pageHeightScript, *webView, "");
    value = co_await std::move(evaluating);
  } catch (const CancellationError&) {
    throw;
  } catch (...) {
    // A page that cannot be measured is taken to be as tall as the limit.
  }
  co_return BrowsePageHeightMeasurementPolicy::resolvedHeight(value, fallback);
}

Task<BrowseCaptureWindowController::Attempts> BrowseCaptureWindowController::capture(
    std::shared_ptr<CaptureRun> run, std::vector<PaneCaptureTarget> targets) {
  const auto total = static_cast<std::int64_t>(targets.size());
  int parallelism = 1;
  if (run->parallelWidthCapture) {
    std::vector<std::uint64_t> estimates;
    for (const PaneCaptureTarget& target : targets) estimates.push_back(target.estimatedBytes);
    parallelism = CaptureParallelismPolicy::parallelism(estimates, run->physicalMemory);
  }
  AppLog::capture().info(
      KVNLocalization::text("取り込みブラウザ: 幅の同時撮影数を %lld に決定", {parallelism}));

  std::vector<PaneCaptureTarget> ordered = targets;
  if (parallelism >= 2) {
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const PaneCaptureTarget& a, const PaneCaptureTarget& b) {
                       return a.estimatedBytes < b.estimatedBytes;
                     });
  }

  auto attempts = std::make_shared<Attempts>();
  const std::size_t step = static_cast<std::size_t>(parallelism);
  for (std::size_t start = 0; start < ordered.size(); start += step) {
    if (run->cancellation->isCancelled()) co_return *attempts;
    std::vector<PaneCaptureTarget> batch(
        ordered.begin() + static_cast<std::ptrdiff_t>(start),
        ordered.begin() + static_cast<std::ptrdiff_t>(std::min(start + step, ordered.size())));
    Task<void> batchRun = captureBatch(run, std::move(batch), attempts, /*retrying=*/false, total);
    co_await std::move(batchRun);
  }

  std::vector<CaptureParallelRetryPolicy::WidthAttempt> outcomes;
  for (const PaneCaptureTarget& target : targets) {
    if (const auto found = attempts->find(target.width); found != attempts->end()) {
      outcomes.push_back({.width = target.width, .status = found->second.status});
    }
  }
  for (const ResponsiveWidth width :
       CaptureParallelRetryPolicy::widthsToRetry(parallelism, outcomes)) {
    if (run->cancellation->isCancelled()) break;
    const auto target = std::find_if(targets.begin(), targets.end(),
                                     [&](const PaneCaptureTarget& t) { return t.width == width; });
    AppLog::capture().error(KVNLocalization::text(
        "取り込みブラウザ: 並列撮影に失敗した %@ 面を単独で1回再試行（理由: %@）",
        {width.label(), reasonText(attempts->at(width).failureReason, "unknown")}));
    Task<void> retry = captureBatch(run, {*target}, attempts, /*retrying=*/true, total);
    co_await std::move(retry);
    const CaptureAttempt& again = attempts->at(width);
    AppLog::capture().info(KVNLocalization::text(
        "取り込みブラウザ: %@ 面の単独再試行を完了（結果: %@、理由: %@）",
        {width.label(), again.status.rawValue(), reasonText(again.failureReason, "none")}));
  }
  if (BrowseCaptureWindowController* controller = run->owner()) {
    if (controller->captureTask_ == run->cancellation) controller->activePipelines_.clear();
  }
  co_return *attempts;
}

Task<void> BrowseCaptureWindowController::captureBatch(std::shared_ptr<CaptureRun> run,
                                                       std::vector<PaneCaptureTarget> batch,
                                                       std::shared_ptr<Attempts> attempts,
                                                       bool retrying, std::int64_t total) {
  BrowseCaptureWindowController* controller = run->owner();
  if (!controller) throw CancellationError();
  std::vector<ResponsiveWidth> widths;
  std::vector<std::shared_ptr<ActivePipeline>> pipelines;
  for (const PaneCaptureTarget& target : batch) {
    widths.push_back(target.width);
    pipelines.push_back(controller->makePipeline(run->browser->state().pageAppearance));
  }
  if (controller->captureTask_ == run->cancellation) controller->activePipelines_ = pipelines;
  run->browser->setCapturePhase(BrowseCapturePhase::capturing(widths, run->completedRuns, total));

  // Every member runs at once on the main loop, each in a task of its own; the batch ends when
  // the last has returned. Cancelling the capture cancels them, and the pipelines, told by
  // cancelCapture or the window's closing, end at once with a failed attempt.
  std::function<void(std::shared_ptr<AsyncCallGate<bool>>)> start =
      [run, batch, pipelines, attempts, widths, total, retrying](std::shared_ptr<AsyncCallGate<bool>> gate) {
        auto remaining = std::make_shared<std::size_t>(batch.size());
        auto children = std::make_shared<std::vector<std::shared_ptr<CancellationState>>>();
        auto registration = std::make_shared<CancellationRegistration>();
        for (std::size_t i = 0; i < batch.size(); ++i) {
          const PaneCaptureTarget& target = batch[i];
          auto webView = std::make_shared<WebKitCaptureWebView>(target.webView);
          Task<CaptureAttempt> child = pipelines[i]->captureLive(
              std::move(webView), target.width, target.fetchMeta, run->settings);
          const ResponsiveWidth width = target.width;
          children->push_back(std::move(child).start(
              [run, attempts, widths, total, retrying, width, remaining, gate,
               registration, pipeline = pipelines[i]](Outcome<CaptureAttempt> outcome) {
                CaptureAttempt attempt{.status = CaptureStatus::failed,
                                       .failureReason = FailureReason::renderError};
                try {
                  attempt = outcome.take();
                } catch (...) {
                }
                attempts->insert_or_assign(width, std::move(attempt));
                // A retry replaces an attempt; it does not count as another finished run.
                if (!retrying) {
                  ++run->completedRuns;
                  run->browser->setCapturePhase(
                      BrowseCapturePhase::capturing(widths, run->completedRuns, total));
                }
                if (--*remaining == 0) {
                  registration->reset();
                  gate->resume(Outcome<bool>::success(true));
                }
              }));
        }
        *registration = CancellationRegistration(run->cancellation, [children] {
          for (const auto& child : *children) child->cancel();
        });
      };
  auto waiting = awaitCallback<bool>(std::move(start), /*startWhenCancelled=*/false,
                                     /*cancellationEndsWait=*/false);
  co_await waiting;
}

}  // namespace kvn
