// A test program for run-test-program-test: each test ends its run in one of the ways
// scripts/run-test-program has to tell apart. Some start a copy of this program, as the
// fresh-process and two-process tests of the suites do.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs the tests `filter` selects in a copy of this program, which prints to this one's output.
void runCopy(const std::string& filter) {
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string argument = "--gtest_filter=" + filter;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char* argv[] = {self.data(), argument.data(), nullptr};
    ::execv(self.c_str(), argv);
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
}

}  // namespace

TEST(Probe, Passes) { SUCCEED(); }

TEST(Probe, SkipsItself) { GTEST_SKIP() << "stands in for a test that cannot run here"; }

TEST(Probe, ExitsEarly) { std::exit(0); }

TEST(Probe, FailsAfterACopysSkippedRun) {
  runCopy("Probe.SkipsItself");
  FAIL() << "fails after printing a run whose every test skipped itself";
}

TEST(Probe, PassesAfterACopysSkippedRun) { runCopy("Probe.SkipsItself"); }

TEST(Probe, ExitsEarlyAfterACopysPassedRun) {
  runCopy("Probe.Passes");
  std::exit(0);
}
