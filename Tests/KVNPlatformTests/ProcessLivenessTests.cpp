#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <limits>

#include "KVNPlatform/Base/ProcessLiveness.hpp"

namespace kvn {
namespace {

TEST(ProcessLiveness, RunningEndedAndNonProcessIDs) {
  EXPECT_TRUE(ProcessLiveness::isProcessAlive(static_cast<std::int32_t>(::getpid())));

  // A child that has ended and been reaped no longer exists.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_FALSE(ProcessLiveness::isProcessAlive(static_cast<std::int32_t>(child)));

  // Ids that address process groups or every process are no single running process.
  for (std::int32_t pid :
       {0, -1, -static_cast<std::int32_t>(::getpid()), std::numeric_limits<std::int32_t>::min()}) {
    EXPECT_FALSE(ProcessLiveness::isProcessAlive(pid)) << pid;
  }
}

TEST(ProcessLiveness, AProcessOfAnotherUserIsAlive) {
  // Signalling another user's process fails with EPERM; it still runs. As root, the check runs
  // in a child that has given up its rights and asks about this process.
  if (::getuid() != 0) {
    EXPECT_TRUE(ProcessLiveness::isProcessAlive(1));
    return;
  }
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // 65534 is the conventional unprivileged "nobody" user and group.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    ::_exit(ProcessLiveness::isProcessAlive(static_cast<std::int32_t>(parent)) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace kvn
