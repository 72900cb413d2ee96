/*
 * Checks that each of three loggers carries its own category text and that the loggers' shared
 * subsystem name has the expected content.
 */
#include <gtest/gtest.h>

#include "KavennaApp/Services/AppLog.hpp"

namespace kvn {
namespace {

TEST(AppLog, LoggersCarryTheirCategories) {
  struct Case {
    const Logger& logger;
    const char* category;
  };
  const Case cases[] = {
      {AppLog::capture(), "capture"}, {AppLog::schedule(), "schedule"}, {AppLog::store(), "store"}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.logger.category(), c.category);
  }
  EXPECT_STREQ(Logger::subsystem, "com.tavimoro.Kavenna");
}

}  // namespace
}  // namespace kvn
