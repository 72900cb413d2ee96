#pragma once

namespace kvn {

// The scheduling of threads that do long work in the background.
namespace BackgroundPriority {

// How much lower than the process's threads a background thread runs, in nice steps: the main
// loop (and the rest of the desktop) wins the processor whenever it has work, and a background
// thread still progresses on an otherwise idle machine at full speed.
inline constexpr int niceIncrement = 10;

// Lowers the calling thread's scheduling priority by niceIncrement. Best effort: where the
// system refuses, the thread keeps its priority.
void lowerCurrentThread();

}  // namespace BackgroundPriority

}  // namespace kvn
