// Linked into the display test programs: every warning or critical that GTK, GDK, GSK or GObject
// logs fails the test that was running (a widget measured inconsistently, a widget finalised
// with children, a reference taken on something that is no object). GLib's own
// G_DEBUG=fatal-criticals then ends the program on a critical; warnings let the test go on, so
// that one run names every test that prints one. A warning outside any test (while the program
// starts or ends) makes the program fail.
#include <cstdlib>

#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "Support/ToolkitWarnings.hpp"

namespace {

bool warnedOutsideATest = false;

void failIfWarnedOutsideATest() {
  if (warnedOutsideATest) _exit(1);
}

GLogWriterOutput failOnToolkitWarnings(GLogLevelFlags level, const GLogField* fields, gsize count,
                                       gpointer) {
  if (const auto warning = kvn::test::toolkitWarning(level, fields, count)) {
    if (testing::UnitTest::GetInstance()->current_test_info()) {
      ADD_FAILURE() << "printed " << *warning;
    } else if (!warnedOutsideATest) {
      warnedOutsideATest = true;
      std::atexit(failIfWarnedOutsideATest);
    }
  }
  return g_log_writer_default(level, fields, count, nullptr);
}

[[maybe_unused]] const bool installed =
    (g_log_set_writer_func(failOnToolkitWarnings, nullptr, nullptr), true);

}  // namespace
