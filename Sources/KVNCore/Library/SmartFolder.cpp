#include "KVNCore/Library/SmartFolder.hpp"

#include <date/tz.h>

#include <chrono>
#include <cstdint>

#include "KVNPlatform/Base/TimeZones.hpp"

namespace kvn {

std::optional<Date> SmartFolder::addingMonths(int months, Date now,
                                              const date::time_zone* calendar) {
  const date::time_zone* zone = calendar ? calendar : TimeZones::current();
  if (!zone) return std::nullopt;
  try {
    // Whole seconds and the fraction apart: seconds leave room for the zone offset and the
    // month shift at the ends of the Date range, where its own ticks would overflow.
    constexpr std::int64_t kTicksPerSecond = Date::period::den / Date::period::num;
    std::int64_t seconds = now.time_since_epoch().count() / kTicksPerSecond;
    std::int64_t ticks = now.time_since_epoch().count() % kTicksPerSecond;
    if (ticks < 0) {
      seconds -= 1;
      ticks += kTicksPerSecond;
    }
    const date::sys_seconds wholeNow{std::chrono::seconds{seconds}};
    const Date::duration fraction{ticks};
    const date::local_seconds local = zone->to_local(wholeNow);
    const date::local_days day = date::floor<date::days>(local);
    const std::chrono::seconds timeOfDay = local - day;
    const date::year_month_day ymd{day};
    // The calendar's years reach only ±32,767, far less than a Date: a day outside them does
    // not survive the round trip through a calendar date.
    if (!ymd.ok() || date::local_days{ymd} != day) return std::nullopt;

    const date::year_month shifted =
        date::year_month{ymd.year(), ymd.month()} + date::months{months};
    if (!shifted.ok()) return std::nullopt;
    // A day the target month lacks (the 31st, or the 29th of February) becomes its last day.
    const date::day lastDay =
        date::year_month_day_last{shifted.year(), date::month_day_last{shifted.month()}}.day();
    const date::day targetDay = ymd.day() <= lastDay ? ymd.day() : lastDay;
    const date::local_days targetDate{
        date::year_month_day{shifted.year(), shifted.month(), targetDay}};

    const date::sys_seconds moment = zone->to_sys(targetDate + timeOfDay, date::choose::earliest);
    // The result with its fraction must lie within what a Date holds.
    // Division truncates toward zero: the first whole second at or after Date::min() and the
    // last at or before Date::max(), computed without converting seconds back to ticks.
    const date::sys_seconds earliest{
        std::chrono::seconds{Date::min().time_since_epoch().count() / kTicksPerSecond}};
    const date::sys_seconds latest{
        std::chrono::seconds{Date::max().time_since_epoch().count() / kTicksPerSecond}};
    if (moment < earliest || moment >= latest) return std::nullopt;
    return Date(moment) + fraction;
  } catch (const std::exception&) {
    // The zone database reports conversions it cannot make by throwing.
    return std::nullopt;
  }
}

bool SmartFolder::contains(const ItemMetadata& item, Date now,
                           const date::time_zone* calendar) const {
  return membership(now, calendar).contains(item);
}

SmartFolder::Membership SmartFolder::membership(Date now, const date::time_zone* calendar) const {
  switch (caseValue()) {
    case Case::recent:
      return Membership(caseValue(), addingMonths(-recentWindowMonths, now, calendar)
                                         .value_or(Date::min()));
    case Case::stale:
      return Membership(caseValue(),
                        addingMonths(-staleThresholdMonths, now, calendar).value_or(now));
    default:
      return Membership(caseValue(), now);
  }
}

SmartFolder::ItemFacts SmartFolder::ItemFacts::of(const ItemMetadata& item) {
  return ItemFacts{
      .capturedAt = item.capture.capturedAt,
      .successfulCaptures = item.successfulCaptureCount(),
      .captureWaiting = item.isCaptureWaiting(),
      .reminderSet = item.schedule.has_value(),
      .failed = item.capture.captureStatus == CaptureStatus::failed,
  };
}

bool SmartFolder::Membership::contains(const ItemMetadata& item) const {
  return contains(ItemFacts::of(item));
}

bool SmartFolder::Membership::contains(const ItemFacts& item) const {
  switch (folder_) {
    case Case::recent:
      return item.capturedAt >= threshold_;
    case Case::all:
      return true;
    case Case::frequent:
      return item.successfulCaptures >= frequentMinimumGenerations;
    case Case::captureWaiting:
      return item.captureWaiting;
    case Case::reminderSet:
      return item.reminderSet;
    case Case::stale:
      return item.capturedAt < threshold_;
    case Case::failed:
      return item.failed;
  }
  return false;
}

std::optional<Date> SmartFolder::Membership::keepsMembershipUpTo(const ItemFacts& item,
                                                                bool member) const {
  // A recent item stays while the threshold has not passed its capture; a stale item stays
  // stale, and an item that is not stale becomes so once the threshold passes its capture.
  if ((folder_ == Case::recent && member) || (folder_ == Case::stale && !member)) {
    return item.capturedAt;
  }
  return std::nullopt;
}

}  // namespace kvn
