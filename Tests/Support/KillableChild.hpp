#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include <glib.h>
#include <gtest/gtest.h>

#include "Support/FreshProcess.hpp"

namespace kvn::test {

// A child process of this test program running one test (marked as a fresh-process child) with
// extra environment, not waited for until it is killed; killed and reaped at the end at the
// latest.
class KillableChild {
 public:
  KillableChild(const std::string& testName, const std::map<std::string, std::string>& environment) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=" + testName;
    char* argv[] = {const_cast<char*>(self.c_str()), filter.data(), nullptr};
    gchar** envp = g_get_environ();
    envp = g_environ_setenv(envp, FreshProcess::marker, "1", TRUE);
    for (const auto& [name, value] : environment) {
      envp = g_environ_setenv(envp, name.c_str(), value.c_str(), TRUE);
    }
    GError* error = nullptr;
    const auto flags =
        static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL);
    if (!g_spawn_async(nullptr, argv, envp, flags, nullptr, nullptr, &pid_, &error)) {
      ADD_FAILURE() << (error ? error->message : "cannot start the child");
      g_clear_error(&error);
      pid_ = 0;
    }
    g_strfreev(envp);
  }
  KillableChild(const KillableChild&) = delete;
  KillableChild& operator=(const KillableChild&) = delete;
  ~KillableChild() { killAndReap(); }

  pid_t pid() const { return pid_; }

  // True once the file `ready` exists; false when the child ended first or `limit` passed.
  bool waitUntilReady(const std::filesystem::path& ready, std::chrono::milliseconds limit,
                      std::chrono::milliseconds poll) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (std::filesystem::exists(ready)) return true;
      int status = 0;
      if (pid_ <= 0 || ::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        return false;
      }
      std::this_thread::sleep_for(poll);
    }
    return false;
  }

  // Kills the child and reaps it; true when it was still running, so that SIGKILL ended it.
  bool killAndReap() {
    if (pid_ <= 0) return false;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

 private:
  GPid pid_ = 0;
};

}  // namespace kvn::test
