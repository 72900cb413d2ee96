/*
 * Walks a rule forward by feeding each run back into nextRun, then separates the newest due run
 * from the missed ones. referenceMoment derives a starting point from a stored schedule, and
 * treatFutureLastRunAsPresent corrects the stored field itself.
 */
#include "KVNCore/Schedule/ScheduleCatchUp.hpp"

#include <algorithm>

namespace kvn::ScheduleCatchUp {

Evaluation evaluate(const CronSchedule& rule, const date::time_zone* timeZone, Date lastRun,
                    Date now) {
  const Date windowStart = now - catchUpWindow;
  const Date reference = std::min(lastRun, now);
  // A reference older than the window is moved up to its start, dropping earlier runs.
  Date cursor = std::max(reference, windowStart);

  std::vector<Date> dueRuns;
  while (dueRuns.size() < maxEnumeratedRuns) {
    const std::optional<Date> run = rule.nextRun(cursor, timeZone);
    if (!run || *run > now) break;
    dueRuns.push_back(*run);
    cursor = *run;
  }

  Evaluation evaluation;
  evaluation.nextRun = rule.nextRun(now, timeZone);

  if (dueRuns.size() == maxEnumeratedRuns) {
    // Exactly 1500 due runs still form a complete list, so one further probe decides whether it
    // overflowed.
    const std::optional<Date> further = rule.nextRun(dueRuns.back(), timeZone);
    if (further && *further <= now) {
      // More runs fell due than are listed: the reminder stands for the check itself.
      evaluation.shouldRunNow = true;
      evaluation.scheduledFor = now;
      return evaluation;
    }
  }
  if (dueRuns.empty()) return evaluation;

  evaluation.shouldRunNow = true;
  evaluation.scheduledFor = dueRuns.back();
  dueRuns.pop_back();
  evaluation.missedRuns = std::move(dueRuns);
  return evaluation;
}

std::optional<Date> referenceMoment(const ScheduleInfo& schedule, Date now) {
  std::optional<Date> reference;
  if (schedule.lastRun) {
    reference = schedule.lastRun;
  } else if (schedule.nextRun) {
    // Runs are sought strictly after the reference: a stored 09:00:00 gives 08:59:59, so 09:00:00
    // itself is found.
    reference = *schedule.nextRun - std::chrono::seconds(1);
  }
  if (reference && *reference > now) reference = now;
  return reference;
}

bool treatFutureLastRunAsPresent(ScheduleInfo& schedule, Date now) {
  if (!schedule.lastRun || *schedule.lastRun <= now) return false;
  schedule.lastRun = now;
  return true;
}

}  // namespace kvn::ScheduleCatchUp
