/*
 * Builds the schedule stored on an item from a parsed cron rule and writes or clears it through
 * LibraryItemEdit::apply. The batch forms pass the single-item edit to forEach, which runs it id
 * by id and tallies the results. The setters take a parsed CronSchedule and do not validate it
 * themselves, so checkedRule has to come first.
 */
#include "KavennaApp/Library/LibraryReminderOperations.hpp"

#include <date/tz.h>

namespace kvn::LibraryReminderOperations {

namespace {

Outcome forEach(const std::vector<std::string>& ids,
                const std::function<LibraryItemEdit::Result(const std::string&)>& edit) {
  Outcome outcome;
  for (const std::string& id : ids) {
    // An id listed twice is edited and counted twice. With three ids of which the second fails,
    // the outcome is applied 2 and failures 1.
    LibraryItemEdit::Result result = edit(id);
    if (result.status == LibraryItemEdit::Status::saved) {
      ++outcome.applied;
    } else {
      ++outcome.failures;
      // Each failure overwrites the one before, so only the last error survives the loop.
      outcome.lastError = std::move(result.error);
    }
  }
  return outcome;
}

}  // namespace

CronSchedule checkedRule(std::string_view rule, Date now, const date::time_zone* zone) {
  CronSchedule parsed(rule);
  parsed.validateForRegistration(now, zone);
  return parsed;
}

ScheduleInfo freshSchedule(const CronSchedule& rule, Date now, const date::time_zone* zone,
                           std::vector<Date> missedRuns) {
  return ScheduleInfo{
      .rule = rule.expression,
      .timezone = zone ? std::string(zone->name()) : std::string(),
      .nextRun = rule.nextRun(now, zone),
      .lastRun = std::nullopt,
      .catchUpPolicy = std::string(ScheduleInfo::catchUpPolicyLatestOnly),
      .missedRuns = std::move(missedRuns),
      .reminderDueAt = std::nullopt,
  };
}

LibraryItemEdit::Result setSchedule(const LibraryStore& store, std::string_view id,
                                    const CronSchedule& rule, Date now,
                                    const date::time_zone* zone) {
  return LibraryItemEdit::apply(store, id, [&](ItemMetadata& item) {
    // Taken out before the assignment below, which replaces the whole schedule and would lose the
    // missed runs with it.
    std::vector<Date> missedRuns = item.schedule ? item.schedule->missedRuns : std::vector<Date>{};
    item.schedule = freshSchedule(rule, now, zone, std::move(missedRuns));
    return true;
  });
}

LibraryItemEdit::Result removeSchedule(const LibraryStore& store, std::string_view id) {
  return LibraryItemEdit::apply(store, id, [](ItemMetadata& item) {
    item.schedule.reset();
    return true;
  });
}

Outcome setSchedules(const LibraryStore& store, const std::vector<std::string>& ids,
                     const CronSchedule& rule, Date now, const date::time_zone* zone) {
  // The one `now` serves the whole batch, so the next run does not drift between items however
  // long the saves take.
  return forEach(ids,
                 [&](const std::string& id) { return setSchedule(store, id, rule, now, zone); });
}

Outcome removeSchedules(const LibraryStore& store, const std::vector<std::string>& ids) {
  return forEach(ids, [&](const std::string& id) { return removeSchedule(store, id); });
}

}  // namespace kvn::LibraryReminderOperations
