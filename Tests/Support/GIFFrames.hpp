#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace kvn::test {

// The frames of an animated GIF as gdk-pixbuf's own GIF decoder composes them: an independent
// reader of what our writer writes.
struct GIFFrames {
  struct Frame {
    std::vector<std::uint8_t> rgba;  // width × height × 4, rows packed
    int delayMilliseconds = 0;
  };
  int width = 0;
  int height = 0;
  std::vector<Frame> frames;

  // The red, green and blue bytes of pixel (x, y) of frame `index`.
  std::array<int, 3> colour(std::size_t index, int x, int y) const {
    const std::uint8_t* p = &frames[index].rgba[static_cast<std::size_t>((y * width + x) * 4)];
    return {p[0], p[1], p[2]};
  }

  // Empty when the file does not decode. Frames are read by stepping the animation's clock by
  // each frame's delay, which visits every frame once for delays of 20 ms and more.
  static GIFFrames read(const std::filesystem::path& path, std::size_t expectedFrames) {
    GIFFrames result;
    GdkPixbufAnimation* animation =
        gdk_pixbuf_animation_new_from_file(path.c_str(), nullptr);
    if (animation == nullptr) return result;
    result.width = gdk_pixbuf_animation_get_width(animation);
    result.height = gdk_pixbuf_animation_get_height(animation);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GTimeVal clock{.tv_sec = 1000, .tv_usec = 0};
    GdkPixbufAnimationIter* iterator = gdk_pixbuf_animation_get_iter(animation, &clock);
    for (std::size_t i = 0; i < expectedFrames; ++i) {
      GdkPixbuf* pixbuf = gdk_pixbuf_animation_iter_get_pixbuf(iterator);
      Frame frame;
      frame.delayMilliseconds = gdk_pixbuf_animation_iter_get_delay_time(iterator);
      frame.rgba.resize(static_cast<std::size_t>(result.width * result.height * 4));
      const int channels = gdk_pixbuf_get_n_channels(pixbuf);
      const int stride = gdk_pixbuf_get_rowstride(pixbuf);
      const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
      for (int y = 0; y < result.height; ++y)
        for (int x = 0; x < result.width; ++x) {
          const guchar* p = pixels + y * stride + x * channels;
          std::uint8_t* q = &frame.rgba[static_cast<std::size_t>((y * result.width + x) * 4)];
          q[0] = p[0];
          q[1] = p[1];
          q[2] = p[2];
          q[3] = channels == 4 ? p[3] : 255;
        }
      result.frames.push_back(std::move(frame));
      if (result.frames.back().delayMilliseconds < 0) break;
      g_time_val_add(&clock, static_cast<glong>(result.frames.back().delayMilliseconds) * 1000);
      gdk_pixbuf_animation_iter_advance(iterator, &clock);
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_object_unref(iterator);
    g_object_unref(animation);
    return result;
  }
};

}  // namespace kvn::test
