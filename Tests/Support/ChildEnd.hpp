#pragma once

#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string_view>
#include <system_error>

#include <glib.h>
#include <gtest/gtest.h>

namespace kvn::test {

// Waits for the child process `pid` to end and reaps it; its wait status. A child that still
// runs after `limit`, or cannot be waited for, fails the test naming `step` (what should have
// ended it) and is left to its owner: a kill that never comes fails its test instead of hanging
// the suite until the test runner's own time-out, which says nothing. The default limit is
// generous for a loaded machine; a killed child ends within milliseconds.
inline std::optional<int> reapChild(pid_t pid, std::string_view step,
                                    std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    int status = 0;
    const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
    if (reaped == pid) return status;
    if (reaped < 0 && errno != EINTR) {
      ADD_FAILURE() << step << ": cannot wait for process " << pid << ": "
                    << std::error_code(errno, std::generic_category()).message();
      return std::nullopt;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ADD_FAILURE() << step << ": process " << pid << " still runs after " << limit.count()
                    << " ms";
      return std::nullopt;
    }
    g_usleep(1000);
  }
}

}  // namespace kvn::test
