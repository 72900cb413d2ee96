/*
 * Runs reminder passes that start on the main thread, do their store work in a library edit and
 * return to the main thread with the results. Starting runs one pass and arms a one-shot timer
 * that rearms itself after each timed pass; a wake adds a single extra pass. Each queued step
 * reaches the runner through a shared pointer cell that the destructor empties, so late steps do
 * nothing.
 */
#include "KavennaApp/Library/ScheduleRunner.hpp"

#include <utility>

#include <glibmm/main.h>

#include "KVNCore/Records/KVNDateFormat.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Library/CardImagePaths.hpp"
#include "KavennaApp/Library/ErrorDescription.hpp"
#include "KavennaApp/Services/AppLog.hpp"

namespace kvn {

namespace {

void runAfterOnMainLoop(std::chrono::milliseconds delay, std::function<void()> work) {
  // The narrowing to unsigned is harmless for the delays used here: 30 minutes is 1,800,000 ms.
  Glib::signal_timeout().connect_once(std::move(work), static_cast<unsigned>(delay.count()));
}

// Runs `step` with the runner when it still exists.
template <typename Step>
auto whileAlive(const std::shared_ptr<ScheduleRunner*>& self, Step step) {
  return [weak = std::weak_ptr<ScheduleRunner*>(self), step = std::move(step)]() mutable {
    // Both tests are needed: the cell may be gone, or still held by a queued edit but already
    // emptied by the destructor.
    if (const auto runner = weak.lock(); runner && *runner) step(**runner);
  };
}

}  // namespace

ScheduleRunner::ScheduleRunner(Services services)
    : services_(std::move(services)), self_(std::make_shared<ScheduleRunner*>(this)) {
  if (!services_.timer) services_.timer = runAfterOnMainLoop;
}

// A queued edit holds its own reference to the cell, so releasing ours would not be enough to stop
// its result step.
ScheduleRunner::~ScheduleRunner() { *self_ = nullptr; }

void ScheduleRunner::start() {
  if (started_) return;
  started_ = true;
  checkDueSchedules();
  scheduleTimedCheck();
}

void ScheduleRunner::scheduleTimedCheck() {
  // Rearmed only after the pass has been queued, so one timed chain exists as long as start() lets
  // only its first call through.
  services_.timer(checkInterval, whileAlive(self_, [](ScheduleRunner& runner) {
                    runner.checkDueSchedules();
                    runner.scheduleTimedCheck();
                  }));
}

void ScheduleRunner::computerDidWake() {
  if (!started_) return;
  AppLog::schedule().info(KVNLocalization::text(
      "スリープからの復帰を受け取りました。少し待ってから撮影リマインダーを確認します。"));
  services_.timer(wakeDelay, whileAlive(self_, [](ScheduleRunner& runner) {
                    runner.checkDueSchedules();
                  }));
}

void ScheduleRunner::checkDueSchedules() {
  std::vector<std::string> ids;
  for (const LibraryItem& item : *services_.viewModel.items()) {
    if (item->schedule) ids.push_back(item->id);
  }
  if (ids.empty()) return;
  const Date now = services_.clock();
  // The edit gets copies of the ids, the time and the cell, and never touches the runner itself,
  // which belongs to the main thread.
  services_.viewModel.enqueueLibraryEdit(
      [ids = std::move(ids), now, self = self_](const LibraryStore& store) {
        std::vector<ReminderDueCheck::ItemOutcome> outcomes;
        outcomes.reserve(ids.size());
        for (const std::string& id : ids) outcomes.push_back(ReminderDueCheck::check(store, id, now));
        std::vector<LibraryViewModel::RereadRecord> records;
        for (ReminderDueCheck::ItemOutcome& outcome : outcomes) {
          // Moves the record out of its outcome; finishPass reads only the status, error and due
          // fields that remain.
          if (outcome.record) records.push_back({.record = std::move(*outcome.record)});
        }
        // Uses the same limit as finishPass: 64 records get their image paths here and are
        // replaced singly, while 65 lead to a reload, which makes no use of these paths.
        if (records.size() <= maximumRecordsReplacedOneByOne) {
          for (LibraryViewModel::RereadRecord& reread : records) {
            reread.cardImages = CardImagePaths::resolve(store, reread.record);
          }
        }
        return std::function<void()>(whileAlive(
            self, [outcomes = std::move(outcomes),
                   records = std::move(records)](ScheduleRunner& runner) mutable {
              runner.finishPass(std::move(outcomes), std::move(records));
            }));
      });
}

void ScheduleRunner::finishPass(std::vector<ReminderDueCheck::ItemOutcome> outcomes,
                                std::vector<LibraryViewModel::RereadRecord> records) {
  LibraryViewModel& viewModel = services_.viewModel;
  std::int64_t newlyDue = 0;
  for (ReminderDueCheck::ItemOutcome& outcome : outcomes) {
    if (outcome.status == LibraryItemEdit::Status::saveFailed) {
      viewModel.setErrorMessage(KVNLocalization::text("撮影リマインダーの状態を保存できません: %@",
                                                      {ErrorDescription::of(outcome.error)}));
    }
    // Also logged for items that were waiting before, so a pass can log more marks than it counts
    // as newly due.
    if (outcome.markedFor) {
      AppLog::schedule().info(
          KVNLocalization::text("撮影リマインダーを撮影待ちへ追加しました（予定: %@）",
                                {KVNDateFormat::string(*outcome.markedFor)}));
    }
    if (outcome.newlyDue) ++newlyDue;
  }
  if (records.size() > maximumRecordsReplacedOneByOne) {
    viewModel.reload();
  } else {
    viewModel.refreshItems(std::move(records));
  }
  // Errors and refreshed records are already handled by now; only the announcement is skipped.
  if (newlyDue == 0) return;
  if (services_.notifyCaptureReminders) services_.notifyCaptureReminders(newlyDue);
  viewModel.setWarningMessage(KVNLocalization::text("撮影待ちに %lld 件追加しました。", {newlyDue}));
}

}  // namespace kvn
