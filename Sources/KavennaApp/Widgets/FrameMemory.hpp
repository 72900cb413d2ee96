#pragma once

#include <gtkmm/window.h>

namespace kvn {

// Keeps the memory that a window's frames write in place from one frame to the next.
//
// A page of memory is faulted in the first time it is written, which on some machines takes a
// few microseconds: a frame that repaints a whole window writes thousands of pages, and when they
// are new each time the frame spent about as long faulting them in as painting. Two kinds were:
//
// - The shared memory through which a window drawn with cairo on X11 hands its frames to the
//   display server. Cairo takes it from pools of its own, lets a pool go as soon as nothing in it
//   is in use, which is after nearly every frame, and maps a new one for the next. An image kept
//   in a pool keeps the pool. Once a window has painted a frame larger than the kept pool serves,
//   a kept image is made on an idle turn of its own, just too large for any pool that could not
//   take a frame of the window's whole size, so cairo places it in one that can or makes one; the
//   image kept before goes. Windows of more than 2048 × 2048 pixels keep none.
// - The main heap's new memory, from which a frame's drawing buffers come when the heap grew:
//   after a frame it is faulted in on idle turns, a slice at a time
//   (AllocatorTuning::prefaultHeapGrowth).
//
// A window's first frame would find neither in place, and faulted in about as much memory as it
// painted: as the window is realized, before it is on screen, the heap grows by a frame of its
// default size and the growth is faulted in, and the kept image for such a frame is made with an
// image of the frame's size made and let go of beside it, which faults in the part of the pool the
// first frame goes through.
//
// A window is watched from the first call on; later calls for it do nothing. The shared memory is
// kept only on X11 with the cairo renderer. Main thread only.
void keepFrameMemoryInPlace(Gtk::Window& window);
// Whether `window` is watched: the application's own windows are as they are added to it, and a
// window it does not hold is watched by whoever makes it.
bool keepsFrameMemoryInPlace(const Gtk::Window& window);

}  // namespace kvn
