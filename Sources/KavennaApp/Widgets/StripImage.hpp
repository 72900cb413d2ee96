#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <graphene.h>
#include <gtk/gtk.h>

#include "KVNCaptureKit/Images/Bitmap.hpp"
#include "KavennaApp/Widgets/TextureSurface.hpp"
#include "KVNPlatform/Base/GLibPtr.hpp"
#include "KVNPlatform/Tasks/ReleaseQueue.hpp"

namespace kvn {

// A decoded image of any height cut into tiles that every renderer can draw: a full-page
// capture may be 50,000 pixels tall, beyond what a Cairo image surface (32,767 pixels) or a GL
// texture (often 8,192 or 16,384 pixels) holds. The image keeps the decoded pixels in one block;
// each tile is a texture over its part of that block, made when it is first drawn and dropped
// once it lies far from what is drawn, so the renderer holds only the tiles near the visible
// area and no pixel is copied for cutting.
//
// `make` runs on any thread (a worker decodes, then cuts); everything else, drawing included,
// belongs to the main thread. Several widgets may draw the same image. The last reference may
// go on any thread: the image itself, with its textures, is then destroyed on the main thread,
// and its pixels are let go of on the release queue it was made with.
class StripImage {
 public:
  // Tiles are at most this many rows tall and columns wide: far below every renderer's limit,
  // and small enough that a renderer uploads one in a few milliseconds while the view scrolls.
  static constexpr std::int64_t tileEdge = 4096;

  // Takes the decoded straight-alpha pixels over and turns them into premultiplied BGRA in
  // place, the form the renderers upload without converting and, on a little-endian machine,
  // the one cairo draws from as it is. None for an empty bitmap.
  //
  // With `withHalfSize` the image also keeps a copy at half its size, each pixel the mean of two
  // by two of its own, made here on the calling thread: drawn through cairo at less than
  // `halfSizeBelow` of its size, the image is drawn from that copy. Cairo reduces a picture by
  // that much with a wide filter that costs tens of milliseconds a frame for a window full of
  // pages, and from the copy it filters as cheaply as at full size and looks the same. The copy
  // takes a quarter more memory; images that are mostly shown reduced (pages side by side)
  // ask for it.
  //
  // The pixels, and the cairo surfaces that drawing through cairo leaves, go on `releases`.
  static std::shared_ptr<StripImage> make(Bitmap pixels, std::shared_ptr<ReleaseQueue> releases,
                                          bool withHalfSize = false);
  static constexpr double halfSizeBelow = 0.75;

  StripImage(const StripImage&) = delete;
  StripImage& operator=(const StripImage&) = delete;
  ~StripImage();

  std::int64_t pixelWidth() const { return pixels_->width(); }
  std::int64_t pixelHeight() const { return pixels_->height(); }
  std::size_t byteCount() const { return pixels_->byteCount(); }

  // Appends the tiles that meet `visible` to `snapshot`, the whole image stretched to
  // `destination`; both rectangles are in the snapshot's coordinates. Tile edges fall on whole
  // device pixels (`deviceScale` device pixels to a unit), so no seam shows between tiles at any
  // scale. Tiles more than one tile away from `visible` give their textures up. With
  // `throughCairo` (for the software renderer, TextureSurface.hpp) each tile is drawn as a cairo
  // surface over the image's own pixels, only where it is visible. Returns how many tiles were
  // appended.
  int appendVisibleTiles(GtkSnapshot* snapshot, const graphene_rect_t& destination,
                         const graphene_rect_t& visible, int deviceScale = 1,
                         bool throughCairo = false);

  // How many tiles hold a texture now, of the half-size copy's too; for tests of the bound.
  int textureCount() const;
  // The half-size copy, when the image keeps one; for tests.
  const std::shared_ptr<StripImage>& halfSize() const { return half_; }

 private:
  struct Tile {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    GObjectPtr<GdkTexture> texture;
  };

  StripImage(std::shared_ptr<Bitmap> pixels, std::shared_ptr<ReleaseQueue> releases);
  // The image as a shared pointer whose last reference, on whatever thread it goes, destroys
  // the image on the main thread.
  static std::shared_ptr<StripImage> owned(StripImage* image);
  GdkTexture* textureOf(Tile& tile);
  void makeBytes();
  // Lets go of `surfaces` and `pixels` on the release queue: a tile's surface that a cairo
  // drawing recorded copies all its pixels as it goes, and the last reference to a page's block
  // unmaps tens of megabytes. Neither touches a toolkit object.
  void releaseOffMain(std::vector<CairoSurfacePtr> surfaces, GBytesPtr pixels = nullptr);

  const std::shared_ptr<Bitmap> pixels_;
  const std::shared_ptr<ReleaseQueue> releases_;
  // The block of pixels as shared bytes that keep the pixels alive, which every tile's texture
  // refers to: a texture may outlive the image in a render node the toolkit keeps.
  GBytesPtr bytes_;
  std::vector<Tile> tiles_;
  std::shared_ptr<StripImage> half_;
};

}  // namespace kvn
