#pragma once

#include <string>

#include "KVNPlatform/WebKit/WebKitLimitedWebContext.hpp"
#include "KVNPlatform/WebKit/WebKitMemoryLimit.hpp"

namespace kvn::test {

// A small memory limit for web processes, so that a test page reaches it quickly and never
// takes much of the machine's memory; WebKit looks five times a second so it stops the page
// soon after. An ordinary test page stays well below it.
inline constexpr WebKitMemoryLimit smallWebMemoryLimit{.megabytes = 320, .pollIntervalSeconds = 0.2};

// A script that defines `grow()`, which allocates 4 MiB every 10 ms and keeps all of it: slowly
// enough that WebKit, looking five times a second, stops the page soon past the limit. It gives
// up by itself at 1 GiB, so that a test whose limit did not work fails by waiting rather than by
// taking the machine's memory.
inline std::string memoryHungryScript() {
  return "const kept = []; let megabytes = 0;"
         "function grow() {"
         "  if (megabytes >= 1024) return;"
         "  kept.push(new Uint8Array(4 << 20).fill(1)); megabytes += 4;"
         "  setTimeout(grow, 10);"
         "}";
}

// A page with that script, which starts to grow once `grow()` is called in the page's own
// script world. It is 20,000 points high, so that a scroll recording of it lasts long after the
// page has reached its limit.
inline std::string memoryHungryPage() {
  return "<!doctype html><title>hungry</title><body style='margin:0'>"
         "<div style='height:20000px;background:linear-gradient(#fff,#333)'>hungry</div><script>" +
         memoryHungryScript() + "</script></body>";
}

// Web views made while it lives run under `limit`; afterwards under this machine's limit again.
class ScopedWebMemoryLimit {
 public:
  explicit ScopedWebMemoryLimit(const WebKitMemoryLimit& limit) {
    WebKitLimitedWebContext::use(limit);
  }
  ~ScopedWebMemoryLimit() { WebKitLimitedWebContext::use(WebKitMemoryLimit::forThisMachine()); }
  ScopedWebMemoryLimit(const ScopedWebMemoryLimit&) = delete;
  ScopedWebMemoryLimit& operator=(const ScopedWebMemoryLimit&) = delete;
};

}  // namespace kvn::test
