#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "KVNCaptureKit/Images/PNGQuantizer.hpp"

namespace kvn {

// Writes an animated GIF (GIF89a) frame by frame into a file descriptor the caller opened and
// owns: each frame a full-size image with its own palette and delay, compressed with our LZW
// encoder. Only one frame's compressed data is held in memory at a time.
//
// Failures to write throw std::system_error; what is already written stays in the file.
class GIFWriter {
 public:
  // Writes the header, the logical screen (no global palette) and, when `loop` is true, the
  // application extension that repeats the animation for ever. Without it a GIF plays once.
  GIFWriter(int descriptor, std::int64_t width, std::int64_t height, bool loop);

  // The part of the screen a frame draws; the rest keeps what the frames before it drew.
  struct Region {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
  };

  // One frame: the region's width × height palette indices, rows packed, every index below the
  // palette's size; a palette of 1 to 256 colours; the delay before the next frame in
  // hundredths of a second (0 to 65,535). Without a region the frame covers the whole screen.
  // Throws std::invalid_argument for indices, a palette or a region that do not fit.
  void addFrame(std::span<const std::uint8_t> indices,
                std::span<const PNGQuantizer::RGB> palette, int delayCentiseconds);
  void addFrame(std::span<const std::uint8_t> indices,
                std::span<const PNGQuantizer::RGB> palette, int delayCentiseconds, Region region);

  // A frame that changes nothing: one transparent pixel, shown for the delay. It lets a still
  // stretch of video cost a few bytes a frame while every frame time keeps a frame of its own.
  void addUnchangedFrame(int delayCentiseconds);

  // Writes the trailer. Nothing may be added after it.
  void finish();

 private:
  void writeFrame(std::span<const std::uint8_t> indices,
                  std::span<const PNGQuantizer::RGB> palette, int delayCentiseconds,
                  Region region, bool transparentZero);
  void write(const std::vector<std::uint8_t>& bytes);

  int descriptor_;
  std::int64_t width_;
  std::int64_t height_;
};

}  // namespace kvn
