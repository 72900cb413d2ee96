#include "KVNPlatform/Base/PhysicalMemory.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <string>
#include <string_view>

namespace kvn {

namespace {

// /proc/self/cgroup holds one line per hierarchy, a few hundred bytes on a v1 system with long
// group names; a file larger than this is not one and sets no limit.
constexpr std::size_t maximumCgroupListBytes = 8 * 1024;
// memory.max holds "max" or at most 20 digits, and a newline.
constexpr std::size_t maximumLimitFileBytes = 64;

// The whole text of a regular file no larger than `maximumBytes`; none otherwise. Opened
// without blocking so that a stray pipe in place of a file cannot hold the caller.
std::optional<std::string> readSmallFile(const std::filesystem::path& file, std::size_t maximumBytes) {
  const int descriptor = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return std::nullopt;
  std::string content;
  struct stat status {};
  bool readable = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
  std::array<char, 1024> buffer{};
  while (readable && content.size() <= maximumBytes) {
    const ssize_t count = ::read(descriptor, buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) readable = false;
    if (count <= 0) break;
    content.append(buffer.data(), static_cast<std::size_t>(count));
  }
  ::close(descriptor);
  if (!readable || content.size() > maximumBytes) return std::nullopt;
  return content;
}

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
  const std::optional<std::string> list = readSmallFile(procSelfCgroup, maximumCgroupListBytes);
  if (!list) return std::nullopt;
  std::optional<std::filesystem::path> group = unifiedGroup(*list);
  if (!group) return std::nullopt;
  std::optional<std::uint64_t> smallest;
  while (true) {
    const auto text = readSmallFile(cgroupRoot / *group / "memory.max", maximumLimitFileBytes);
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
