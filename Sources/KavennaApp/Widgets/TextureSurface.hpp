#pragma once

#include <memory>

#include <cairo.h>
#include <gtk/gtk.h>

#include "KVNCaptureKit/Images/Bitmap.hpp"

namespace kvn {

// A texture's pixels as a cairo image surface, for widgets that draw a picture with cairo.
//
// A texture made from bytes already in cairo's layout (premultiplied blue, green, red and alpha
// in the machine's byte order) can carry them: `attachCairoPixels` gives it a surface over its
// own bytes, which `cairoSurfaceOf` then hands out with no copy. Any other texture is converted
// into a new surface on every call. Main thread only, but for convertToCairoLayout.

struct CairoSurfaceRelease {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using CairoSurfacePtr = std::unique_ptr<cairo_surface_t, CairoSurfaceRelease>;

// Gives `texture` a surface over `bytes`, the texture's own pixels of `width` × `height` at
// `stride` bytes a row in cairo's layout; bytes that do not fit that shape attach nothing.
void attachCairoPixels(GdkTexture* texture, GBytes* bytes, int width, int height, int stride);

// The texture's pixels; null when no surface of its size can be made.
CairoSurfacePtr cairoSurfaceOf(GdkTexture* texture);

// Takes the surface `attachCairoPixels` gave `texture` off it, for the caller to let go of where
// it chooses; null when it has none. A surface that a cairo drawing recorded keeps a snapshot of
// itself, which cairo fills with a copy of all its pixels when the surface goes, so a texture
// about to go gives its surface to a worker first. Main thread only; the surface may then go on
// any thread.
CairoSurfacePtr detachCairoPixels(GdkTexture* texture);

// Rewrites the bitmap's straight RGBA as premultiplied BGRA, the toolkit's own memory format
// (GDK_MEMORY_B8G8R8A8_PREMULTIPLIED) and, on a little-endian machine, cairo's. Any thread.
void convertToCairoLayout(Bitmap& bitmap);

// Whether `widget`'s window draws with the toolkit's software renderer at one pixel per point.
// That renderer converts the whole of every texture it draws, pixel by pixel, in every frame the
// window paints, whatever part of the window changed; a picture drawn as a cairo surface that
// carries the texture's own bytes is not converted at all, and each frame only copies the part
// it paints.
bool drawsThroughCairo(GtkWidget* widget);

// Appends `texture` to `snapshot` drawn with cairo, stretched to `drawn` (its edge pixels
// continuing beyond it, as a texture is drawn) and painted only inside `area`; both rectangles in
// the snapshot's coordinates. False, appending nothing, when no surface can be made.
bool appendThroughCairo(GtkSnapshot* snapshot, GdkTexture* texture, const graphene_rect_t& drawn,
                        const graphene_rect_t& area);

}  // namespace kvn
