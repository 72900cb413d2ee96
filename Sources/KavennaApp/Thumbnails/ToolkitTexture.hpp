#pragma once

#include <gdkmm/texture.h>

#include "KVNCaptureKit/Images/Bitmap.hpp"

namespace kvn {

// Decoded images handed to the toolkit without a further copy: a worker rewrites the pixels
// into the toolkit's own memory format, and the main thread wraps them in a texture.
namespace ToolkitTexture {

// Rewrites the bitmap's straight RGBA as premultiplied BGRA, the toolkit's own memory format and,
// on a little-endian machine, cairo's: a picture drawn with cairo reads these bytes as they are.
// Runs on the worker that decoded the bitmap.
void convertToToolkitFormat(Bitmap& bitmap);

// A texture over the bitmap's own pixels, which convertToToolkitFormat has prepared; the
// texture's bytes keep them alive, and it carries them for cairo as well (TextureSurface.hpp).
// Null for an empty bitmap. Main thread.
Glib::RefPtr<Gdk::Texture> make(Bitmap converted);

}  // namespace ToolkitTexture

}  // namespace kvn
