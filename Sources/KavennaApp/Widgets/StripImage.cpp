#include "KavennaApp/Widgets/StripImage.hpp"

#include <algorithm>
#include <cmath>

#include "KavennaApp/Widgets/TextureSurface.hpp"

namespace kvn {

namespace {

// A coordinate moved to the nearest whole device pixel.
float onDevicePixel(double value, int deviceScale) {
  return static_cast<float>(std::round(value * deviceScale) / deviceScale);
}

}  // namespace

std::shared_ptr<StripImage> StripImage::make(Bitmap pixels) {
  if (pixels.isEmpty()) return nullptr;
  convertToCairoLayout(pixels);
  return std::shared_ptr<StripImage>(new StripImage(std::make_shared<Bitmap>(std::move(pixels))));
}

StripImage::StripImage(std::shared_ptr<Bitmap> pixels) : pixels_(std::move(pixels)) {
  for (std::int64_t y = 0; y < pixels_->height(); y += tileEdge) {
    for (std::int64_t x = 0; x < pixels_->width(); x += tileEdge) {
      tiles_.push_back(Tile{.x = x,
                            .y = y,
                            .width = std::min(tileEdge, pixels_->width() - x),
                            .height = std::min(tileEdge, pixels_->height() - y)});
    }
  }
}

StripImage::~StripImage() = default;

GdkTexture* StripImage::textureOf(Tile& tile) {
  if (tile.texture) return tile.texture.get();
  if (!bytes_) {
    auto* owner = new std::shared_ptr<Bitmap>(pixels_);
    bytes_.reset(g_bytes_new_with_free_func(
        pixels_->data(), pixels_->byteCount(),
        [](gpointer owner) { delete static_cast<std::shared_ptr<Bitmap>*>(owner); }, owner));
  }
  const std::int64_t stride = pixels_->stride();
  const auto offset = static_cast<gsize>(tile.y * stride + tile.x * Bitmap::bytesPerPixel);
  const auto length =
      static_cast<gsize>((tile.height - 1) * stride + tile.width * Bitmap::bytesPerPixel);
  const GBytesPtr slice(g_bytes_new_from_bytes(bytes_.get(), offset, length));
  tile.texture.reset(gdk_memory_texture_new(static_cast<int>(tile.width),
                                            static_cast<int>(tile.height),
                                            GDK_MEMORY_B8G8R8A8_PREMULTIPLIED, slice.get(),
                                            static_cast<gsize>(stride)));
  // On a little-endian machine the bytes are cairo's layout as well: the software renderer's
  // drawing reads them as they are.
  if constexpr (G_BYTE_ORDER == G_LITTLE_ENDIAN) {
    attachCairoPixels(tile.texture.get(), slice.get(), static_cast<int>(tile.width),
                      static_cast<int>(tile.height), static_cast<int>(stride));
  }
  return tile.texture.get();
}

int StripImage::appendVisibleTiles(GtkSnapshot* snapshot, const graphene_rect_t& destination,
                                   const graphene_rect_t& visible, int deviceScale,
                                   bool throughCairo) {
  if (destination.size.width <= 0 || destination.size.height <= 0) return 0;
  deviceScale = std::max(1, deviceScale);
  const double scaleX = destination.size.width / static_cast<double>(pixelWidth());
  const double scaleY = destination.size.height / static_cast<double>(pixelHeight());
  // Textures are kept for the tiles within one tile of the visible area, so that scrolling on
  // does not wait for an upload at every tile edge, and given up beyond.
  graphene_rect_t kept = visible;
  graphene_rect_inset(&kept, static_cast<float>(-tileEdge * scaleX),
                      static_cast<float>(-tileEdge * scaleY));
  int appended = 0;
  for (Tile& tile : tiles_) {
    const float left = onDevicePixel(destination.origin.x + tile.x * scaleX, deviceScale);
    const float top = onDevicePixel(destination.origin.y + tile.y * scaleY, deviceScale);
    const float right =
        onDevicePixel(destination.origin.x + (tile.x + tile.width) * scaleX, deviceScale);
    const float bottom =
        onDevicePixel(destination.origin.y + (tile.y + tile.height) * scaleY, deviceScale);
    const graphene_rect_t bounds = GRAPHENE_RECT_INIT(left, top, right - left, bottom - top);
    if (bounds.size.width <= 0 || bounds.size.height <= 0) continue;
    graphene_rect_t shown;
    if (graphene_rect_intersection(&bounds, &visible, &shown)) {
      GdkTexture* texture = textureOf(tile);
      if (!throughCairo || !appendThroughCairo(snapshot, texture, bounds, shown)) {
        gtk_snapshot_append_texture(snapshot, texture, &bounds);
      }
      ++appended;
    } else if (!graphene_rect_intersection(&bounds, &kept, nullptr)) {
      tile.texture.reset();
    }
  }
  return appended;
}

int StripImage::textureCount() const {
  return static_cast<int>(std::count_if(tiles_.begin(), tiles_.end(),
                                        [](const Tile& tile) { return tile.texture != nullptr; }));
}

}  // namespace kvn
