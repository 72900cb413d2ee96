#pragma once

#include <charconv>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

namespace kvn::test {

// The process's resident memory and its peak, from /proc/self/status, with the peak reset to
// the current value first, so that the peak of one piece of work can be read without the
// earlier work of the process. Linux only; without /proc every answer is none.
class PeakMemory {
 public:
  // Resets the peak (writing "5" to /proc/self/clear_refs); false when the kernel refuses.
  static bool reset() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return static_cast<bool>(clear.flush());
  }

  // The resident bytes now, and the most since the last reset (or the start).
  static std::optional<std::int64_t> currentBytes() { return field("VmRSS:"); }
  static std::optional<std::int64_t> peakBytes() { return field("VmHWM:"); }

 private:
  static std::optional<std::int64_t> field(const std::string& name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind(name, 0) != 0) continue;
      // "VmHWM:     12345 kB"
      const auto digits = line.find_first_of("0123456789");
      if (digits == std::string::npos) return std::nullopt;
      std::int64_t kibibytes = 0;
      const auto [end, error] =
          std::from_chars(line.data() + digits, line.data() + line.size(), kibibytes);
      if (error != std::errc()) return std::nullopt;
      return kibibytes * 1024;
    }
    return std::nullopt;
  }
};

}  // namespace kvn::test
