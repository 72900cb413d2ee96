/*
 * Finds the EXIF orientation of a photo and rearranges its pixels to match. fromExifSegment walks
 * the first directory of the embedded TIFF structure through a bounds-checked reader and gives a
 * number from 1 to 8. upright takes such a number and fills a new bitmap by working backwards: for
 * each output pixel it computes which stored pixel belongs there. No state is kept between calls.
 */
#include "KVNCaptureKit/Images/ImageOrientation.hpp"

#include <cstring>
#include <string_view>

namespace kvn::ImageOrientation {

namespace {

constexpr std::uint16_t orientationTag = 0x0112;
constexpr std::uint16_t shortType = 3;
constexpr std::size_t ifdEntryBytes = 12;

// Reads the TIFF structure's integers in the byte order its header names.
class TIFFReader {
 public:
  TIFFReader(std::span<const std::uint8_t> bytes, bool bigEndian)
      : bytes_(bytes), bigEndian_(bigEndian) {}

  std::optional<std::uint32_t> read16(std::size_t offset) const { return read(offset, 2); }
  std::optional<std::uint32_t> read32(std::size_t offset) const { return read(offset, 4); }

 private:
  // Gives none when the integer would run past the end. The length is compared with the bytes
  // left, not added to the offset, so a huge offset from the file cannot wrap round and pass.
  std::optional<std::uint32_t> read(std::size_t offset, std::size_t length) const {
    if (offset > bytes_.size() || length > bytes_.size() - offset) return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < length; ++i) {
      // Little-endian values are read from their last byte down. The bytes 2A 00 at offset 2 are
      // taken as index 3, then index 2, giving 0x002A, which is 42.
      const std::size_t index = bigEndian_ ? offset + i : offset + length - 1 - i;
      value = value << 8 | bytes_[index];
    }
    return value;
  }

  std::span<const std::uint8_t> bytes_;
  bool bigEndian_;
};

}  // namespace

std::optional<int> fromExifSegment(std::span<const std::uint8_t> segment) {
  constexpr std::string_view exifHeader("Exif\0\0", 6);
  // The 8 extra bytes are the TIFF header (byte order, the number 42, directory offset), so
  // tiff[0] and tiff[1] exist below.
  if (segment.size() < exifHeader.size() + 8 ||
      std::memcmp(segment.data(), exifHeader.data(), exifHeader.size()) != 0) {
    return std::nullopt;
  }
  const auto tiff = segment.subspan(exifHeader.size());
  bool bigEndian;
  if (tiff[0] == 'M' && tiff[1] == 'M') {
    bigEndian = true;
  } else if (tiff[0] == 'I' && tiff[1] == 'I') {
    bigEndian = false;
  } else {
    return std::nullopt;
  }
  const TIFFReader reader(tiff, bigEndian);
  if (reader.read16(2) != 42u) return std::nullopt;
  const auto ifd = reader.read32(4);
  if (!ifd) return std::nullopt;
  const auto count = reader.read16(*ifd);
  if (!count) return std::nullopt;
  for (std::uint32_t i = 0; i < *count; ++i) {
    // Entries follow the directory's two-byte count. With the directory at offset 8, entry 1
    // starts at 8 + 2 + 12 = 22.
    const std::size_t entry = std::size_t{*ifd} + 2 + i * ifdEntryBytes;
    const auto tag = reader.read16(entry);
    if (!tag) return std::nullopt;
    if (*tag != orientationTag) continue;
    // An absent read compares unequal to the expected value, so a truncated entry is refused here
    // too.
    if (reader.read16(entry + 2) != shortType || reader.read32(entry + 4) != 1u) {
      return std::nullopt;
    }
    // A single SHORT sits at the start of the four-byte value field.
    const auto value = reader.read16(entry + 8);
    if (!value || *value < 1 || *value > 8) return std::nullopt;
    return static_cast<int>(*value);
  }
  return std::nullopt;
}

bool swapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

bool keepsTopRow(int orientation) { return orientation == 1 || orientation == 2; }

Bitmap upright(Bitmap bitmap, int orientation) {
  if (orientation < 2 || orientation > 8 || bitmap.isEmpty()) return bitmap;
  const std::int64_t width = bitmap.width();
  const std::int64_t height = bitmap.height();
  const bool swapped = swapsSides(orientation);
  const std::int64_t outWidth = swapped ? height : width;
  const std::int64_t outHeight = swapped ? width : height;
  // Turning keeps the number of pixels, so the source's byte count serves for the result as well.
  auto out = Bitmap::make(outWidth, outHeight, static_cast<std::int64_t>(bitmap.byteCount()));
  if (!out) return bitmap;
  for (std::int64_t y = 0; y < outHeight; ++y) {
    std::uint8_t* target = out->row(y);
    for (std::int64_t x = 0; x < outWidth; ++x) {
      // The stored pixel that the upright pixel (x, y) shows.
      std::int64_t sx = x, sy = y;
      // For a stored image 3 wide and 2 high with orientation 6, the output is 2 wide and 3 high.
      // Its pixel (0, 0) comes from stored (0, 1) and (1, 0) from stored (0, 0): the left column,
      // read upwards, becomes the top row.
      switch (orientation) {
        case 2:
          sx = width - 1 - x;
          break;
        case 3:
          sx = width - 1 - x;
          sy = height - 1 - y;
          break;
        case 4:
          sy = height - 1 - y;
          break;
        case 5:
          sx = y;
          sy = x;
          break;
        case 6:
          sx = y;
          sy = height - 1 - x;
          break;
        case 7:
          sx = width - 1 - y;
          sy = height - 1 - x;
          break;
        case 8:
          sx = width - 1 - y;
          sy = x;
          break;
      }
      std::memcpy(target + 4 * x, bitmap.row(sy) + 4 * sx, 4);
    }
  }
  return std::move(*out);
}

}  // namespace kvn::ImageOrientation
