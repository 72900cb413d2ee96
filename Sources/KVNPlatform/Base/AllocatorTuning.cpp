#include "KVNPlatform/Base/AllocatorTuning.hpp"

#include <malloc.h>

namespace kvn::AllocatorTuning {

void apply() {
  mallopt(M_TOP_PAD, static_cast<int>(growthPadBytes));
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(separateMappingBytes));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(trimThresholdBytes));
}

}  // namespace kvn::AllocatorTuning
