#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "KVNCaptureKit/Images/ImageByteSource.hpp"

namespace kvn {

// Reads what an image file's headers say about it (its type, how many images it holds and the
// pixel size of each) without decoding any pixel data. It understands PNG (and animated PNG),
// JPEG, GIF, TIFF, BMP, ICO, WebP, the HEIF family (HEIC, HEIF, AVIF) and JPEG 2000; anything
// else has no type. Work is bounded: it reads headers and block chains only, and stops counting
// images one past the caller's maximum.
namespace ImageHeaderReader {

// The type identifiers of the formats above, as image policies name them.
namespace TypeIdentifier {
inline constexpr std::string_view png = "public.png";
inline constexpr std::string_view jpeg = "public.jpeg";
inline constexpr std::string_view gif = "com.compuserve.gif";
inline constexpr std::string_view tiff = "public.tiff";
inline constexpr std::string_view bmp = "com.microsoft.bmp";
inline constexpr std::string_view ico = "com.microsoft.ico";
inline constexpr std::string_view webp = "org.webmproject.webp";
inline constexpr std::string_view heic = "public.heic";
inline constexpr std::string_view heif = "public.heif";
inline constexpr std::string_view avif = "public.avif";
inline constexpr std::string_view jpeg2000 = "public.jpeg-2000";
}  // namespace TypeIdentifier

// The pixel size the headers give one image. A side the headers do not give, or give as a
// fractional number, is 0, which every policy refuses.
struct FrameSize {
  std::int64_t width = 0;
  std::int64_t height = 0;

  bool operator==(const FrameSize&) const = default;
};

struct Frames {
  // The number of images; `maximumImageCount + 1` when the file holds more than the maximum
  // (counting stopped there).
  std::int64_t imageCount = 0;
  // One size per image, in file order (the primary image first for the HEIF family); empty
  // when counting stopped past the maximum.
  std::vector<FrameSize> sizes;
};

// The type identifier the file's signature names, or an empty text when it names none of the
// formats above.
std::string_view typeIdentifier(ImageByteSource& source);

// The images of a source whose type `typeIdentifier` gave. None when the headers are truncated
// or malformed, or when they hold more structures than a real file of that type would.
std::optional<Frames> readFrames(ImageByteSource& source, std::string_view typeIdentifier,
                                 std::int64_t maximumImageCount);

}  // namespace ImageHeaderReader

}  // namespace kvn
