/*
 * Checks the arithmetic that decides how many widths are captured at once, and which widths get
 * another attempt afterwards. Each context's memory is estimated from its size and scale, and the
 * estimates are weighed against a share of physical memory to choose one, two or three at a time.
 * After a parallel run, the widths that did not succeed are picked for a retry. Extreme inputs
 * must saturate or fall back to a plain value rather than wrap round.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "KVNCore/Capture/CaptureParallelRetryPolicy.hpp"
#include "KVNCore/Capture/CaptureParallelismPolicy.hpp"

namespace kvn {
namespace {

constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kGiB = 1ull << 30;

TEST(CaptureParallelismPolicy, EstimatedBytes) {
  struct Case {
    std::int64_t width;
    std::int64_t height;
    double scale;
    std::uint64_t expected;
  };
  const double infinity = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The estimate is width x height x scale squared x 10 bytes: 1280 x 25000 x 2.25 x 10 =
  // 720,000,000. A size or scale that is zero or negative, or a scale that is not finite, gives 0.
  // Products too large for 64 bits, as with scale 1e150, give the largest value instead.
  const Case cases[] = {
      {1280, 25000, 1.5, 720'000'000},
      {1280, 25000, 1.0, 320'000'000},
      {1, 1, 1.0, 10},
      {1, 1, 0.3, 1},  // 0.9 bytes, rounded up.
      {0, 25000, 1.0, 0},
      {-1280, 25000, 1.0, 0},
      {1280, 0, 1.0, 0},
      {1280, 25000, 0.0, 0},
      {1280, 25000, -2.0, 0},
      {1280, 25000, infinity, 0},
      {1280, 25000, nan, 0},
      {1, 1, 1e-200, kLargest},  // The product underflows to zero.
      {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max(), 1.0,
       kLargest},
      {1280, 25000, 1e150, kLargest},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CaptureParallelismPolicy::estimatedContextBytes(c.width, c.height, c.scale),
              c.expected)
        << c.width << " x " << c.height << " at " << c.scale;
  }
}

TEST(CaptureParallelismPolicy, Parallelism) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> estimates;
    std::uint64_t physicalMemory;
    int expected;
  };
  // The budget is 15% of physical memory: of 1000 it is 150, so 100 + 50 fits and 100 + 51 does
  // not. With 8 GiB it is about 1.29 GB, so 900 + 300 + 300 MB is too much for three, but the two
  // smallest need 600 MB and give 2. The result never drops below 1 in these cases, even with no
  // estimates or unknown memory. In 64 bits, kLargest + 2 + 1 would wrap to 2 and wrongly look
  // like room for three.
  const Case cases[] = {
      {"three fit 16 GiB", {720'000'000, 720'000'000, 720'000'000}, 16 * kGiB, 3},
      {"neither three nor two fit 8 GiB", {720'000'000, 720'000'000, 720'000'000}, 8 * kGiB, 1},
      {"two smallest fit", {900'000'000, 300'000'000, 300'000'000}, 8 * kGiB, 2},
      {"two estimates fit", {300'000'000, 300'000'000}, 8 * kGiB, 2},
      {"sum exactly at the budget", {100, 50}, 1000, 2},
      {"sum one above the budget", {100, 51}, 1000, 1},
      {"one estimate", {1}, 16 * kGiB, 1},
      {"no estimates", {}, 16 * kGiB, 1},
      {"unknown memory", {1, 1, 1}, 0, 1},
      {"four estimates run two at most", {1, 1, 1, 1}, 16 * kGiB, 2},
      // Oversized estimates must not wrap round to a small sum that seems to fit.
      {"two largest estimates", {kLargest, kLargest}, kLargest, 1},
      {"largest and small", {kLargest, 2, 1}, 16 * kGiB, 2},
      {"three near-largest estimates", {kLargest / 2, kLargest / 2, 4}, kLargest, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CaptureParallelismPolicy::parallelism(c.estimates, c.physicalMemory), c.expected)
        << c.name;
  }
}

TEST(CaptureParallelRetryPolicy, WidthsToRetry) {
  using Attempt = CaptureParallelRetryPolicy::WidthAttempt;
  const std::vector<Attempt> mixed = {
      {ResponsiveWidth::pc, CaptureStatus::succeeded},
      {ResponsiveWidth::tablet, CaptureStatus::failed},
      {ResponsiveWidth::sp, CaptureStatus::succeeded},
  };
  // With a first argument of 2 or more, widths that did not succeed are returned. With 1 or 0 the
  // list is empty, even though tablet failed.
  EXPECT_EQ(CaptureParallelRetryPolicy::widthsToRetry(2, mixed),
            std::vector<ResponsiveWidth>{ResponsiveWidth::tablet});
  EXPECT_TRUE(CaptureParallelRetryPolicy::widthsToRetry(1, mixed).empty());
  EXPECT_TRUE(CaptureParallelRetryPolicy::widthsToRetry(0, mixed).empty());

  // Anything other than succeeded counts, including pending and a status built from text. The
  // result keeps the order of the attempts, sp, pc, tablet, and is not sorted by size.
  const std::vector<Attempt> unfinished = {
      {ResponsiveWidth::sp, CaptureStatus(std::string_view("interrupted"))},
      {ResponsiveWidth::pc, CaptureStatus::pending},
      {ResponsiveWidth::tablet, CaptureStatus::failed},
  };
  EXPECT_EQ(CaptureParallelRetryPolicy::widthsToRetry(3, unfinished),
            (std::vector<ResponsiveWidth>{ResponsiveWidth::sp, ResponsiveWidth::pc,
                                          ResponsiveWidth::tablet}));
  EXPECT_TRUE(CaptureParallelRetryPolicy::widthsToRetry(1, unfinished).empty());
}

}  // namespace
}  // namespace kvn
