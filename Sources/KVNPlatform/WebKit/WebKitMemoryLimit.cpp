/*
 * Derives the per-process and whole-application limits from the usable memory, in whole MiB; less
 * than one MiB yields no limit.
 */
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
  // The minimum is applied before the cap, so the memory itself wins. With 16384 MiB the shares
  // are 4096 and 6553; with 1024 they are 512 and 1024; with 400 both are 400.
  auto share = [&](double fraction, std::uint64_t minimum) {
    const auto part = static_cast<std::uint64_t>(static_cast<double>(memoryMegabytes) * fraction);
    return std::min(std::max(part, minimum), memoryMegabytes);
  };
  return WebKitMemoryLimit{
      .megabytes = share(memoryFraction, minimumMegabytes),
      .applicationMegabytes = share(applicationMemoryFraction, 2 * minimumMegabytes),
  };
}

std::optional<WebKitMemoryLimit> WebKitMemoryLimit::forThisMachine() {
  return forMemory(physicalMemoryBytes(), std::nullopt);
}

}  // namespace kvn
