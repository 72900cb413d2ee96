#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

#include "KVNCore/Schedule/CronSchedule.hpp"
#include "KVNPlatform/Base/Date.hpp"
#include "KVNCore/Records/ScheduleInfo.hpp"

namespace date {
class time_zone;
}

namespace kvn {

// The due and missed runs of one schedule at one check, under the "latest-only" policy: only
// the newest due run becomes the waiting reminder, the earlier due runs are recorded as missed.
// Pure functions of their arguments and the tz database; safe on any thread.
namespace ScheduleCatchUp {

// The outcome of one evaluation.
struct Evaluation {
  // A run fell due since the reference moment; the item is to be marked as waiting.
  bool shouldRunNow = false;
  // The newest due run, or the evaluation moment itself after an overflow; none when nothing
  // is due.
  std::optional<Date> scheduledFor;
  // The due runs older than `scheduledFor`, oldest first.
  std::vector<Date> missedRuns;
  // The rule's first run strictly after the evaluation moment.
  std::optional<Date> nextRun;

  bool operator==(const Evaluation&) const = default;
};

// Most due runs one evaluation lists. A daily reminder yields at most about 1,464 runs in the
// catch-up window, so only rules firing more often than daily reach it.
inline constexpr std::size_t maxEnumeratedRuns = 1500;

// How far back from the evaluation moment due runs are looked for: 1,464 days of 86,400
// seconds, the rule search window less its start day, counted in seconds rather than calendar
// days so that the bound does not depend on the zone.
inline constexpr std::chrono::seconds catchUpWindow{1464 * 86400};

// Finds the runs of `rule`, read in `timeZone` (null means the current zone), that fell due
// strictly after `lastRun` and no later than `now`, and the next run after `now`. A reference
// after `now` is taken as `now`: a reference stamped by a clock that ran ahead names no moment
// that has passed, so it counts as the present rather than as a promise that nothing is due
// until then. Never fails.
Evaluation evaluate(const CronSchedule& rule, const date::time_zone* timeZone, Date lastRun,
                    Date now);

// The reference moment the reminder runner evaluates a stored schedule from: `lastRun` when
// stored, else `nextRun` minus one second (so the stored next run counts as due once reached),
// else none (nothing to evaluate yet). A reference after `now` is taken as `now`.
std::optional<Date> referenceMoment(const ScheduleInfo& schedule, Date now);

// Replaces a stored `lastRun` that lies after `now` by `now`, and tells whether it did, so the
// runner saves the record. Without this a clock that once ran ahead would keep each later
// check's reference at that check's own time, and runs between two checks would never fall
// due until the stored time was reached.
bool treatFutureLastRunAsPresent(ScheduleInfo& schedule, Date now);

}  // namespace ScheduleCatchUp

}  // namespace kvn
