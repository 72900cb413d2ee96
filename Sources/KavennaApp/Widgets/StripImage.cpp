#include "KavennaApp/Widgets/StripImage.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "KVNPlatform/Tasks/Task.hpp"

namespace kvn {

namespace {

// A coordinate moved to the nearest whole device pixel.
float onDevicePixel(double value, int deviceScale) {
  return static_cast<float>(std::round(value * deviceScale) / deviceScale);
}

// `pixels` at half its size, rounded up: each pixel the mean of the two by two it covers (of
// the last row and column where the size is odd). Premultiplied pixels average as they are.
Bitmap halved(const Bitmap& pixels) {
  const std::int64_t width = (pixels.width() + 1) / 2;
  const std::int64_t height = (pixels.height() + 1) / 2;
  std::optional<Bitmap> half = Bitmap::make(width, height, INT64_MAX);
  if (!half) return Bitmap();
  constexpr std::int64_t channels = Bitmap::bytesPerPixel;
  for (std::int64_t y = 0; y < height; ++y) {
    const std::uint8_t* upper = pixels.row(2 * y);
    const std::uint8_t* lower = pixels.row(std::min(2 * y + 1, pixels.height() - 1));
    std::uint8_t* out = half->row(y);
    for (std::int64_t x = 0; x < width; ++x) {
      const std::int64_t left = 2 * x * channels;
      const std::int64_t right = std::min(2 * x + 1, pixels.width() - 1) * channels;
      for (std::int64_t c = 0; c < channels; ++c) {
        const unsigned sum = upper[left + c] + upper[right + c] + lower[left + c] + lower[right + c];
        out[x * channels + c] = static_cast<std::uint8_t>((sum + 2) / 4);
      }
    }
  }
  return std::move(*half);
}

}  // namespace

std::shared_ptr<StripImage> StripImage::make(Bitmap pixels, std::shared_ptr<ReleaseQueue> releases,
                                             bool withHalfSize) {
  if (pixels.isEmpty()) return nullptr;
  convertToCairoLayout(pixels);
  std::shared_ptr<StripImage> half;
  if (withHalfSize && (pixels.width() > 1 || pixels.height() > 1)) {
    Bitmap halfPixels = halved(pixels);
    if (!halfPixels.isEmpty()) {
      half = owned(new StripImage(std::make_shared<Bitmap>(std::move(halfPixels)), releases));
    }
  }
  std::shared_ptr<StripImage> image =
      owned(new StripImage(std::make_shared<Bitmap>(std::move(pixels)), std::move(releases)));
  image->half_ = std::move(half);
  return image;
}

std::shared_ptr<StripImage> StripImage::owned(StripImage* image) {
  // A worker that made or drew on the image may hold its last reference, as may a result
  // handed back too late to be shown; the textures are toolkit objects, released only on the
  // main thread.
  return std::shared_ptr<StripImage>(image, [](StripImage* image) {
    if (isMainThread()) {
      delete image;
    } else {
      postToMainContext([image] { delete image; });
    }
  });
}

StripImage::StripImage(std::shared_ptr<Bitmap> pixels, std::shared_ptr<ReleaseQueue> releases)
    : pixels_(std::move(pixels)), releases_(std::move(releases)) {
  for (std::int64_t y = 0; y < pixels_->height(); y += tileEdge) {
    for (std::int64_t x = 0; x < pixels_->width(); x += tileEdge) {
      tiles_.push_back(Tile{.x = x,
                            .y = y,
                            .width = std::min(tileEdge, pixels_->width() - x),
                            .height = std::min(tileEdge, pixels_->height() - y)});
    }
  }
}

StripImage::~StripImage() {
  std::vector<CairoSurfacePtr> surfaces;
  for (Tile& tile : tiles_) {
    if (CairoSurfacePtr surface = detachCairoPixels(tile.texture.get())) {
      surfaces.push_back(std::move(surface));
    }
  }
  // The textures go here, on the main thread. The block goes with the last of the surfaces'
  // and the textures' references to it, on the release queue unless a texture outlives the
  // image in a drawing.
  for (Tile& tile : tiles_) tile.texture.reset();
  makeBytes();
  releaseOffMain(std::move(surfaces), std::move(bytes_));
}

void StripImage::releaseOffMain(std::vector<CairoSurfacePtr> surfaces, GBytesPtr pixels) {
  if (surfaces.empty() && !pixels) return;
  releases_->post([surfaces = std::move(surfaces), pixels = std::move(pixels)]() mutable {
    surfaces.clear();
    pixels.reset();
  });
}

void StripImage::makeBytes() {
  if (bytes_) return;
  auto* owner = new std::shared_ptr<Bitmap>(pixels_);
  bytes_.reset(g_bytes_new_with_free_func(
      pixels_->data(), pixels_->byteCount(),
      [](gpointer owner) { delete static_cast<std::shared_ptr<Bitmap>*>(owner); }, owner));
}

GdkTexture* StripImage::textureOf(Tile& tile) {
  if (tile.texture) return tile.texture.get();
  makeBytes();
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
  // The other copy's textures stay: the last frame may still draw from them, and cairo would
  // copy a tile's pixels whole if its surface went first. Through cairo they cost no pixels.
  if (half_ && throughCairo && scaleX * deviceScale < halfSizeBelow &&
      scaleY * deviceScale < halfSizeBelow) {
    return half_->appendVisibleTiles(snapshot, destination, visible, deviceScale, throughCairo);
  }
  // Textures are kept for the tiles within one tile of the visible area, so that scrolling on
  // does not wait for an upload at every tile edge, and given up beyond.
  graphene_rect_t kept = visible;
  graphene_rect_inset(&kept, static_cast<float>(-tileEdge * scaleX),
                      static_cast<float>(-tileEdge * scaleY));
  int appended = 0;
  std::vector<CairoSurfacePtr> released;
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
    } else if (tile.texture && !graphene_rect_intersection(&bounds, &kept, nullptr)) {
      if (CairoSurfacePtr surface = detachCairoPixels(tile.texture.get())) {
        released.push_back(std::move(surface));
      }
      tile.texture.reset();
    }
  }
  releaseOffMain(std::move(released));
  return appended;
}

int StripImage::textureCount() const {
  return static_cast<int>(std::count_if(tiles_.begin(), tiles_.end(),
                                        [](const Tile& tile) { return tile.texture != nullptr; })) +
         (half_ ? half_->textureCount() : 0);
}

}  // namespace kvn
