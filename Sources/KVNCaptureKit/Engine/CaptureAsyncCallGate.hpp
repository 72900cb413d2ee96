#pragma once

#include "KVNPlatform/Tasks/Task.hpp"

namespace kvn {

// The gate that joins a web-view completion and the cancellation of the waiting capture step
// into exactly one resumption with the first outcome; later outcomes are dropped, and an
// outcome that arrives before the waiting side registered is kept until it does. The script
// runner and the snapshot operation make one per call (through `awaitCallback`).
template <typename T>
using CaptureAsyncCallGate = AsyncCallGate<T>;

// The outcome that a gate carries across to the resumed step: a value or an error.
template <typename T>
using CaptureAsyncTransferredValue = Outcome<T>;

}  // namespace kvn
