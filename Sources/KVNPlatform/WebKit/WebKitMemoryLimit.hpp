#pragma once

#include <cstdint>
#include <optional>

namespace kvn {

// How much memory one web process may take before WebKit stops it, how often WebKit looks, and
// how much all of the application's WebKit processes may take together.
// A page that allocates without end would otherwise grow its process until the kernel kills
// something, often not the page, and leaves the desktop frozen while it swaps.
struct WebKitMemoryLimit {
  // The share of the memory this process may use (the machine's, or its control group's limit
  // when lower) that one web process may take: a few pages at once still leave most of it to
  // the application, the capture bitmaps and the rest of the desktop.
  static constexpr double memoryFraction = 0.25;
  // The share that the application's web processes and its network process may take together:
  // several windows, or a page and the network process it fills, still leave more than half of
  // the memory to everything else.
  static constexpr double applicationMemoryFraction = 0.4;
  // The least limit: below it an ordinary page, with its images and scripts, does not fit.
  static constexpr std::uint64_t minimumMegabytes = 512;
  // How often WebKit measures the process by default here: WebKit's own 30 seconds lets a page
  // that allocates quickly grow by gigabytes between two looks.
  static constexpr double defaultPollIntervalSeconds = 1;

  // The limit in MiB.
  std::uint64_t megabytes = 0;
  double pollIntervalSeconds = defaultPollIntervalSeconds;
  // The limit of all WebKit processes of the application together, in MiB; 0: twice
  // `megabytes`.
  std::uint64_t applicationMegabytes = 0;

  // `applicationMegabytes`, or its default.
  std::uint64_t applicationLimitMegabytes() const {
    return applicationMegabytes > 0 ? applicationMegabytes : 2 * megabytes;
  }

  // The limits for `physicalBytes` of machine memory and the control group's `cgroupLimitBytes`:
  // the shares of the lower of the two, at least the minimum (twice it for the application),
  // never more than that memory itself. None when neither is known (0 and none): WebKit's own defaults then apply.
  static std::optional<WebKitMemoryLimit> forMemory(std::uint64_t physicalBytes,
                                                    std::optional<std::uint64_t> cgroupLimitBytes);
  // The limit for this machine and this process's control group.
  static std::optional<WebKitMemoryLimit> forThisMachine();

  bool operator==(const WebKitMemoryLimit&) const = default;
};

}  // namespace kvn
