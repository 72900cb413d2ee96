/*
 * Keeps a cairo surface on a GdkTexture as object data, so that drawing the texture with cairo can
 * skip the pixel conversion. attachCairoPixels stores a surface over the given bytes,
 * cairoSurfaceOf hands out a new reference to it or else downloads the pixels into a fresh
 * surface, and detachCairoPixels takes the stored reference away. appendThroughCairo draws
 * whichever surface cairoSurfaceOf returns, and drawsThroughCairo tells whether a widget's window
 * uses the software renderer at scale 1. convertToCairoLayout stands apart: it rewrites a bitmap
 * in place.
 */
#include "KavennaApp/Widgets/TextureSurface.hpp"

#include <cstddef>
#include <cstdint>

#include <gsk/gsk.h>

namespace kvn {

namespace {

GQuark pixelsQuark() {
  static const GQuark quark = g_quark_from_static_string("kvn-cairo-pixels");
  return quark;
}

// Cairo tells user data apart by the address of this key; its contents do not matter.
cairo_user_data_key_t bytesKey;

}  // namespace

void attachCairoPixels(GdkTexture* texture, GBytes* bytes, int width, int height, int stride) {
  if (!texture || !bytes || width <= 0 || height <= 0) return;
  gsize size = 0;
  const void* data = g_bytes_get_data(bytes, &size);
  // The last row needs its pixels but not its padding: width 3, height 2 and stride 16 need 16 +
  // 12 = 28 bytes, not 32.
  const auto lastRowEnd = static_cast<gsize>(stride) * static_cast<gsize>(height - 1) +
                          static_cast<gsize>(width) * 4;
  // Cairo is never told how long the data is, so the length has to be checked before the surface
  // is made.
  if (!data || stride < cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width) ||
      stride % 4 != 0 || size < lastRowEnd) {
    return;
  }
  // Cairo only reads a surface it draws from: the texture's bytes stay as they are.
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      static_cast<unsigned char*>(const_cast<void*>(data)), CAIRO_FORMAT_ARGB32, width, height,
      stride);
  // Cairo reports failure with an error surface, not null. The bytes are referenced only after
  // this test, so there is nothing else to release.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return;
  }
  // The surface keeps the bytes alive for as long as a drawing holds it.
  cairo_surface_set_user_data(surface, &bytesKey, g_bytes_ref(bytes),
                              [](void* held) { g_bytes_unref(static_cast<GBytes*>(held)); });
  // The texture takes over the surface's first reference. Attaching again replaces the stored
  // surface and releases the earlier one.
  g_object_set_qdata_full(G_OBJECT(texture), pixelsQuark(), surface, [](gpointer held) {
    cairo_surface_destroy(static_cast<cairo_surface_t*>(held));
  });
}

CairoSurfacePtr cairoSurfaceOf(GdkTexture* texture) {
  if (auto* attached =
          static_cast<cairo_surface_t*>(g_object_get_qdata(G_OBJECT(texture), pixelsQuark()))) {
    // The caller gets a reference of its own, so its surface outlives the texture or a later
    // detach.
    return CairoSurfacePtr(cairo_surface_reference(attached));
  }
  CairoSurfacePtr surface(cairo_image_surface_create(
      CAIRO_FORMAT_ARGB32, gdk_texture_get_width(texture), gdk_texture_get_height(texture)));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  // Cairo requires a flush before its memory is written directly, and mark_dirty afterwards.
  cairo_surface_flush(surface.get());
  // The toolkit's default memory layout is cairo's.
  gdk_texture_download(texture, cairo_image_surface_get_data(surface.get()),
                       static_cast<gsize>(cairo_image_surface_get_stride(surface.get())));
  cairo_surface_mark_dirty(surface.get());
  return surface;
}

CairoSurfacePtr detachCairoPixels(GdkTexture* texture) {
  if (!texture) return nullptr;
  // Stealing does not run the destroy callback, so the texture's reference passes to the returned
  // pointer and is dropped once.
  return CairoSurfacePtr(
      static_cast<cairo_surface_t*>(g_object_steal_qdata(G_OBJECT(texture), pixelsQuark())));
}

void convertToCairoLayout(Bitmap& bitmap) {
  const auto width = static_cast<std::size_t>(bitmap.width());
  const auto stride = static_cast<std::size_t>(bitmap.stride());
  std::uint8_t* rows = bitmap.data();
  for (std::size_t row = 0; row < static_cast<std::size_t>(bitmap.height()); ++row) {
    std::uint8_t* pixel = rows + row * stride;
    for (std::size_t column = 0; column < width; ++column, pixel += 4) {
      const unsigned alpha = pixel[3];
      // Red is saved because blue overwrites pixel[0] before red is written to pixel[2].
      const std::uint8_t red = pixel[0];
      // Opaque pixels, nearly all of a capture, only swap red and blue.
      if (alpha == 255) {
        pixel[0] = pixel[2];
        pixel[2] = red;
        continue;
      }
      // Adding 127 rounds to the nearest value: 50 at alpha 100 gives (5000 + 127) / 255 = 20,
      // where plain division would give 19.
      const auto premultiplied = [alpha](unsigned value) {
        return static_cast<std::uint8_t>((value * alpha + 127) / 255);
      };
      pixel[0] = premultiplied(pixel[2]);
      pixel[1] = premultiplied(pixel[1]);
      pixel[2] = premultiplied(red);
    }
  }
}

bool drawsThroughCairo(GtkWidget* widget) {
  if (gtk_widget_get_scale_factor(widget) != 1) return false;
  GtkNative* native = gtk_widget_get_native(widget);
  GskRenderer* renderer = native ? gtk_native_get_renderer(native) : nullptr;
  return renderer && GSK_IS_CAIRO_RENDERER(renderer);
}

bool appendThroughCairo(GtkSnapshot* snapshot, GdkTexture* texture, const graphene_rect_t& drawn,
                        const graphene_rect_t& area) {
  const int width = gdk_texture_get_width(texture);
  const int height = gdk_texture_get_height(texture);
  if (width <= 0 || height <= 0 || drawn.size.width <= 0 || drawn.size.height <= 0) return false;
  const CairoSurfacePtr pixels = cairoSurfaceOf(texture);
  if (!pixels) return false;
  // All failing returns come before this line, so false means the snapshot is unchanged.
  cairo_t* cr = gtk_snapshot_append_cairo(snapshot, &area);
  cairo_rectangle(cr, area.origin.x, area.origin.y, area.size.width, area.size.height);
  cairo_clip(cr);
  cairo_translate(cr, drawn.origin.x, drawn.origin.y);
  // Maps image pixels to `drawn`: a texture 200 pixels wide drawn 100 wide is scaled by 0.5. The
  // clip is set before this, so it stays in the snapshot's coordinates.
  cairo_scale(cr, drawn.size.width / width, drawn.size.height / height);
  cairo_set_source_surface(cr, pixels.get(), 0, 0);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_destroy(cr);
  return true;
}

}  // namespace kvn
