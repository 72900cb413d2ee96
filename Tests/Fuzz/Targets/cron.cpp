// libFuzzer target: a rule text through the cron parser, and a parsed rule through the reminder
// checks and the next-run search in two zones.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "FuzzCheck.hpp"
#include "KVNCore/Schedule/CronSchedule.hpp"
#include "KVNPlatform/Base/TimeZones.hpp"

namespace {

void checkList(const std::optional<std::vector<int>>& list, int min, int max) {
  if (!list) return;
  KVN_FUZZ_CHECK(!list->empty());
  for (std::size_t i = 0; i < list->size(); ++i) {
    KVN_FUZZ_CHECK((*list)[i] >= min && (*list)[i] <= max);
    if (i > 0) KVN_FUZZ_CHECK((*list)[i - 1] < (*list)[i]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<kvn::CronSchedule> rule;
  try {
    rule.emplace(text);
  } catch (const kvn::CronScheduleError& error) {
    KVN_FUZZ_CHECK(error.what() != nullptr);
    return 0;
  }
  checkList(rule->minutes, 0, 59);
  checkList(rule->hours, 0, 23);
  checkList(rule->days, 1, 31);
  checkList(rule->months, 1, 12);
  checkList(rule->weekdays, 0, 6);
  try {
    rule->validateStoredReminderStructure();
  } catch (const kvn::CronScheduleError&) {
  }

  // A fixed moment, so that a failure replays: 2024-10-26T12:00:00Z, the day before London's
  // clocks fall back.
  const kvn::Date after{std::chrono::seconds(1729944000)};
  for (const char* zoneName : {"UTC", "Europe/London"}) {
    const auto* zone = kvn::TimeZones::locate(zoneName);
    const std::optional<kvn::Date> next = rule->nextRun(after, zone);
    if (next) KVN_FUZZ_CHECK(*next > after);
  }
  return 0;
}
