/*
 * Keeps a count for each of three widths and, optionally, the rectangles behind it, and converts
 * both to and from JSON. The counts, the region groups and the key table share one index, taken
 * from the width's enumeration value. Setting a count discards that width's rectangles, while
 * setting rectangles replaces its count. After either change the groups are dropped once all three
 * lists are empty, so having no rectangles at all has a single form.
 */
#include "KVNCore/Records/CaptureAdjustments.hpp"

#include <algorithm>
#include <cmath>

namespace kvn {

namespace {

// The JSON keys of the three widths, indexed like the counts.
constexpr std::array<const char*, 3> kWidthKeys{"pc", "tablet", "sp"};

}  // namespace

CaptureAdjustments::CaptureAdjustments(std::int64_t pc, std::int64_t tablet, std::int64_t sp)
    : counts_{clampedCount(pc), clampedCount(tablet), clampedCount(sp)} {}

// The result indexes three-element sequences unchecked, so the enumeration values must stay 0 to
// 2, in the order pc, tablet, sp.
std::size_t CaptureAdjustments::index(ResponsiveWidth width) {
  return static_cast<std::size_t>(width.caseValue());
}

std::int64_t CaptureAdjustments::clampedCount(std::int64_t count) {
  return std::clamp<std::int64_t>(count, 0, maximumCount);
}

std::int64_t CaptureAdjustments::totalCount() const { return counts_[0] + counts_[1] + counts_[2]; }

std::int64_t CaptureAdjustments::count(ResponsiveWidth width) const {
  return counts_[index(width)];
}

std::vector<CaptureAdjustmentRegion> CaptureAdjustments::regions(ResponsiveWidth width) const {
  if (!regionGroups_) return {};
  return (*regionGroups_)[index(width)];
}

void CaptureAdjustments::setCount(std::int64_t count, ResponsiveWidth width) {
  counts_[index(width)] = clampedCount(count);
  if (!regionGroups_) return;
  (*regionGroups_)[index(width)].clear();
  dropEmptyRegionGroups();
}

void CaptureAdjustments::setRegions(const std::vector<CaptureAdjustmentRegion>& regions,
                                    ResponsiveWidth width) {
  std::vector<CaptureAdjustmentRegion> normalized = normalizedRegions(regions);
  // The count follows the kept rectangles, not the given ones: three given, one of them with zero
  // width, count as 2.
  counts_[index(width)] = static_cast<std::int64_t>(normalized.size());
  if (!regionGroups_) regionGroups_.emplace();
  (*regionGroups_)[index(width)] = std::move(normalized);
  dropEmptyRegionGroups();
}

void CaptureAdjustments::dropEmptyRegionGroups() {
  if (!regionGroups_) return;
  const bool allEmpty = std::all_of(regionGroups_->begin(), regionGroups_->end(),
                                    [](const auto& list) { return list.empty(); });
  if (allEmpty) regionGroups_.reset();
}

std::vector<CaptureAdjustmentRegion> CaptureAdjustments::normalizedRegions(
    const std::vector<CaptureAdjustmentRegion>& regions) {
  std::vector<CaptureAdjustmentRegion> result;
  // Only the first regions are looked at, even when some of them are dropped below.
  const std::size_t considered = std::min(regions.size(), maximumRegionsPerWidth);
  result.reserve(considered);
  for (std::size_t i = 0; i < considered; ++i) {
    const CaptureAdjustmentRegion& region = regions[i];
    const bool finite = std::isfinite(region.x) && std::isfinite(region.y) &&
                        std::isfinite(region.width) && std::isfinite(region.height);
    // NaN compares false with everything, so the size tests alone would let it through.
    if (!finite || region.width <= 0 || region.height <= 0) continue;
    // Each number is bounded separately: x -10 with width 50 becomes x 0, and the width stays 50.
    result.push_back(CaptureAdjustmentRegion{
        .x = std::min(std::max(region.x, 0.0), maximumCoordinate),
        .y = std::min(std::max(region.y, 0.0), maximumCoordinate),
        .width = std::min(region.width, maximumCoordinate),
        .height = std::min(region.height, maximumCoordinate),
    });
  }
  return result;
}

JSON CaptureAdjustments::toJSON() const {
  JSON object = JSON::object();
  for (std::size_t i = 0; i < kWidthKeys.size(); ++i) object[kWidthKeys[i]] = counts_[i];
  if (regionGroups_) {
    JSON groups = JSON::object();
    for (std::size_t i = 0; i < kWidthKeys.size(); ++i) {
      JSON list = JSON::array();
      for (const auto& region : (*regionGroups_)[i]) list.push_back(region.toJSON());
      groups[kWidthKeys[i]] = std::move(list);
    }
    object["regions"] = std::move(groups);
  } else {
    // The key is written even without rectangles, as null.
    object["regions"] = nullptr;
  }
  return object;
}

CaptureAdjustments::RegionGroups CaptureAdjustments::decodeRegionGroups(
    const JSON& value, const std::string& codingPath) {
  KVNJSON::JSONObjectReader reader(value, codingPath);
  RegionGroups groups;
  for (std::size_t i = 0; i < kWidthKeys.size(); ++i) {
    // All three lists are required, so a failure in one width ends the decoding and the caller
    // keeps none of them.
    groups[i] = reader.array<CaptureAdjustmentRegion>(
        kWidthKeys[i], CaptureAdjustmentRegion::fromJSON, /*required=*/true);
  }
  return groups;
}

CaptureAdjustments CaptureAdjustments::fromJSON(const JSON& value, const std::string& codingPath) {
  KVNJSON::JSONObjectReader reader(value, codingPath);
  // A count that is absent reads as 0, and the constructor clamps the rest.
  CaptureAdjustments result(reader.optionalInt("pc").value_or(0),
                            reader.optionalInt("tablet").value_or(0),
                            reader.optionalInt("sp").value_or(0));

  // The regions are an extra: a damaged list is dropped, and the counts stand.
  const JSON* stored = reader.present("regions");
  if (!stored) return result;
  RegionGroups groups;
  try {
    // Decoding fills a local, so a failure leaves the result with its counts only.
    groups = decodeRegionGroups(*stored, reader.pathFor("regions"));
  } catch (const DecodingError&) {
    return result;
  }
  // Stored lists have not passed through setRegions, so they get the same cleaning here.
  for (auto& list : groups) list = normalizedRegions(list);
  result.regionGroups_ = std::move(groups);
  result.dropEmptyRegionGroups();
  if (!result.regionGroups_) return result;
  for (std::size_t i = 0; i < kWidthKeys.size(); ++i) {
    const auto regionCount = static_cast<std::int64_t>((*result.regionGroups_)[i].size());
    // Counts are only raised here: a stored 1 with three rectangles becomes 3, while a stored 5
    // with two stays 5.
    result.counts_[i] = std::max(result.counts_[i], regionCount);
  }
  return result;
}

}  // namespace kvn
