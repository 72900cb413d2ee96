#include "KavennaApp/Widgets/TextureSurface.hpp"

namespace kvn {

namespace {

GQuark pixelsQuark() {
  static const GQuark quark = g_quark_from_static_string("kvn-cairo-pixels");
  return quark;
}

cairo_user_data_key_t bytesKey;

}  // namespace

void attachCairoPixels(GdkTexture* texture, GBytes* bytes, int width, int height, int stride) {
  if (!texture || !bytes || width <= 0 || height <= 0) return;
  gsize size = 0;
  const void* data = g_bytes_get_data(bytes, &size);
  const auto lastRowEnd = static_cast<gsize>(stride) * static_cast<gsize>(height - 1) +
                          static_cast<gsize>(width) * 4;
  if (!data || stride < cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width) ||
      stride % 4 != 0 || size < lastRowEnd) {
    return;
  }
  // Cairo only reads a surface it draws from: the texture's bytes stay as they are.
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      static_cast<unsigned char*>(const_cast<void*>(data)), CAIRO_FORMAT_ARGB32, width, height,
      stride);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return;
  }
  // The surface keeps the bytes alive for as long as a drawing holds it.
  cairo_surface_set_user_data(surface, &bytesKey, g_bytes_ref(bytes),
                              [](void* held) { g_bytes_unref(static_cast<GBytes*>(held)); });
  g_object_set_qdata_full(G_OBJECT(texture), pixelsQuark(), surface, [](gpointer held) {
    cairo_surface_destroy(static_cast<cairo_surface_t*>(held));
  });
}

CairoSurfacePtr cairoSurfaceOf(GdkTexture* texture) {
  if (auto* attached =
          static_cast<cairo_surface_t*>(g_object_get_qdata(G_OBJECT(texture), pixelsQuark()))) {
    return CairoSurfacePtr(cairo_surface_reference(attached));
  }
  CairoSurfacePtr surface(cairo_image_surface_create(
      CAIRO_FORMAT_ARGB32, gdk_texture_get_width(texture), gdk_texture_get_height(texture)));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_surface_flush(surface.get());
  // The toolkit's default memory layout is cairo's.
  gdk_texture_download(texture, cairo_image_surface_get_data(surface.get()),
                       static_cast<gsize>(cairo_image_surface_get_stride(surface.get())));
  cairo_surface_mark_dirty(surface.get());
  return surface;
}

}  // namespace kvn
