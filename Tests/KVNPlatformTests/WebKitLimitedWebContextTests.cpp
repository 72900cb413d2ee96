// The memory-pressure settings WebKit is given for its processes, read back from WebKit's own
// settings object, so that a value WebKit refuses or reads as none given shows.

#include <glib.h>
#include <webkit/webkit.h>

#include <cstdint>

#include <gtest/gtest.h>

#include "KVNPlatform/WebKit/WebKitLimitedWebContext.hpp"
#include "KVNPlatform/WebKit/WebKitMemoryLimit.hpp"

namespace kvn {
namespace {

TEST(WebKitLimitedWebContext, KillThresholdIsNeverUnsetAndTheNetworkProcessIsKeptPastTheAppLimit) {
  struct Case {
    const char* name;
    WebKitMemoryLimit limit;
  };
  const Case cases[] = {
      // Its application limit of 6.4 GB lies past WebKit's own end of a process without pages.
      {"a machine of 16 GiB",
       *WebKitMemoryLimit::forMemory(std::uint64_t{16} << 30, std::nullopt)},
      {"a machine of 64 GiB",
       *WebKitMemoryLimit::forMemory(std::uint64_t{64} << 30, std::nullopt)},
      {"the least limit", *WebKitMemoryLimit::forMemory(std::uint64_t{1} << 30, std::nullopt)},
      {"an application limit of its own",
       {.megabytes = 320, .pollIntervalSeconds = 0.2, .applicationMegabytes = 900}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const WebKitProcessKind kind : {WebKitProcessKind::web, WebKitProcessKind::network}) {
      const bool network = kind == WebKitProcessKind::network;
      SCOPED_TRACE(network ? "network process" : "web process");
      g_autoptr(WebKitMemoryPressureSettings) settings =
          WebKitLimitedWebContext::pressureSettings(c.limit, kind);
      const double megabytes = webkit_memory_pressure_settings_get_memory_limit(settings);
      const double kill = webkit_memory_pressure_settings_get_kill_threshold(settings);
      const double strict = webkit_memory_pressure_settings_get_strict_threshold(settings);
      const double conservative =
          webkit_memory_pressure_settings_get_conservative_threshold(settings);
      // WebKit reads a kill threshold of 0 as none given, and then ends the process at a size
      // of its own.
      EXPECT_GT(kill, strict);
      EXPECT_GT(strict, conservative);
      EXPECT_GT(conservative, 0);
      EXPECT_EQ(webkit_memory_pressure_settings_get_poll_interval(settings),
                c.limit.pollIntervalSeconds);
      if (network) {
        // The memory watcher ends it at the application's limit before WebKit does.
        EXPECT_EQ(megabytes, static_cast<double>(c.limit.applicationLimitMegabytes()));
        EXPECT_GT(kill * megabytes, static_cast<double>(c.limit.applicationLimitMegabytes()));
      } else {
        EXPECT_EQ(megabytes, static_cast<double>(c.limit.megabytes));
        EXPECT_EQ(kill * megabytes, static_cast<double>(c.limit.megabytes));
      }
    }
  }
}

}  // namespace
}  // namespace kvn
