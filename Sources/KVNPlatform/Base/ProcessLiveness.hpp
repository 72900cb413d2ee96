#pragma once

#include <cstdint>

namespace kvn {

// Whether a process of this machine is still running, for the library lock's judgement of an
// old lock record. Linux has no list of running applications beside the process table, so the
// test is the signal check alone.
namespace ProcessLiveness {

// True when `kill(pid, 0)` succeeds or fails with EPERM (the process exists but belongs to
// another user). A process id of 0 or below names no single process (kill would address a
// process group or every process), so it counts as not running. Never fails, changes nothing.
bool isProcessAlive(std::int32_t pid) noexcept;

}  // namespace ProcessLiveness

}  // namespace kvn
