/*
 * Checks how an item's captures are narrowed to those that can be compared, and which two are
 * offered first. Each test fills an ItemMetadata through generation(), asks comparableGenerations
 * for the filtered list in time order, and reads it through paths() so that a failure prints
 * names. canCompare and defaultPair are then asked about the same item and have to agree with that
 * list: a pair exists from two entries up and consists of its last two.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "KVNCore/Comparison/GenerationComparison.hpp"

namespace kvn {
namespace {

using std::chrono::seconds;

// Minutes count from one fixed instant, so a larger minute is a later capture: minute 9 lies 540
// seconds after the base.
CaptureGeneration generation(CaptureStatus status, std::optional<std::string> path, int minute) {
  CaptureGeneration g;
  g.captureStatus = status;
  g.path = std::move(path);
  g.capturedAt = Date(seconds(1'700'000'000 + 60 * minute));
  return g;
}

std::vector<std::optional<std::string>> paths(const std::vector<CaptureGeneration>& generations) {
  std::vector<std::optional<std::string>> out;
  for (const auto& g : generations) out.push_back(g.path);
  return out;
}

TEST(GenerationComparison, KeepsSucceededGenerationsWithAPathInCaptureOrder) {
  ItemMetadata item;
  // Success and a path are both required. The fourth entry succeeded but has no path, and the
  // sixth has a path but a status text that does not count as succeeded.
  item.captures = {
      generation(CaptureStatus::failed, "failed.png", 1),
      generation(CaptureStatus::succeeded, "second.png", 2),
      generation(CaptureStatus::pending, "pending.png", 3),
      generation(CaptureStatus::succeeded, std::nullopt, 4),
      generation(CaptureStatus::succeeded, "fifth.png", 5),
      generation(CaptureStatus(std::string_view("archived")), "unknown-status.png", 6),
  };
  EXPECT_EQ(paths(GenerationComparison::comparableGenerations(item)),
            (std::vector<std::optional<std::string>>{"second.png", "fifth.png"}));
  EXPECT_TRUE(GenerationComparison::canCompare(item));
  const auto pair = GenerationComparison::defaultPair(item);
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->older.path, "second.png");
  EXPECT_EQ(pair->newer.path, "fifth.png");
}

TEST(GenerationComparison, SortsByCaptureTimeAndKeepsStoredOrderOfEqualTimes) {
  ItemMetadata item;
  item.captures = {
      generation(CaptureStatus::succeeded, "late.png", 9),
      generation(CaptureStatus::succeeded, "tie-a.png", 5),
      generation(CaptureStatus::succeeded, "", 1),  // an empty name still counts as a path
      generation(CaptureStatus::succeeded, "tie-b.png", 5),
  };
  // By minute the order is 1, 5, 5, 9. The sort has to be stable, or tie-a and tie-b could change
  // places.
  EXPECT_EQ(paths(GenerationComparison::comparableGenerations(item)),
            (std::vector<std::optional<std::string>>{"", "tie-a.png", "tie-b.png", "late.png"}));
  const auto pair = GenerationComparison::defaultPair(item);
  ASSERT_TRUE(pair);
  // The pair is the end of the sorted list, so of the two tied entries the one stored later
  // becomes the older side.
  EXPECT_EQ(pair->older.path, "tie-b.png");
  EXPECT_EQ(pair->newer.path, "late.png");
}

TEST(GenerationComparison, FewerThanTwoComparableGenerationsCannotBeCompared) {
  ItemMetadata one;
  one.captures = {generation(CaptureStatus::succeeded, "only.png", 1),
                  generation(CaptureStatus::failed, "failed.png", 2)};
  ItemMetadata none;
  for (const ItemMetadata& item : {one, none}) {
    EXPECT_FALSE(GenerationComparison::canCompare(item));
    EXPECT_FALSE(GenerationComparison::defaultPair(item));
  }
  EXPECT_EQ(GenerationComparison::comparableGenerations(one).size(), 1u);
}

}  // namespace
}  // namespace kvn
