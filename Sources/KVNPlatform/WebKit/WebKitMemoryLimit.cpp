#include "KVNPlatform/WebKit/WebKitMemoryLimit.hpp"

#include <algorithm>

#include "KVNPlatform/Base/PhysicalMemory.hpp"

namespace kvn {

namespace {

constexpr std::uint64_t bytesPerMegabyte = 1024 * 1024;

}  // namespace

std::optional<WebKitMemoryLimit> WebKitMemoryLimit::forMemory(
    std::uint64_t physicalBytes, std::optional<std::uint64_t> cgroupLimitBytes) {
  const std::uint64_t memoryMegabytes =
      effectivePhysicalMemory(physicalBytes, cgroupLimitBytes) / bytesPerMegabyte;
  if (memoryMegabytes == 0) return std::nullopt;
  const auto share =
      static_cast<std::uint64_t>(static_cast<double>(memoryMegabytes) * memoryFraction);
  return WebKitMemoryLimit{
      .megabytes = std::min(std::max(share, minimumMegabytes), memoryMegabytes),
  };
}

std::optional<WebKitMemoryLimit> WebKitMemoryLimit::forThisMachine() {
  return forMemory(physicalMemoryBytes(), std::nullopt);
}

}  // namespace kvn
