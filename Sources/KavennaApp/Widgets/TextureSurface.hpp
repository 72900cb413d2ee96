#pragma once

#include <memory>

#include <cairo.h>
#include <gdk/gdk.h>

namespace kvn {

// A texture's pixels as a cairo image surface, for widgets that draw a picture with cairo.
//
// A texture made from bytes already in cairo's layout (premultiplied blue, green, red and alpha
// in the machine's byte order) can carry them: `attachCairoPixels` gives it a surface over its
// own bytes, which `cairoSurfaceOf` then hands out with no copy. Any other texture is converted
// into a new surface on every call. Main thread only.

struct CairoSurfaceRelease {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using CairoSurfacePtr = std::unique_ptr<cairo_surface_t, CairoSurfaceRelease>;

// Gives `texture` a surface over `bytes`, the texture's own pixels of `width` × `height` at
// `stride` bytes a row in cairo's layout; bytes that do not fit that shape attach nothing.
void attachCairoPixels(GdkTexture* texture, GBytes* bytes, int width, int height, int stride);

// The texture's pixels; null when no surface of its size can be made.
CairoSurfacePtr cairoSurfaceOf(GdkTexture* texture);

}  // namespace kvn
