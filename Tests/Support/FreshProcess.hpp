#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <glib.h>

namespace kvn::test {

// Runs one test of the running test program in a new process of it, so state that a process
// computes once (the display language, the locale, the standard user defaults) starts fresh.
//
// The child test is an ordinary test that calls FreshProcess::isChild() and skips itself when
// false; the parent runs it through FreshProcess::run() with the environment it needs.
class FreshProcess {
 public:
  struct Result {
    bool passed = false;   // the child exited with status 0 and ran exactly one test that passed
    std::string output;    // what the child printed, for the failure message
  };

  // The environment variable that marks the child; its tests run only where it is set.
  static constexpr const char* marker = "KVN_FRESH_PROCESS_CHILD";

  static bool isChild() {
    const char* value = std::getenv(marker);
    return value && std::string(value) == "1";
  }

  // Runs the test named `testName` ("Suite.Name") with `environment` added to this process's
  // environment.
  static Result run(const std::string& testName,
                    const std::map<std::string, std::string>& environment) {
    std::error_code error;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", error).string();
    if (error) return {false, "cannot find the test program: " + error.message()};
    std::string filter = "--gtest_filter=" + testName;
    std::vector<char*> argv = {const_cast<char*>(self.c_str()), filter.data(), nullptr};

    gchar** envp = g_get_environ();
    envp = g_environ_setenv(envp, marker, "1", TRUE);
    for (const auto& [name, value] : environment) {
      envp = g_environ_setenv(envp, name.c_str(), value.c_str(), TRUE);
    }
    gchar* standardOutput = nullptr;
    gchar* standardError = nullptr;
    gint status = 0;
    GError* spawnError = nullptr;
    const gboolean spawned =
        g_spawn_sync(nullptr, argv.data(), envp, G_SPAWN_DEFAULT, nullptr, nullptr,
                     &standardOutput, &standardError, &status, &spawnError);
    g_strfreev(envp);

    Result result;
    if (!spawned) {
      result.output = spawnError ? spawnError->message : "cannot start the test program";
      g_clear_error(&spawnError);
      return result;
    }
    result.output = std::string(standardOutput ? standardOutput : "") +
                    std::string(standardError ? standardError : "");
    g_free(standardOutput);
    g_free(standardError);
    result.passed = g_spawn_check_wait_status(status, nullptr) &&
                    result.output.find("[  PASSED  ] 1 test.") != std::string::npos &&
                    result.output.find("[  SKIPPED ]") == std::string::npos;
    return result;
  }
};

}  // namespace kvn::test
