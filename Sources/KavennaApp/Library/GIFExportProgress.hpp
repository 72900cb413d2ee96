#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <sigc++/signal.h>

namespace kvn {

class LibraryViewModel;

// One GIF export while it runs: the frames rendered so far, whether the user asked to cancel,
// and the means to stop the export. The export's worker reports frame counts into it (on the
// main thread), the progress sheet shows them and sets the cancel request, and the view model
// publishes the one export it shows as `gifExportProgress`, which keeps the sheet open. When the
// export ends the progress detaches itself from the view model, which closes the sheet, and
// writes the outcome into the view model's message slots, but only while it is still the
// export the view model shows. Main thread only; shared, so the worker's reports can find out
// that it is gone.
class GIFExportProgress {
 public:
  // Stops the export (requests its stop); the export itself notices and ends.
  using Task = std::function<void()>;

  GIFExportProgress();
  // A progress that still holds its task cancels it.
  ~GIFExportProgress();
  GIFExportProgress(const GIFExportProgress&) = delete;
  GIFExportProgress& operator=(const GIFExportProgress&) = delete;

  // A random UUID fixed at creation.
  const std::string& id() const { return id_; }

  std::int64_t completedFrames() const { return completedFrames_; }
  // 0 until the export knows its total.
  std::int64_t totalFrames() const { return totalFrames_; }
  bool isCancelling() const { return isCancelling_; }
  // 0 while no total is known, else completed ÷ total, at most 1.
  double fractionCompleted() const;

  // The export's report: total = max(total, 0), then completed clamped to 0…total.
  void report(std::int64_t completed, std::int64_t total);
  void setCompletedFrames(std::int64_t frames);
  void setTotalFrames(std::int64_t frames);

  // The export's means of stopping; when the user has already pressed cancel, it is used at
  // once.
  void setTask(Task task);
  bool hasTask() const { return static_cast<bool>(task_); }

  // The sheet's cancel button: the first press marks the progress as cancelling and cancels the
  // task, later presses do nothing.
  void cancel();

  // The export's outcome. Each detaches the progress from `viewModel` (none: it is gone) and,
  // only when it was the view model's current export, posts "GIF を書き出しました（%@）。"
  // with the file name into the notice slot, the given (already localized) message into the
  // error slot, or nothing after a cancellation.
  void complete(LibraryViewModel* viewModel, const std::string& fileName);
  void fail(LibraryViewModel* viewModel, const std::string& message);
  void finishCancelled(LibraryViewModel* viewModel);

  // Emitted after every change of a shown field.
  sigc::signal<void()>& signalChanged() { return changed_; }

 private:
  // Drops the task (without cancelling it); when the view model shows this progress, clears
  // its field and returns it, else none.
  LibraryViewModel* detachFromViewModel(LibraryViewModel* viewModel);

  std::string id_;
  std::int64_t completedFrames_ = 0;
  std::int64_t totalFrames_ = 0;
  bool isCancelling_ = false;
  Task task_;
  sigc::signal<void()> changed_;
};

}  // namespace kvn
