#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "KVNPlatform/Base/AllocatorTuning.hpp"

namespace kvn {
namespace {

// How many pages of [start, end) are in memory.
std::size_t residentPages(std::uintptr_t start, std::uintptr_t end) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  start &= ~(page - 1);
  std::vector<unsigned char> resident((end - start + page - 1) / page);
  if (::mincore(reinterpret_cast<void*>(start), end - start, resident.data()) != 0) return 0;
  return static_cast<std::size_t>(std::count_if(resident.begin(), resident.end(),
                                                [](unsigned char flags) { return flags & 1; }));
}

// The heap grows by blocks nobody has written yet: faulting in ahead brings every page of the
// growth into memory, a slice at a time, and leaves the blocks reading as zeros.
TEST(AllocatorTuning, HeapGrowthIsFaultedInAheadWithoutChangingIt) {
  // The first look counts the heap as it is as written.
  AllocatorTuning::heapGrowthPending();
  const auto before = reinterpret_cast<std::uintptr_t>(::sbrk(0));
  // Blocks below the size that is mapped apart, so they come from the heap, which grows.
  constexpr std::size_t blockBytes = 64 * 1024;
  std::vector<unsigned char*> blocks;
  while (reinterpret_cast<std::uintptr_t>(::sbrk(0)) < before + (std::uintptr_t{4} << 20)) {
    blocks.push_back(static_cast<unsigned char*>(std::calloc(blockBytes, 1)));
    ASSERT_LT(blocks.size(), 1000U) << "the heap does not grow";
  }
  const auto after = reinterpret_cast<std::uintptr_t>(::sbrk(0));
  const std::size_t pages = (after - before) / static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  ASSERT_TRUE(AllocatorTuning::heapGrowthPending());
  ASSERT_LT(residentPages(before, after), pages);

  int slices = 0;
  while (AllocatorTuning::prefaultHeapGrowth(std::size_t{1} << 20)) {
    ++slices;
    ASSERT_LT(slices, 100);
  }
  EXPECT_GE(slices, 3);
  EXPECT_FALSE(AllocatorTuning::heapGrowthPending());
  EXPECT_EQ(residentPages(before, after), pages);
  for (unsigned char* block : blocks) {
    EXPECT_TRUE(std::all_of(block, block + blockBytes, [](unsigned char byte) { return byte == 0; }));
    std::free(block);
  }
}

}  // namespace
}  // namespace kvn
