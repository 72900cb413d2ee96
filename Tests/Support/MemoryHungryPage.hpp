#pragma once

#include <signal.h>

#include <string>

#include "KVNPlatform/WebKit/WebKitLimitedWebContext.hpp"
#include "KVNPlatform/WebKit/WebKitMemoryLimit.hpp"
#include "KVNPlatform/WebKit/WebKitProcessTable.hpp"
#include "KVNPlatform/WebKit/WebKitView.hpp"

namespace kvn::test {

// A small memory limit for web processes, so that a test page reaches it quickly and never
// takes much of the machine's memory; WebKit looks five times a second so it stops the page
// soon after. An ordinary test page stays well below it.
inline constexpr WebKitMemoryLimit smallWebMemoryLimit{.megabytes = 320, .pollIntervalSeconds = 0.2};

// A script that defines these ways to take memory:
// - `grow()` allocates 4 MiB every 10 ms and keeps all of it: slowly enough that WebKit, looking
//   five times a second, stops the page soon past the limit. It gives up by itself at 1 GiB.
// - `hog(megabytes)` allocates that much (at most 768 MiB) in one loop that never yields, and then
//   spins in it for good: WebKit's own check never runs again, so only a watch from outside the
//   process can stop it.
// - `hold(megabytes)` allocates that much at once and returns, keeping it.
// - `fillCache()` stores a response of 4 MiB in the page's Cache API storage every 10 ms: the
//   storage is held by the network process, which loads for every page, not by the page's own.
// - `fillSocket(url)` opens a WebSocket to `url` and, once it is open, sends a message of 4 MiB
//   every 10 ms while the one before has left the page, 1 GiB at most: the network process
//   carries every page's sockets, and holds what it could not write for as long as the server
//   does not read.
// Each gives up at its cap, so that a test whose limit did not work fails by waiting rather than
// by taking the machine's memory.
inline std::string memoryHungryScript() {
  return "const kept = []; let megabytes = 0;"
         "function grow() {"
         "  if (megabytes >= 1024) return;"
         "  kept.push(new Uint8Array(4 << 20).fill(1)); megabytes += 4;"
         "  setTimeout(grow, 10);"
         "}"
         "function hog(cap) {"
         "  const held = []; let taken = 0; cap = Math.min(cap, 768);"
         "  for (;;) { if (taken < cap) { held.push(new Uint8Array(4 << 20).fill(1)); taken += 4; } }"
         "}"
         "let cachedMegabytes = 0;"
         "async function fillCache() {"
         "  const cache = await caches.open('hungry');"
         "  while (cachedMegabytes < 1024) {"
         "    await cache.put('/cached/' + cachedMegabytes, new Response(new Uint8Array(4 << 20).fill(1)));"
         "    cachedMegabytes += 4;"
         "  }"
         "}"
         "let sentMegabytes = 0;"
         "function fillSocket(url) {"
         "  const socket = new WebSocket(url); const message = new Uint8Array(4 << 20).fill(1);"
         "  function send() {"
         "    if (socket.readyState !== WebSocket.OPEN || sentMegabytes >= 1024) return;"
         "    if (socket.bufferedAmount === 0) { socket.send(message); sentMegabytes += 4; }"
         "    setTimeout(send, 10);"
         "  }"
         "  socket.onopen = send;"
         "}"
         "function hold(size) {"
         "  for (let taken = 0; taken < Math.min(size, 512); taken += 4)"
         "    kept.push(new Uint8Array(4 << 20).fill(1));"
         "  return 1;"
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

// Starts `hog(megabytes)` in the page of `view` without waiting for it: the call never returns.
inline void startHog(WebKitView& view, int megabytes) {
  view.evaluateJavaScript("hog(" + std::to_string(megabytes) + ")", "",
                          [](Outcome<WebKitScriptResult>) {});
}

// True while the WebKit process `process` runs.
inline bool webProcessRuns(const WebKitProcess& process) {
  return WebKitProcessTable::matches(process);
}

// Ends every network process of this program at once, as WebKit ends one past its own limit;
// how many there were.
inline int killNetworkProcesses() {
  int killed = 0;
  for (const WebKitListedProcess& entry : WebKitProcessTable::list()) {
    if (entry.kind == WebKitProcessKind::network && kill(entry.process.pid, SIGKILL) == 0) ++killed;
  }
  return killed;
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
