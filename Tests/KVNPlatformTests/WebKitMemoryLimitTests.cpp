// The memory limit of web processes: a share of the machine's memory or of the control group's
// limit, whichever is lower.

#include <cstdint>
#include <optional>

#include <gtest/gtest.h>

#include "KVNPlatform/WebKit/WebKitMemoryLimit.hpp"

namespace kvn {
namespace {

constexpr std::uint64_t MiB = 1024 * 1024;
// 64-bit through MiB, so that products such as 64 * GiB do not overflow.
constexpr std::uint64_t GiB = 1024 * MiB;

TEST(WebKitMemoryLimit, IsAShareOfTheLowerOfMachineMemoryAndControlGroupLimit) {
  struct Case {
    const char* name;
    std::uint64_t physical;
    std::optional<std::uint64_t> cgroupLimit;
    std::optional<std::uint64_t> expectedMegabytes;
    // All WebKit processes of the application together.
    std::uint64_t expectedApplicationMegabytes = 0;
  };
  // The expected values follow from the lower known amount, where a physical size of 0 means
  // unknown. A web process gets a quarter and the application two fifths, rounded down: 10243 MiB
  // gives 2560 and 4097. At 1 GiB the quarter, 256, is raised to 512 and the application's 409 to
  // 1024. With 300 MiB both are capped at 300.
  const Case cases[] = {
      {"machine memory alone", 16 * GiB, std::nullopt, 4096, 6553},
      {"a control group limit below it", 16 * GiB, 4 * GiB, 1024, 1638},
      {"a control group limit above it", 4 * GiB, 16 * GiB, 1024, 1638},
      {"a limit equal to it", 8 * GiB, 8 * GiB, 2048, 3276},
      {"machine memory unknown, the limit known", 0, 8 * GiB, 2048, 3276},
      {"a small machine gets the least limit", 1 * GiB, std::nullopt, 512, 1024},
      {"a small control group gets the least limit", 64 * GiB, 1 * GiB, 512, 1024},
      {"but never more than the memory itself", 64 * GiB, 300 * MiB, 300, 300},
      {"a share that is not whole megabytes is rounded down", 10 * GiB + 3 * MiB, std::nullopt,
       2560, 4097},
      {"nothing known", 0, std::nullopt, std::nullopt},
      {"less than a megabyte known", 0, MiB - 1, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto limit = WebKitMemoryLimit::forMemory(c.physical, c.cgroupLimit);
    // Also guards the dereference below: past this line both sides have a value or neither has.
    ASSERT_EQ(limit.has_value(), c.expectedMegabytes.has_value());
    if (!limit) continue;
    EXPECT_EQ(limit->megabytes, *c.expectedMegabytes);
    EXPECT_EQ(limit->applicationLimitMegabytes(), c.expectedApplicationMegabytes);
    EXPECT_EQ(limit->pollIntervalSeconds, WebKitMemoryLimit::defaultPollIntervalSeconds);
  }
}

TEST(WebKitMemoryLimit, ThisMachineHasOne) {
  const auto limit = WebKitMemoryLimit::forThisMachine();
  ASSERT_TRUE(limit.has_value());
  // The real memory varies, so only the lower bound can be checked. It needs a machine and control
  // group with at least that much memory, since the cap in the 300 MiB case goes below it.
  EXPECT_GE(limit->megabytes, WebKitMemoryLimit::minimumMegabytes);
}

}  // namespace
}  // namespace kvn
