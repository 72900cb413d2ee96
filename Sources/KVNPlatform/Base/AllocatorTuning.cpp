#include "KVNPlatform/Base/AllocatorTuning.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>

namespace kvn::AllocatorTuning {

namespace {

// The end of the main heap as far as it was faulted in ahead, or counted as written; 0 before
// the first look, and all ones once faulting in ahead has failed.
std::atomic<std::uintptr_t> faultedEnd{0};
constexpr std::uintptr_t unsupported = ~std::uintptr_t{0};

std::uintptr_t pageSize() {
  static const auto size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

// The main heap's end, rounded down to a page.
std::uintptr_t heapEnd() {
  return reinterpret_cast<std::uintptr_t>(::sbrk(0)) & ~(pageSize() - 1);
}

// The end faulted in so far, after the first look and a heap that shrank since.
std::uintptr_t knownEnd(std::uintptr_t end) {
  std::uintptr_t known = faultedEnd.load();
  if (known == 0 || (known != unsupported && end < known)) {
    faultedEnd.store(end);
    known = end;
  }
  return known;
}

}  // namespace

void apply() {
  mallopt(M_TOP_PAD, static_cast<int>(growthPadBytes));
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(separateMappingBytes));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(trimThresholdBytes));
}

bool heapGrowthPending() {
  const std::uintptr_t end = heapEnd();
  const std::uintptr_t known = knownEnd(end);
  return known != unsupported && end > known;
}

bool prefaultHeapGrowth(std::size_t mostBytes) {
  const std::uintptr_t end = heapEnd();
  const std::uintptr_t start = knownEnd(end);
  if (start == unsupported || end <= start) return false;
  const std::uintptr_t stop =
      std::min(end, start + (static_cast<std::uintptr_t>(mostBytes) & ~(pageSize() - 1)));
  if (stop <= start) return true;
  if (::madvise(reinterpret_cast<void*>(start), stop - start, MADV_POPULATE_WRITE) != 0 &&
      errno == EINVAL) {
    // A kernel before 5.14.
    faultedEnd.store(unsupported);
    return false;
  }
  faultedEnd.store(stop);
  return stop < end;
}

}  // namespace kvn::AllocatorTuning
