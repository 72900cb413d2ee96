#pragma once

namespace kvn {

// How many processors this process may run on.
namespace ProcessorCount {

// The processors of the calling thread's affinity mask, which a process started with `taskset`,
// or inside a container's cpuset, inherits: there the machine's count would start more threads
// than the process can run at once, each one taking turns with the main loop. At least 1; the
// machine's count where the mask cannot be read.
unsigned available();

}  // namespace ProcessorCount

}  // namespace kvn
