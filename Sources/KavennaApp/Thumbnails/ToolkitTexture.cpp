#include "KavennaApp/Thumbnails/ToolkitTexture.hpp"

#include <cstdint>
#include <utility>

#include <gdkmm/memorytexture.h>
#include <glibmm/bytes.h>

#include "KavennaApp/Widgets/TextureSurface.hpp"

namespace kvn::ToolkitTexture {

void convertToToolkitFormat(Bitmap& bitmap) {
  const std::size_t width = static_cast<std::size_t>(bitmap.width());
  const std::size_t stride = static_cast<std::size_t>(bitmap.stride());
  std::uint8_t* rows = bitmap.data();
  for (std::size_t row = 0; row < static_cast<std::size_t>(bitmap.height()); ++row) {
    std::uint8_t* pixel = rows + row * stride;
    for (std::size_t column = 0; column < width; ++column, pixel += 4) {
      const unsigned alpha = pixel[3];
      const auto premultiplied = [alpha](unsigned value) {
        return static_cast<std::uint8_t>((value * alpha + 127) / 255);
      };
      const std::uint8_t red = premultiplied(pixel[0]);
      pixel[0] = premultiplied(pixel[2]);
      pixel[1] = premultiplied(pixel[1]);
      pixel[2] = red;
    }
  }
}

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
