// The main function of every test program. A run that selects no test fails: a mistyped filter
// or a suite renamed under CTest's feet would otherwise pass having checked nothing.
//
// Under scripts/run-test-program it also leaves its counts for the runner, which decides from
// them alone whether the run passed or was skipped; what the tests printed never decides it, as
// a test may print a child's output. GoogleTest removes the premature-exit file the runner
// names only when the run comes to its end, so an exit() inside a test does not pass either.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace {

// Where the runner wants the counts of this run.
constexpr const char* recordVariable = "KVN_TEST_RUN_RECORD";
// GoogleTest makes this file when the run starts and removes it when it ends.
constexpr const char* prematureExitVariable = "TEST_PREMATURE_EXIT_FILE";

class RunRecord : public testing::EmptyTestEventListener {
 public:
  void OnTestProgramStart(const testing::UnitTest&) override {
    if (const char* path = std::getenv(recordVariable)) path_ = path;
    // Tests start copies of this program (a test in a fresh process, the other side of a lock):
    // runs of their own, which must neither write this run's counts nor remove its premature-exit
    // file. GoogleTest has taken the file's name by now.
    ::unsetenv(recordVariable);
    ::unsetenv(prematureExitVariable);
  }

  void OnTestProgramEnd(const testing::UnitTest& run) override {
    if (path_.empty()) return;
    // Written only here, at the end of the run: a program that left before has no counts.
    if (FILE* file = std::fopen(path_.c_str(), "w")) {
      std::fprintf(file, "%d %d %d %d\n", run.test_to_run_count(), run.successful_test_count(),
                   run.failed_test_count(), run.skipped_test_count());
      std::fclose(file);
    }
  }

 private:
  std::string path_;
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest& unit = *testing::UnitTest::GetInstance();
  unit.listeners().Append(new RunRecord);
  const int status = RUN_ALL_TESTS();
  if (status == 0 && !GTEST_FLAG_GET(list_tests) && unit.test_to_run_count() == 0) {
    std::fprintf(stderr, "no test matches the filter '%s'\n", GTEST_FLAG_GET(filter).c_str());
    return 1;
  }
  return status;
}
