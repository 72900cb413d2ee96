#include "KVNPlatform/Tasks/BackgroundPriority.hpp"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace kvn::BackgroundPriority {

void lowerCurrentThread() {
  // On Linux the nice value belongs to each thread, named by its thread id.
  const auto thread = static_cast<id_t>(syscall(SYS_gettid));
  errno = 0;
  const int current = getpriority(PRIO_PROCESS, thread);
  if (current == -1 && errno != 0) return;
  setpriority(PRIO_PROCESS, thread, current + niceIncrement);
}

}  // namespace kvn::BackgroundPriority
