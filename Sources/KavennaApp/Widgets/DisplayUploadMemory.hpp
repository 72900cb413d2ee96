#pragma once

#include <gtkmm/window.h>

namespace kvn {

// Keeps the shared memory through which windows drawn with cairo on X11 hand their frames to the
// display server.
//
// Cairo copies every painted frame into shared memory for the server. It takes that memory from
// pools of its own, lets a pool go as soon as nothing in it is in use, which is after nearly every
// frame, and maps a new one for the next: each page a frame writes is then faulted in anew, and a
// frame that repaints a whole window spent about as long faulting in memory as painting. An image
// kept in a pool keeps the pool, and later frames write pages that are already there.
//
// Once a window of the display has painted a frame larger than the kept pool serves, a kept image
// is made on an idle turn of its own, just too large for any pool that could not take a frame of
// the window's whole size, so cairo places it in one that can or makes one; the image kept before
// goes. Windows whose frames would need a pool of more than a few tens of megabytes keep none. Does
// nothing on another windowing system or renderer. A window is watched from the first call on;
// later calls for it do nothing. Main thread only.
void keepDisplayUploadMemory(Gtk::Window& window);

}  // namespace kvn
