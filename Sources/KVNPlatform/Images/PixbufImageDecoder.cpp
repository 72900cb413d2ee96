#include "KVNPlatform/Images/PixbufImageDecoder.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>
#include <vector>

#include "KVNPlatform/Base/GLibPtr.hpp"

namespace kvn {

struct PixbufImageDecoder::Impl {
  GObjectPtr<GdkPixbufLoader> loader;
  std::int64_t maximumPixelCount = 0;
  bool failed = false;
  bool oversized = false;

  // The loader announces the size as soon as its header is read. The caller checked the
  // header already; a loader that still finds a larger image fails the decoding, and no more
  // data is written to it.
  static void onSizePrepared(GdkPixbufLoader*, int width, int height, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    if (width < 1 || height < 1 || width > impl->maximumPixelCount / height) {
      impl->oversized = true;
    }
  }

  // Closing a loader that has not seen a whole image reports an error, which is dropped.
  void close() {
    if (loader) gdk_pixbuf_loader_close(loader.get(), nullptr);
  }
};

PixbufImageDecoder::PixbufImageDecoder(std::string_view loaderName, std::int64_t maximumPixelCount)
    : impl_(std::make_unique<Impl>()) {
  impl_->maximumPixelCount = maximumPixelCount;
  const std::string name(loaderName);
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(name.c_str(), nullptr);
  if (!loader) {
    impl_->failed = true;
    return;
  }
  impl_->loader.reset(loader);
  g_signal_connect(loader, "size-prepared", G_CALLBACK(&Impl::onSizePrepared), impl_.get());
}

PixbufImageDecoder::~PixbufImageDecoder() {
  if (impl_->loader) {
    g_signal_handlers_disconnect_by_data(impl_->loader.get(), impl_.get());
    impl_->close();
  }
}

bool PixbufImageDecoder::write(std::span<const std::uint8_t> bytes) {
  if (impl_->failed) return false;
  if (impl_->oversized ||
      !gdk_pixbuf_loader_write(impl_->loader.get(), bytes.data(), bytes.size(), nullptr)) {
    impl_->failed = true;
    return false;
  }
  return true;
}

bool PixbufImageDecoder::finish(const BeginImage& begin, const ImageRow& row) {
  if (impl_->failed) return false;
  impl_->failed = true;  // A decoder finishes once.
  const bool closed = gdk_pixbuf_loader_close(impl_->loader.get(), nullptr);
  g_signal_handlers_disconnect_by_data(impl_->loader.get(), impl_.get());
  GdkPixbuf* loaded = gdk_pixbuf_loader_get_pixbuf(impl_->loader.get());
  if (!closed || !loaded || impl_->oversized) return false;
  const GObjectPtr<GdkPixbuf> pixbuf(GDK_PIXBUF(g_object_ref(loaded)));
  impl_->loader.reset();

  const int width = gdk_pixbuf_get_width(pixbuf.get());
  const int height = gdk_pixbuf_get_height(pixbuf.get());
  const int channels = gdk_pixbuf_get_n_channels(pixbuf.get());
  if (width < 1 || height < 1 || width > impl_->maximumPixelCount / height ||
      gdk_pixbuf_get_colorspace(pixbuf.get()) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(pixbuf.get()) != 8 || (channels != 3 && channels != 4)) {
    return false;
  }
  if (!begin(width, height)) return false;
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf.get());
  const std::size_t stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf.get()));
  const auto rowPixels = static_cast<std::size_t>(width);
  std::vector<std::uint8_t> rgba(rowPixels * 4, 0xFF);
  for (int y = 0; y < height; ++y) {
    const guint8* source = pixels + stride * static_cast<std::size_t>(y);
    // GdkPixbuf keeps colour straight, with or without an alpha channel.
    for (std::size_t x = 0; x < rowPixels; ++x) {
      for (int c = 0; c < channels; ++c) rgba[4 * x + c] = source[channels * x + c];
    }
    if (!row(rgba.data())) return false;
  }
  return true;
}

}  // namespace kvn
