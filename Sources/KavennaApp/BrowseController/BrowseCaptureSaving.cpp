// Saving a capture of the browse-and-capture window: the second half of the capture task that
// BrowseCaptureRoad.cpp starts. The PC attempt becomes the generation, the other widths its
// variants; nothing is stored when a pane showed another page meanwhile.

#include <stop_token>
#include <utility>

#include "KavennaApp/Browse/BrowseModel.hpp"
#include "KavennaApp/BrowseController/BrowseCaptureRun.hpp"
#include "KavennaApp/BrowseController/BrowseCaptureWindowController.hpp"
#include "KavennaApp/Library/IncompleteWidthCaptureAlert.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/Services/AppLog.hpp"
#include "KavennaApp/Services/AppSettings.hpp"
#include "KVNCaptureKit/Fetch/URLLogFormatter.hpp"
#include "KVNCaptureKit/Images/CaptureChangeDetector.hpp"
#include "KVNCore/URL/URLComponents.hpp"
#include "KVNCore/URL/URLNormalizer.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"

namespace kvn {

namespace {

// The hidden regions of `width` when the page reported any, else its count.
void takeAdjustments(CaptureAdjustments& record, const CaptureAdjustments& prepared,
                     ResponsiveWidth width) {
  // An empty list falls through to the count, so a width whose page reported only a number still
  // enters the record.
  const auto& regions = prepared.regions(width);
  if (!regions.empty()) {
    record.setRegions(regions, width);
  } else {
    record.setCount(prepared.count(width), width);
  }
}

// The optionals tested here are the ones save dereferences when it builds a variant, so a test
// dropped here would let it read an empty optional. A buffer of zero bytes counts as no image. The
// scale is not asked for, because save puts 1.0 in its place.
bool hasImage(const CaptureAttempt& attempt) {
  return attempt.status == CaptureStatus::succeeded && attempt.imageData &&
         !attempt.imageData->empty() && attempt.format && attempt.pixelWidth &&
         attempt.pixelHeight;
}

// The short form of a URL for messages, or `fallback` when the text is no URL.
std::string hostAndPathOr(const std::string& url, const std::string& fallback) {
  if (!URLComponents::parse(url)) return fallback;
  std::string text = URLLogFormatter::hostAndPath(url);
  return text.empty() ? fallback : text;
}

// The first loaded item whose URL names the same page as `url`; null when there is none.
LibraryItem itemForPage(const LibraryViewModel& viewModel, const std::string& url) {
  // Both sides go through the normalizer, so spellings it treats as equal find the same item. Each
  // call normalizes the loaded URLs again until one matches.
  const std::string normalized = URLNormalizer::normalize(url);
  const LibraryItemList items = viewModel.items();
  for (const LibraryItem& item : *items) {
    if (URLNormalizer::normalize(item->url) == normalized) return item;
  }
  return nullptr;
}

std::string appended(const std::optional<std::string>& text, std::string_view separator,
                     const std::string& sentence) {
  return text ? *text + std::string(separator) + sentence : std::string(separator) + sentence;
}

}  // namespace

// The test has two parts: the pane started no load since the press, and its address still
// normalizes to the captured one. With a load count of 4 at the press and 5 now, the answer is
// false even when the address is the same.
bool BrowseCaptureWindowController::isSameCapturePage(const std::string& expected,
                                                      BrowseModel& browser,
                                                      const PaneCaptureTarget& target) {
  // The count goes first because a load that ends on the same address would pass the URL
  // comparison below.
  if (browser.loadStarts(target.paneIndex) != target.loadStartsAtPress) return false;
  // A pane whose page process ended has no URL any more; its page did not move, its capture
  // failed.
  if (const auto failure = browser.paneFailure(target.paneIndex); failure && failure->processEnd) {
    return URLNormalizer::normalize(failure->url) == URLNormalizer::normalize(expected);
  }
  const std::string current = browser.pane(target.paneIndex).url();
  // A pane without an address cannot be shown to be on the page, so it counts as moved.
  if (current.empty()) return false;
  return URLNormalizer::normalize(current) == URLNormalizer::normalize(expected);
}

// The browse window's message needs only the model, which the run holds. The library's message and
// the sound wait for the owner check, since the controller may have gone during the capture.
// Earlier capture messages are cleared before the new one is set, so that the clearing cannot take
// it along.
void BrowseCaptureWindowController::reportNavigationDuringCapture(CaptureRun& run) {
  run.browser->setQueuedMessage(
      KVNLocalization::text(
          "取り込み中にページが移動したため、保存しませんでした。表示を確認してもう一度取り込んでください。"),
      BrowseMessageKind::error);
  if (BrowseCaptureWindowController* controller = run.owner()) {
    run.viewModel->clearEarlierCaptureMessages();
    run.viewModel->setErrorMessage(
        KVNLocalization::text("取り込み中にURLが変わったため、誤ったページへの保存を防止しました。"),
        LibraryViewModel::MessageSource::capture);
    controller->play(SystemSound::basso);
  }
}

// Each missing step, from no item to no stored path, gives nullopt, and save then goes on without
// a comparison.
std::optional<std::filesystem::path> BrowseCaptureWindowController::previousSuccessfulImageURL(
    const std::string& urlString, const LibraryViewModel& viewModel) {
  const LibraryItem item = itemForPage(viewModel, urlString);
  if (!item) return std::nullopt;
  const std::optional<CaptureGeneration> latest = item->latestSuccessfulGeneration();
  if (!latest || !latest->path) return std::nullopt;
  // A path the store refuses with an exception costs only the comparison, not the capture being
  // saved.
  try {
    return viewModel.store().imageURL(item->id, *latest->path);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The item is looked up anew on each call from the model's start URL, so the answer follows the
// loaded library and not the page a pane has since moved to.
LibraryItem BrowseCaptureWindowController::originItem() const {
  if (!viewModel_ || !browser_) return nullptr;
  const std::optional<std::string>& start = browser_->state().captureStartURL;
  return start ? itemForPage(*viewModel_, *start) : nullptr;
}

LibraryItem BrowseCaptureWindowController::originItemForDeletion() const {
  const LibraryItem item = originItem();
  if (!item) return nullptr;
  // One success anywhere in the history keeps the item: failed, succeeded, failed gives null,
  // while only failures, or no captures at all, give the item.
  for (const CaptureGeneration& generation : item->captures) {
    if (generation.captureStatus == CaptureStatus::succeeded) return nullptr;
  }
  return item;
}

// Eligibility is worked out again here, after the store has finished, because the library may have
// changed since the user asked for the deletion.
void BrowseCaptureWindowController::deleteOriginItemIfStillEligible(
    const std::string& capturedItemID) {
  const LibraryItem origin = originItemForDeletion();
  // The id test protects the item just captured: its loaded copy may not show the new generation
  // yet and could still look as if it had never succeeded.
  if (!origin || origin->id == capturedItemID) return;
  viewModel_->setWarningMessage(
      KVNLocalization::text("取り込み成功。元のページ（%@）を削除しました。",
                            {hostAndPathOr(origin->url, origin->url)}),
      LibraryViewModel::MessageSource::capture);
  viewModel_->deleteItem(origin->id);
}

// Being static, the task keeps the run alive itself and asks run->owner() again after waits, as
// the controller can be destroyed meanwhile. True means that the PC capture was stored as a
// success. A failed PC capture is stored too but gives false, and a cancellation leaves as an
// exception.
Task<bool> BrowseCaptureWindowController::save(std::shared_ptr<CaptureRun> run,
                                               std::vector<PaneCaptureTarget> targets,
                                               Attempts attempts,
                                               CaptureAdjustments prepared) {
  BrowseModel& browser = *run->browser;
  co_await checkCancellation();
  // One moved pane discards the whole set, since the widths are stored together as one page: if
  // the third of three panes moved, the two good captures are dropped as well.
  for (const PaneCaptureTarget& target : targets) {
    if (!isSameCapturePage(run->captureURL, browser, target)) {
      reportNavigationDuringCapture(*run);
      co_return false;
    }
  }
  const auto pc = attempts.find(ResponsiveWidth::pc);
  if (pc == attempts.end()) co_return false;

  CaptureAttempt generation = pc->second;
  // When PC failed, the block below is skipped: the images of the other widths are not stored, and
  // both width lists stay empty.
  const bool pcSucceeded = generation.status == CaptureStatus::succeeded;
  // The widths in capture order that gave no image; the variants that did.
  std::vector<ResponsiveWidth> failedWidths;
  std::vector<ResponsiveWidth> succeededWidths;
  if (pcSucceeded) {
    // The record starts at zero and takes in only widths that gave an image, so what was hidden at
    // a failed width does not count.
    CaptureAdjustments record(0, 0, 0);
    takeAdjustments(record, prepared, ResponsiveWidth::pc);
    // The attempted widths come from the targets, not from the results. With PC and two variants
    // shown and one variant failing, two widths are listed here and one variant image is stored,
    // which tells a failed width from one never tried.
    generation.attemptedVariantWidths.clear();
    for (const PaneCaptureTarget& target : targets) {
      if (target.width != ResponsiveWidth::pc) {
        generation.attemptedVariantWidths.push_back(target.width);
      }
    }
    std::vector<CaptureVariantImage> variants;
    // Variants are stored in the fixed order of variantCases, whatever the order of the panes. A
    // width without an attempt is passed over here; if it was a target, the loop further down
    // counts it as failed.
    for (const ResponsiveWidth width : ResponsiveWidth::variantCases) {
      const auto found = attempts.find(width);
      if (found == attempts.end()) continue;
      const CaptureAttempt& attempt = found->second;
      if (hasImage(attempt)) {
        variants.push_back({.width = width,
                            .imageData = *attempt.imageData,
                            .format = *attempt.format,
                            .pixelWidth = *attempt.pixelWidth,
                            .pixelHeight = *attempt.pixelHeight,
                            .scale = attempt.scale.value_or(1.0)});
        takeAdjustments(record, prepared, width);
      } else {
        AppLog::capture().error(
            KVNLocalization::text("取り込みブラウザ: レスポンシブ %@ 面の撮影に失敗（PC "
                                  "は成功済みのため世代は成功扱い・該当幅は null）",
                                  {width.label()}));
      }
    }
    generation.variants = std::move(variants);
    if (record.totalCount() > 0) {
      generation.adjustments = record;
    } else {
      // The generation is a copy of the PC attempt, so the reset also removes an adjustment record
      // that came with it.
      generation.adjustments.reset();
    }
    // A width without an image was not captured, whatever its status says.
    for (const PaneCaptureTarget& target : targets) {
      // A target without any attempt counts as failed, and both lists keep the order of the
      // targets.
      const auto found = attempts.find(target.width);
      const bool captured =
          found != attempts.end() &&
          (target.width == ResponsiveWidth::pc ? pcSucceeded : hasImage(found->second));
      (captured ? succeededWidths : failedWidths).push_back(target.width);
    }
  }

  co_await checkCancellation();
  // Calling front() needs at least one target, which the caller has to supply.
  if (!isSameCapturePage(run->captureURL, browser, targets.front())) {
    reportNavigationDuringCapture(*run);
    co_return false;
  }

  // The image is tested separately because pcSucceeded looks at the status alone.
  if (pcSucceeded && generation.imageData) {
    if (!run->owner()) throw CancellationError();
    // The lookup has to come before the store writes: afterwards the latest successful generation
    // could be this very capture, compared with itself.
    const std::optional<std::filesystem::path> previous =
        previousSuccessfulImageURL(run->captureURL, *run->viewModel);
    if (previous) {
      // The comparison decodes two full-page images: on a worker, stopped when the capture is.
      auto image = std::make_shared<const std::vector<std::uint8_t>>(*generation.imageData);
      std::stop_source stop;
      // Copies of a stop source share one state, so the request made through the captured copy
      // reaches the token given to the worker. The registration lives to the end of this block and
      // so covers the whole wait.
      const CancellationRegistration stopping(run->cancellation,
                                              [stop]() mutable { stop.request_stop(); });
      // The closure owns its image buffer and path, so the worker does not touch the generation.
      // It watches the stop token and ignores the state it is handed.
      std::function<std::optional<CaptureChangeDetector::Result>(const CancellationState&)>
          comparing = [image, path = *previous, token = stop.get_token()](const CancellationState&) {
            return CaptureChangeDetector::compare(*image, path, token);
          };
      Task<std::optional<CaptureChangeDetector::Result>> detecting =
          runOnWorker<std::optional<CaptureChangeDetector::Result>>(std::move(comparing));
      const std::optional<CaptureChangeDetector::Result> result =
          co_await std::move(detecting);
      // Without a result both fields stay unset, which means unknown and not unchanged.
      generation.changed = result ? std::optional<bool>(result->changed) : std::nullopt;
      generation.changedRatio = result ? std::optional<double>(result->ratio) : std::nullopt;
    }
  }

  // This is the last point where cancelling keeps the capture out of the library.
  co_await checkCancellation();
  if (!run->owner()) throw CancellationError();
  browser.setCapturePhase(BrowseCapturePhase::saving());
  LibraryViewModel& viewModel = *run->viewModel;
  // Once the load limit is reached the loaded list may be incomplete, so the store gets no list
  // instead of one that could lack the page.
  const LibraryItemList knownItems =
      viewModel.libraryLoadLimitReached() ? nullptr : viewModel.items();

  // The store writes on the library's edit worker, behind the edits asked for before; once it
  // has started, it runs to its end.
  auto storing = std::make_shared<const CaptureAttempt>(std::move(generation));
  std::function<void(std::shared_ptr<AsyncCallGate<ItemMetadata>>)> ingesting =
      [&viewModel, storing, knownItems, url = run->captureURL](
          std::shared_ptr<AsyncCallGate<ItemMetadata>> gate) {
        // The inner closure runs later on the worker and therefore holds copies and shared
        // pointers. The view model is used only to queue the edit.
        viewModel.enqueueLibraryEdit(
            [gate, storing, knownItems, url](const LibraryStore& store) -> std::function<void()> {
              // Both outcomes must resume the gate, as cancellation does not end the wait and a
              // missed resume would leave the task suspended. The item records are copied here,
              // off the main thread.
              try {
                std::vector<ItemMetadata> known;
                if (knownItems) {
                  known.reserve(knownItems->size());
                  for (const LibraryItem& item : *knownItems) known.push_back(*item);
                }
                gate->resume(Outcome<ItemMetadata>::success(
                    store.ingest(url, *storing, std::nullopt, knownItems ? &known : nullptr)));
              } catch (...) {
                gate->resume(Outcome<ItemMetadata>::failure(std::current_exception()));
              }
              return nullptr;
            });
      };
  // A late cancellation neither prevents the write nor abandons the wait, so what is reported
  // below matches what the store did.
  auto waiting = awaitCallback<ItemMetadata>(std::move(ingesting), /*startWhenCancelled=*/true,
                                             /*cancellationEndsWait=*/false);
  std::optional<ItemMetadata> item;
  try {
    item = co_await waiting;
  } catch (const std::exception& error) {
    AppLog::capture().error(
        KVNLocalization::text("取り込みブラウザ: 保存に失敗しました: %@", {error.what()}));
  }
  // If the controller went away during the write, the stored capture stays and nobody is told.
  BrowseCaptureWindowController* controller = run->owner();
  if (!controller) co_return false;
  if (!item) {
    browser.setQueuedMessage(KVNLocalization::text("取り込みに失敗しました"),
                             BrowseMessageKind::error);
    viewModel.clearEarlierCaptureMessages();
    viewModel.setErrorMessage(
        KVNLocalization::text("取り込みに失敗しました（対象: %@）。",
                              {hostAndPathOr(run->captureURL, KVNLocalization::text("（URL 不明）"))}),
        LibraryViewModel::MessageSource::capture);
    controller->play(SystemSound::basso);
    co_return false;
  }

  viewModel.finishCaptureBookkeeping(item->id, pcSucceeded);
  // This capture's outcome, failed or not, takes the place of what earlier ones said.
  viewModel.clearEarlierCaptureMessages();
  constexpr auto fromCapture = LibraryViewModel::MessageSource::capture;

  const bool showsVariants = !browser.variantPanes().empty();
  // The PC pane is not among the variant panes, hence the added one: two variant panes give 3.
  const auto panes = static_cast<std::int64_t>(browser.variantPanes().size() + 1);
  // The failed attempt is already stored at this point. Returning here also keeps the origin item
  // from being deleted.
  if (!pcSucceeded) {
    browser.setQueuedMessage(KVNLocalization::text("キャプチャに失敗しました（撮影失敗として記録）"),
                             BrowseMessageKind::error);
    controller->play(SystemSound::basso);
    co_return false;
  }
  browser.setQueuedMessage(
      showsVariants
          ? KVNLocalization::text("✓ %lld面を取り込みました（PC正＋追従幅をバリアント保存）", {panes})
          : KVNLocalization::text("✓ PC幅を取り込みました"),
      BrowseMessageKind::success);
  controller->play(SystemSound::glass);

  if (!failedWidths.empty()) {
    // The alert carries the outcome for incomplete widths, so no warning text stands beside it.
    viewModel.setWarningMessage(std::nullopt);
    viewModel.setIncompleteWidthCaptureAlert(IncompleteWidthCaptureAlert{
        .failedWidths = failedWidths,
        .succeededWidths = succeededWidths,
        .suggestsDisablingSeamCorrection = AppSettings::seamCorrectionEnabled(controller->defaults_),
    });
  } else {
    viewModel.setWarningMessage(showsVariants
                                    ? KVNLocalization::text("%lld面を取り込みました。", {panes})
                                    : KVNLocalization::text("PC幅を取り込みました。"),
                                fromCapture);
  }
  // Comparing with false matches only a known lack of change. An unset value, as after a first
  // capture, does not match, whereas a plain negation would treat it as unchanged. The generation
  // itself was moved into storing.
  if (storing->changed == false) {
    const std::string sentence = KVNLocalization::text("前回からほぼ変化はありません。");
    browser.setQueuedMessage(appended(browser.state().queuedMessage, " ", sentence),
                             browser.state().queuedMessageKind);
    // Japanese runs sentences together; other languages put a space between them.
    const bool japanese = std::string_view(KVNLocalization::activeLocale().getLanguage()) == "ja";
    viewModel.setWarningMessage(appended(viewModel.warningMessage(), japanese ? "" : " ", sentence),
                                fromCapture);
  }
  // The deletion comes last, when the new capture is stored and its item id is known.
  if (run->deleteOriginItemAfterSuccess) controller->deleteOriginItemIfStillEligible(item->id);
  co_return true;
}

}  // namespace kvn
