/*
 * Carries frame counts and a cancel request between a running export and whoever watches it.
 * Changes go out through one signal, while stopping goes through a stored callback that may arrive
 * before or after the cancel request. The three ending methods share one detach step, which
 * decides whether the outcome may still be posted.
 */
#include "KavennaApp/Library/GIFExportProgress.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include <glib.h>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KVNPlatform/Base/GLibPtr.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"

namespace kvn {

GIFExportProgress::GIFExportProgress() {
  const GCharPtr uuid(g_uuid_string_random());
  id_ = uuid.get();
}

GIFExportProgress::~GIFExportProgress() {
  if (task_) task_();
}

double GIFExportProgress::fractionCompleted() const {
  if (totalFrames_ <= 0) return 0.0;
  // The separate setters store counts unclamped, so 12 of 10 frames is capped here at 1.0.
  return std::min(static_cast<double>(completedFrames_) / static_cast<double>(totalFrames_), 1.0);
}

void GIFExportProgress::report(std::int64_t completed, std::int64_t total) {
  // The total is floored first because std::clamp needs an upper bound not below 0: report(120,
  // 100) stores 100 of 100, report(5, -1) stores 0 of 0.
  const std::int64_t knownTotal = std::max<std::int64_t>(total, 0);
  totalFrames_ = knownTotal;
  completedFrames_ = std::clamp<std::int64_t>(completed, 0, knownTotal);
  changed_.emit();
}

void GIFExportProgress::setCompletedFrames(std::int64_t frames) {
  completedFrames_ = frames;
  changed_.emit();
}

void GIFExportProgress::setTotalFrames(std::int64_t frames) {
  totalFrames_ = frames;
  changed_.emit();
}

void GIFExportProgress::setTask(Task task) {
  task_ = std::move(task);
  if (isCancelling_ && task_) task_();
}

void GIFExportProgress::cancel() {
  if (isCancelling_) return;
  // Set before the task runs, so a nested cancel() returns at once.
  isCancelling_ = true;
  if (task_) task_();
  changed_.emit();
}

void GIFExportProgress::complete(LibraryViewModel* viewModel, const std::string& fileName) {
  if (LibraryViewModel* shown = detachFromViewModel(viewModel)) {
    shown->setWarningMessage(KVNLocalization::text("GIF を書き出しました（%@）。", {fileName}));
  }
}

void GIFExportProgress::fail(LibraryViewModel* viewModel, const std::string& message) {
  if (LibraryViewModel* shown = detachFromViewModel(viewModel)) shown->setErrorMessage(message);
}

void GIFExportProgress::finishCancelled(LibraryViewModel* viewModel) {
  detachFromViewModel(viewModel);
}

LibraryViewModel* GIFExportProgress::detachFromViewModel(LibraryViewModel* viewModel) {
  // Dropped first so that the destructor does not cancel an export that has already ended.
  task_ = nullptr;
  if (!viewModel) return nullptr;
  const std::shared_ptr<GIFExportProgress>& shown = viewModel->gifExportProgress();
  if (!shown || shown->id() != id_) return nullptr;
  // This may release the last reference to this object, so callers go on with the returned view
  // model only.
  viewModel->setGIFExportProgress(nullptr);
  return viewModel;
}

}  // namespace kvn
