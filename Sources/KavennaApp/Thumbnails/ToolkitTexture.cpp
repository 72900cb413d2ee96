#include "KavennaApp/Thumbnails/ToolkitTexture.hpp"

#include <utility>

#include <gdkmm/memorytexture.h>
#include <glibmm/bytes.h>

#include "KavennaApp/Widgets/TextureSurface.hpp"

namespace kvn::ToolkitTexture {

void convertToToolkitFormat(Bitmap& bitmap) { convertToCairoLayout(bitmap); }

Glib::RefPtr<Gdk::Texture> make(Bitmap converted) {
  if (converted.isEmpty()) return {};
  const auto width = static_cast<int>(converted.width());
  const auto height = static_cast<int>(converted.height());
  const auto stride = static_cast<gsize>(converted.stride());
  auto* owned = new Bitmap(std::move(converted));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->byteCount(), [](gpointer data) { delete static_cast<Bitmap*>(data); },
      owned);
  Glib::RefPtr<Gdk::Texture> texture = Gdk::MemoryTexture::create(
      width, height, Gdk::MemoryTexture::Format::B8G8R8A8_PREMULTIPLIED, Glib::wrap(bytes, true),
      stride);
  // On a little-endian machine these bytes are cairo's layout as well: a picture drawn with cairo
  // reads them as they are.
  if constexpr (G_BYTE_ORDER == G_LITTLE_ENDIAN) {
    attachCairoPixels(texture->gobj(), bytes, width, height, static_cast<int>(stride));
  }
  g_bytes_unref(bytes);
  return texture;
}

}  // namespace kvn::ToolkitTexture
