/*
 * Decides what one check changes in a reminder's schedule, and applies that to a stored item. The
 * decision works on a copy and hands it back only when something differs, so an unchanged item is
 * not saved. The item check runs the decision inside the store edit, on the record just loaded,
 * then combines it with the save's status: only a saved mark is reported as due.
 */
#include "KavennaApp/Library/ReminderDueCheck.hpp"

#include "KVNCore/Schedule/CronSchedule.hpp"
#include "KVNCore/Schedule/ScheduleCatchUp.hpp"

namespace kvn::ReminderDueCheck {

Decision decide(const ScheduleInfo& schedule, Date now) {
  const std::optional<CronSchedule> rule = CronSchedule::storedReminderRule(schedule.rule);
  if (!rule) return {};
  const date::time_zone* zone = schedule.timeZone();

  ScheduleInfo updated = schedule;
  // A last run stamped by a clock that ran ahead is brought back to now and stored, so the
  // checks after this one start from a moment that has passed.
  bool changed = ScheduleCatchUp::treatFutureLastRunAsPresent(updated, now);
  Decision decision;
  const std::optional<Date> reference = ScheduleCatchUp::referenceMoment(updated, now);
  // Without a reference moment there is no span to search for due occurrences, so only the next
  // run is set.
  if (!reference) {
    const std::optional<Date> next = rule->nextRun(now, zone);
    if (next != updated.nextRun) {
      updated.nextRun = next;
      changed = true;
    }
  } else {
    const ScheduleCatchUp::Evaluation evaluation =
        ScheduleCatchUp::evaluate(*rule, zone, *reference, now);
    if (evaluation.shouldRunNow && evaluation.scheduledFor) {
      decision.markedDue = true;
      decision.scheduledFor = evaluation.scheduledFor;
      // Read from the untouched input, since the copy's due date is overwritten just below.
      decision.wasWaiting = schedule.reminderDueAt.has_value();
      // Moves the start of the next check to now, so the same occurrence is not found due again.
      updated.lastRun = now;
      updated.reminderDueAt = evaluation.scheduledFor;
      updated.appendMissedRuns(evaluation.missedRuns);
      updated.nextRun = rule->nextRun(now, zone);
      changed = true;
    } else if (evaluation.nextRun != updated.nextRun) {
      updated.nextRun = evaluation.nextRun;
      changed = true;
    }
  }
  if (changed) decision.schedule = std::move(updated);
  return decision;
}

ItemOutcome check(const LibraryStore& store, std::string_view id, Date now) {
  Decision decision;
  LibraryItemEdit::Result result = LibraryItemEdit::apply(store, id, [&](ItemMetadata& item) {
    // An item whose reminder was removed since the pass began is left alone.
    if (!item.schedule) return false;
    decision = decide(*item.schedule, now);
    if (!decision.schedule) return false;
    item.schedule = std::move(decision.schedule);
    return true;
  });
  // A failed save leaves the stored schedule as it was, so its mark must not be counted.
  const bool saved = result.status == LibraryItemEdit::Status::saved;
  return ItemOutcome{
      .id = std::string(id),
      .status = result.status,
      .error = std::move(result.error),
      .record = std::move(result.record),
      .newlyDue = saved && decision.markedDue && !decision.wasWaiting,
      .markedFor = saved && decision.markedDue ? decision.scheduledFor : std::nullopt,
  };
}

}  // namespace kvn::ReminderDueCheck
