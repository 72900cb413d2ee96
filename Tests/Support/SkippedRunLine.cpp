// Linked into the display test programs: a run in which no test passed and none failed, but some
// stepped aside (opt-in pictures, children of fresh-process tests), ends with a line of its own,
// which CTest reads as "skipped". GoogleTest's own summary cannot tell such a run from one in
// which every test failed: both print "[  PASSED  ] 0 tests".
#include <cstdio>

#include <gtest/gtest.h>

namespace {

class SkippedRunLine : public testing::EmptyTestEventListener {
 public:
  // The line CTest's skip expression for a display suite matches.
  static constexpr const char* line = "[ KVN SKIP ] every test of this run was skipped";

  void OnTestProgramEnd(const testing::UnitTest& run) override {
    if (run.successful_test_count() == 0 && run.failed_test_count() == 0 &&
        run.skipped_test_count() > 0) {
      std::printf("%s\n", line);
      std::fflush(stdout);
    }
  }
};

[[maybe_unused]] const bool installed =
    (testing::UnitTest::GetInstance()->listeners().Append(new SkippedRunLine), true);

}  // namespace
