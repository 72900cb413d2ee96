#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "KVNCore/Records/CaptureAdjustmentRegion.hpp"
#include "KVNCore/Records/KVNJSON.hpp"
#include "KVNCore/Records/ResponsiveWidth.hpp"

namespace kvn {

// How many page adjustments (hidden elements) were applied at each width for one capture, and
// optionally the affected rectangles per width. Counts are clamped and region lists capped and
// cleaned on every change and on every read, so a damaged or absurd stored value never makes
// the record unusable:
// - every count lies in 0...maximumCount;
// - every region is finite, with x and y in 0...maximumCoordinate and width and height in
//   (0, maximumCoordinate];
// - a width holds at most maximumRegionsPerWidth regions;
// - no region groups are kept when all three lists are empty;
// - a width's count is at least the number of its regions.
class CaptureAdjustments {
 public:
  // No page has this many hideable elements worth counting; larger stored counts are damage.
  static constexpr std::int64_t maximumCount = 10'000;
  // Only the first this many regions of a width are considered, which bounds the stored file.
  static constexpr std::size_t maximumRegionsPerWidth = 500;
  // Region coordinates and sizes in points are capped here, far beyond any real page.
  static constexpr double maximumCoordinate = 1'000'000;

  // Each count clamped to 0...maximumCount; no regions.
  CaptureAdjustments(std::int64_t pc = 0, std::int64_t tablet = 0, std::int64_t sp = 0);

  std::int64_t pc() const { return counts_[0]; }
  std::int64_t tablet() const { return counts_[1]; }
  std::int64_t sp() const { return counts_[2]; }

  std::int64_t totalCount() const;
  bool isEmpty() const { return totalCount() == 0; }
  bool hasRegions() const { return regionGroups_.has_value(); }

  std::int64_t count(ResponsiveWidth width) const;
  // The width's regions; empty when there are no region groups.
  std::vector<CaptureAdjustmentRegion> regions(ResponsiveWidth width) const;

  // Stores the count clamped to 0...maximumCount and removes the width's regions.
  void setCount(std::int64_t count, ResponsiveWidth width);
  // Stores the cleaned list for the width and sets its count to the list's length.
  void setRegions(const std::vector<CaptureAdjustmentRegion>& regions, ResponsiveWidth width);

  // The first maximumRegionsPerWidth regions, without the non-finite and empty ones, with
  // coordinates clamped into the bounds; order kept.
  static std::vector<CaptureAdjustmentRegion> normalizedRegions(
      const std::vector<CaptureAdjustmentRegion>& regions);

  bool operator==(const CaptureAdjustments&) const = default;

  // {"pc", "tablet", "sp", "regions"}; "regions" is null when there are no region groups.
  JSON toJSON() const;
  // Counts may be missing or null (0); a count that is not an integer fails the decoding.
  // An unreadable "regions" value is taken as no regions and never fails the decoding.
  static CaptureAdjustments fromJSON(const JSON& value, const std::string& codingPath = "");

 private:
  // The region lists of the three widths, indexed like `counts_`.
  using RegionGroups = std::array<std::vector<CaptureAdjustmentRegion>, 3>;

  static std::size_t index(ResponsiveWidth width);
  static std::int64_t clampedCount(std::int64_t count);
  static RegionGroups decodeRegionGroups(const JSON& value, const std::string& codingPath);
  void dropEmptyRegionGroups();

  std::array<std::int64_t, 3> counts_{};
  std::optional<RegionGroups> regionGroups_;
};

}  // namespace kvn
