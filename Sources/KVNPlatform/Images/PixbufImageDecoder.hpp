#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

namespace kvn {

// Decodes one image through the GdkPixbuf loader of a named format ("ico", "gif", "bmp",
// "tiff", …). The format is named by the caller, who has already identified the file by its
// header, so GdkPixbuf never guesses a format from the bytes (an icon is never read as SVG).
// The bytes are written in pieces; `finish` hands the first image over row by row as straight
// (not premultiplied) 8-bit RGBA. A format without an installed loader, damaged data, or an
// image larger than the caller's bound gives nothing. Usable on any thread, one decoder per
// thread at a time.
class PixbufImageDecoder {
 public:
  // Receives the image's size before its rows; false refuses the image.
  using BeginImage = std::function<bool(std::int64_t width, std::int64_t height)>;
  // Receives rows 0 to height − 1 in order, width × 4 bytes each; false stops.
  using ImageRow = std::function<bool(const std::uint8_t* rgba)>;

  // A decoder for the loader named `loaderName` for images of at most `maximumPixelCount`
  // pixels.
  PixbufImageDecoder(std::string_view loaderName, std::int64_t maximumPixelCount);
  ~PixbufImageDecoder();
  PixbufImageDecoder(const PixbufImageDecoder&) = delete;
  PixbufImageDecoder& operator=(const PixbufImageDecoder&) = delete;

  // Hands the next bytes of the file to the loader. False once the decoding has failed (no
  // loader for the format, damaged data, an image above the bound); later calls do nothing.
  bool write(std::span<const std::uint8_t> bytes);

  // Ends the input and delivers the first image. False when the decoding failed or a callback
  // refused.
  bool finish(const BeginImage& begin, const ImageRow& row);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kvn
