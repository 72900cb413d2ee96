#include "KVNPlatform/Base/ProcessLiveness.hpp"

#include <cerrno>
#include <csignal>

namespace kvn::ProcessLiveness {

bool isProcessAlive(std::int32_t pid) noexcept {
  if (pid <= 0) return false;
  const int savedErrno = errno;
  const bool alive = ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
  errno = savedErrno;
  return alive;
}

}  // namespace kvn::ProcessLiveness
