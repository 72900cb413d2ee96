#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kvn {

// The one in-memory pixel format of the capture engine: 8-bit RGBA, straight (not premultiplied)
// alpha, top-left origin, rows packed without padding (stride = width * 4). Web-engine snapshots
// arrive in Cairo's premultiplied BGRA and are converted once, in PixelConversion.
//
// Sizes and indices are 64-bit: a full-page canvas reaches about 90 million pixels, whose byte
// offsets do not fit into 32 bits.
class Bitmap {
 public:
  static constexpr std::int64_t bytesPerPixel = 4;

  Bitmap() = default;

  // A bitmap of the given size, every pixel opaque white, or none when the size is not positive
  // or its byte count exceeds `maximumBytes` (the caller's memory budget) or the address space.
  static std::optional<Bitmap> make(std::int64_t width, std::int64_t height,
                                    std::int64_t maximumBytes);

  std::int64_t width() const { return width_; }
  std::int64_t height() const { return height_; }
  std::int64_t stride() const { return width_ * bytesPerPixel; }
  bool isEmpty() const { return width_ <= 0 || height_ <= 0; }

  std::uint8_t* data() { return pixels_.data(); }
  const std::uint8_t* data() const { return pixels_.data(); }
  std::size_t byteCount() const { return pixels_.size(); }

  std::uint8_t* row(std::int64_t y) { return pixels_.data() + static_cast<std::size_t>(y * stride()); }
  const std::uint8_t* row(std::int64_t y) const {
    return pixels_.data() + static_cast<std::size_t>(y * stride());
  }
  std::span<const std::uint8_t> rowSpan(std::int64_t y) const {
    return {row(y), static_cast<std::size_t>(stride())};
  }

  // Keeps the top `height` rows and drops the rest, without copying the kept pixels. A height
  // that is not below the current one changes nothing; one below 1 empties the bitmap.
  void cropToHeight(std::int64_t height);

  bool operator==(const Bitmap&) const = default;

 private:
  Bitmap(std::int64_t width, std::int64_t height, std::vector<std::uint8_t> pixels)
      : width_(width), height_(height), pixels_(std::move(pixels)) {}

  std::int64_t width_ = 0;
  std::int64_t height_ = 0;
  std::vector<std::uint8_t> pixels_;
};

}  // namespace kvn
