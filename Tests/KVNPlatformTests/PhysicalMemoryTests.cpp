#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "KVNPlatform/Base/PhysicalMemory.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace kvn {
namespace {

constexpr std::uint64_t gibibyte = std::uint64_t{1} << 30;

TEST(PhysicalMemory, CgroupLimitIsTheSmallestOnTheWayToTheRoot) {
  const std::string leafGroup = "0::/user.slice/app.scope\n";
  struct Case {
    const char* name;
    std::optional<std::string> groupList;  // none: no /proc/self/cgroup
    std::map<std::string, std::string> memoryMax;  // folder under the root → memory.max text
    std::optional<std::uint64_t> expected;
  };
  const Case cases[] = {
      {"no group list", std::nullopt, {{"user.slice/app.scope", "1073741824\n"}}, std::nullopt},
      {"v1 lines only",
       "12:memory:/user.slice/app.scope\n3:cpu,cpuacct:/user.slice\n",
       {{"user.slice/app.scope", "1073741824\n"}},
       std::nullopt},
      {"max everywhere",
       leafGroup,
       {{"", "max\n"}, {"user.slice", "max\n"}, {"user.slice/app.scope", "max\n"}},
       std::nullopt},
      {"no memory.max files", leafGroup, {}, std::nullopt},
      {"limit on the leaf",
       leafGroup,
       {{"user.slice", "max\n"}, {"user.slice/app.scope", "1073741824\n"}},
       gibibyte},
      {"smaller limit on an ancestor",
       leafGroup,
       {{"user.slice", "536870912\n"}, {"user.slice/app.scope", "1073741824\n"}},
       gibibyte / 2},
      {"no trailing newline, v1 lines around",
       "1:name=systemd:/x\n0::/user.slice/app.scope",
       {{"user.slice/app.scope", "1073741824"}},
       gibibyte},
      {"group with a trailing slash", "0::/user.slice/app.scope/\n",
       {{"user.slice/app.scope", "1073741824\n"}}, gibibyte},
      {"garbage on the leaf", leafGroup,
       {{"user.slice", "max\n"}, {"user.slice/app.scope", "12abc\n"}}, std::nullopt},
      {"garbage on the leaf, limit above", leafGroup,
       {{"user.slice", "536870912\n"}, {"user.slice/app.scope", "-1\n"}}, gibibyte / 2},
      {"empty and overflowing values", leafGroup,
       {{"user.slice", "99999999999999999999999\n"}, {"user.slice/app.scope", "\n"}},
       std::nullopt},
      {"oversized file", leafGroup,
       {{"user.slice/app.scope", "1073741824" + std::string(100, ' ') + "\n"}}, std::nullopt},
      {"process in the root group", "0::/\n", {{"", "1073741824\n"}}, gibibyte},
      {"group climbing above the root", "0::/../outside\n", {{"", "max\n"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TemporaryDirectory temporary;
    const auto root = temporary / "cgroup";
    std::filesystem::create_directories(root / "user.slice" / "app.scope");
    for (const auto& [folder, text] : c.memoryMax) {
      std::ofstream(root / folder / "memory.max", std::ios::binary) << text;
    }
    std::filesystem::create_directories(temporary / "outside");
    std::ofstream(temporary / "outside" / "memory.max", std::ios::binary) << "4096\n";
    const auto groupList = temporary / "cgroup-list";
    if (c.groupList) std::ofstream(groupList, std::ios::binary) << *c.groupList;
    EXPECT_EQ(cgroupMemoryLimit(groupList, root), c.expected);
  }
}

TEST(PhysicalMemory, LimitLowersPhysicalMemoryOnlyWhenSmaller) {
  struct Case {
    std::uint64_t physical;
    std::optional<std::uint64_t> limit;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {8 * gibibyte, std::nullopt, 8 * gibibyte},
      {8 * gibibyte, gibibyte, gibibyte},
      {gibibyte, 8 * gibibyte, gibibyte},
      {0, gibibyte, gibibyte},
      {0, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(effectivePhysicalMemory(c.physical, c.limit), c.expected)
        << c.physical << " / " << c.limit.value_or(0);
  }
}

TEST(PhysicalMemory, ThisMachineHasSome) { EXPECT_GT(physicalMemoryBytes(), 0u); }

}  // namespace
}  // namespace kvn
