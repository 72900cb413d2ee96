#include "KVNPlatform/Base/PhysicalMemory.hpp"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>

#include "KVNPlatform/Base/SmallRegularFile.hpp"

namespace kvn {

namespace {

// /proc/self/cgroup holds one line per hierarchy, a few hundred bytes on a v1 system with long
// group names; a file larger than this is not one and sets no limit.
constexpr std::size_t maximumCgroupListBytes = 8 * 1024;
// memory.max holds "max" or at most 20 digits, and a newline.
constexpr std::size_t maximumLimitFileBytes = 64;

// The group path of the "0::" line, relative to the hierarchy's root ("" for the root itself).
// None when there is no such line or its path is not absolute.
std::optional<std::filesystem::path> unifiedGroup(std::string_view list) {
  constexpr std::string_view unifiedPrefix = "0::";
  while (!list.empty()) {
    const std::size_t end = std::min(list.find('\n'), list.size());
    const std::string_view line = list.substr(0, end);
    list.remove_prefix(std::min(end + 1, list.size()));
    if (!line.starts_with(unifiedPrefix)) continue;
    const std::filesystem::path group(line.substr(unifiedPrefix.size()));
    if (!group.is_absolute()) return std::nullopt;
    // Normalising an absolute path drops every ".." above the root, so the group stays inside
    // the hierarchy.
    std::filesystem::path relative = group.lexically_normal().relative_path();
    if (!relative.empty() && relative.filename().empty()) relative = relative.parent_path();
    return relative;
  }
  return std::nullopt;
}

// The number in a memory.max file; none for "max" and for anything that is not one number.
std::optional<std::uint64_t> limitValue(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::uint64_t machinePhysicalMemory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  std::uint64_t bytes = 0;
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(pages), static_cast<std::uint64_t>(pageSize),
                             &bytes)) {
    return 0;
  }
  return bytes;
}

}  // namespace

std::optional<std::uint64_t> cgroupMemoryLimit(const std::filesystem::path& procSelfCgroup,
                                               const std::filesystem::path& cgroupRoot) {
  const std::optional<std::string> list = readSmallRegularFile(procSelfCgroup, maximumCgroupListBytes);
  if (!list) return std::nullopt;
  std::optional<std::filesystem::path> group = unifiedGroup(*list);
  if (!group) return std::nullopt;
  std::optional<std::uint64_t> smallest;
  while (true) {
    const auto text = readSmallRegularFile(cgroupRoot / *group / "memory.max", maximumLimitFileBytes);
    const std::optional<std::uint64_t> limit = text ? limitValue(*text) : std::nullopt;
    if (limit && (!smallest || *limit < *smallest)) smallest = limit;
    if (group->empty()) break;
    *group = group->parent_path();
  }
  return smallest;
}

std::uint64_t effectivePhysicalMemory(std::uint64_t physical, std::optional<std::uint64_t> limit) {
  if (!limit) return physical;
  if (physical == 0) return *limit;
  return std::min(physical, *limit);
}

std::uint64_t physicalMemoryBytes() {
  return effectivePhysicalMemory(machinePhysicalMemory(),
                                 cgroupMemoryLimit(procSelfCgroupPath, cgroupRootPath));
}

}  // namespace kvn
