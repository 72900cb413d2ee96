#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "KVNPlatform/Base/Date.hpp"
#include "KVNCore/Records/ItemMetadata.hpp"
#include "KVNPlatform/Base/ClosedStringEnumeration.hpp"

namespace date {
class time_zone;
}

namespace kvn {

struct SmartFolderCases {
  enum class Case { recent, all, frequent, captureWaiting, reminderSet, stale, failed };
  static constexpr std::array<std::pair<Case, std::string_view>, 7> namedCases{{
      {Case::recent, "recent"},
      {Case::all, "all"},
      {Case::frequent, "frequent"},
      {Case::captureWaiting, "captureWaiting"},
      {Case::reminderSet, "reminderSet"},
      {Case::stale, "stale"},
      {Case::failed, "failed"},
  }};
};

// The fixed folders of the sidebar, listed in the order of `allCases`. Each is a rule that says
// whether an item belongs to it; an item may belong to several. Identified, stored and compared
// by its text value. The display names belong to the library view model.
class SmartFolder : public ClosedStringEnumeration<SmartFolder, SmartFolderCases> {
 public:
  using ClosedStringEnumeration::ClosedStringEnumeration;

  static const SmartFolder recent;
  static const SmartFolder all;
  static const SmartFolder frequent;
  static const SmartFolder captureWaiting;
  static const SmartFolder reminderSet;
  static const SmartFolder stale;
  static const SmartFolder failed;

  // A capture of the last three months is recent: long enough to find this season's work,
  // short enough that the folder stays a short list.
  static constexpr int recentWindowMonths = 3;
  // A page not captured for a year is stale and worth capturing again.
  static constexpr int staleThresholdMonths = 12;
  // Two succeeded captures mark a page the user returns to.
  static constexpr std::int64_t frequentMinimumGenerations = 2;

  // The identity of the folder: its text value.
  constexpr std::string_view id() const { return rawValue(); }

  // Whether the item belongs to the folder at `now`. Month arithmetic is that of the Gregorian
  // calendar in `calendar`'s time zone (the current zone when null): a day that does not exist
  // in the target month becomes its last day, a skipped local time the end of the gap, and a
  // repeated local time its first occurrence.
  bool contains(const ItemMetadata& item, Date now, const date::time_zone* calendar) const;

  // What the folders read of an item, worked out once: a list of these is much quicker to go
  // through than the records, which lie apart in memory.
  struct ItemFacts {
    Date capturedAt{};
    std::int64_t successfulCaptures = 0;
    bool captureWaiting = false;
    bool reminderSet = false;
    bool failed = false;

    static ItemFacts of(const ItemMetadata& item);
  };

  // The folder's rule at one moment with its date threshold worked out once, for testing many
  // items against the same `now`: `contains(item)` answers as the call above.
  class Membership {
   public:
    bool contains(const ItemMetadata& item) const;
    bool contains(const ItemFacts& item) const;

    // The date threshold worked out for `now` (for the recent and stale folders, so many months
    // before it); it only rises as time passes. `now` for the other folders.
    Date threshold() const { return threshold_; }
    // The highest threshold at which the item's membership is still `member`, its membership at
    // this threshold; none when a rising threshold never changes it.
    std::optional<Date> keepsMembershipUpTo(const ItemFacts& item, bool member) const;

   private:
    friend class SmartFolder;
    Membership(Case folder, Date threshold) : folder_(folder), threshold_(threshold) {}
    Case folder_;
    Date threshold_;
  };
  Membership membership(Date now, const date::time_zone* calendar) const;

  // The calendar date `months` months from `now` (negative: before), with the time of day kept;
  // none when the result cannot be expressed as a Date. Exposed for tests.
  static std::optional<Date> addingMonths(int months, Date now, const date::time_zone* calendar);
};

inline constexpr SmartFolder SmartFolder::recent{Case::recent};
inline constexpr SmartFolder SmartFolder::all{Case::all};
inline constexpr SmartFolder SmartFolder::frequent{Case::frequent};
inline constexpr SmartFolder SmartFolder::captureWaiting{Case::captureWaiting};
inline constexpr SmartFolder SmartFolder::reminderSet{Case::reminderSet};
inline constexpr SmartFolder SmartFolder::stale{Case::stale};
inline constexpr SmartFolder SmartFolder::failed{Case::failed};

}  // namespace kvn

// Hashed by its text value, so a folder can key a map of sidebar counts.
template <>
struct std::hash<kvn::SmartFolder> {
  std::size_t operator()(const kvn::SmartFolder& folder) const noexcept {
    return std::hash<std::string_view>{}(folder.rawValue());
  }
};
