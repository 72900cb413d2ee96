#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace kvn {

// Where Linux says which control group this process belongs to, and where the unified (v2)
// control-group hierarchy is mounted.
inline constexpr const char* procSelfCgroupPath = "/proc/self/cgroup";
inline constexpr const char* cgroupRootPath = "/sys/fs/cgroup";

// The memory this process may use, in bytes: the machine's physical memory, lowered to the
// memory limit of its control group when that is smaller. 0 when neither is known. Reads a few
// small files; never fails.
std::uint64_t physicalMemoryBytes();

// The memory limit of the v2 control group that `procSelfCgroup` names (its "0::" line), under
// the hierarchy mounted at `cgroupRoot`: the smallest number in "memory.max" of the group and
// of each group above it up to the root. A file that is missing, unreadable, "max" or not a
// number sets no limit at its level. None when no level sets one, when the file names no v2
// group (a v1-only system) or cannot be read.
std::optional<std::uint64_t> cgroupMemoryLimit(const std::filesystem::path& procSelfCgroup,
                                               const std::filesystem::path& cgroupRoot);

// The smaller of `physical` and `limit`; the limit alone when the physical memory is unknown (0).
std::uint64_t effectivePhysicalMemory(std::uint64_t physical, std::optional<std::uint64_t> limit);

}  // namespace kvn
