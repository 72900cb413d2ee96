#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>

#include "KVNCaptureKit/Images/Bitmap.hpp"
#include "KVNCaptureKit/Images/CaptureImageDecoder.hpp"
#include "KVNCaptureKit/Images/CaptureImageResourcePolicy.hpp"

namespace kvn {

// Turns a stored image file into a display image of reduced size without ever holding the
// whole image: the rows are decoded one at a time and averaged by area into the smaller result
// as they come (a JPEG is decoded at a reduced scale first), and the card crop stops reading
// after the rows it needs. A stored capture may hold 100 million pixels, and cards, lists and
// viewers only show a few hundred thousand of them.
//
// Each function opens the file once, without following a symbolic link, checks that very file
// against an image policy on its header alone (size, type, frame count, pixel sizes) before it
// allocates anything, and decodes it. A refused file, damaged data, an interlaced PNG or
// progressive JPEG above the whole-image budget, a triggered stop token, or a lack of memory
// gives nothing; none of them throws, logs or keeps state, so they run on any thread.
//
// Thumbnails keep the aspect ratio and are never enlarged: the long edge becomes the limit the
// function computes when it is longer, and the short edge follows, rounded, at least 1 pixel.
// A JPEG's EXIF orientation is applied. The results are 8-bit RGBA with straight (not
// premultiplied) alpha, like every Bitmap; one pixel is one display unit.
//
// PNG and JPEG are decoded by the capture kit's own decoder; the other formats that the page
// image policy admits (icons, GIF, BMP, TIFF, and WebP or the HEIF family where a GdkPixbuf
// loader for them is installed) go through GdkPixbuf whole, within that policy's pixel bound.
namespace CaptureImageLoader {

// An interlaced PNG is only complete after its last pass, and a progressive JPEG after its last
// scan, so either is held whole while it is decoded: pixels (4 bytes each) or coefficients.
// 64 MiB (16.7 million pixels of an interlaced PNG) covers page images and icons by far and
// keeps four loads at once within a quarter of a gigabyte; larger such files give nothing.
inline constexpr std::int64_t maximumWholeImageBytes = 64 * 1024 * 1024;

// The decoder limits of a stored capture: those of its resource policy.
inline constexpr CaptureImageDecoder::Limits captureLimits{
    .maximumWidth = CaptureImageResourcePolicy::maximumPixelWidth,
    .maximumHeight = CaptureImageResourcePolicy::maximumPixelHeight,
    .maximumPixelCount = CaptureImageResourcePolicy::maximumPixelCount,
    .maximumWholeImageBytes = maximumWholeImageBytes,
};

// A size in pixels.
struct PixelSize {
  std::int64_t width = 0;
  std::int64_t height = 0;
};

// What loadMetadataThumbnail gives: the thumbnail and the size of the source file's first
// image as the page image policy read it from the header.
struct MetadataImage {
  Bitmap image;
  std::int64_t sourcePixelWidth = 0;
  std::int64_t sourcePixelHeight = 0;
};

// A stored capture (CaptureImageResourcePolicy) shrunk to at most `maxPixelWidth` wide and
// never enlarged, with its long edge capped at `absoluteMaxLongEdge`: the long-edge limit is
// the long edge times min(maxPixelWidth ÷ width, 1), rounded half away from zero, then capped,
// and at least 1. A 1,280 × 2,400 capture asked at width 640 with cap 3,000 comes back
// 640 × 1,200; a 1,280 × 40,000 one comes back 96 × 3,000.
std::optional<Bitmap> loadWidthConstrained(const std::filesystem::path& path,
                                           std::int64_t maxPixelWidth,
                                           std::int64_t absoluteMaxLongEdge,
                                           std::stop_token stopToken = {});

// The size of the image loadWidthConstrained gives for a stored image of `size` (both sides
// positive), for callers that stream the rows themselves.
PixelSize widthConstrainedSize(PixelSize size, std::int64_t maxPixelWidth,
                               std::int64_t absoluteMaxLongEdge);

// The top of loadWidthConstrained's image, at most `maxPixelHeight` rows at its full width: the
// card shows the top of the page. Only the source rows that reach those rows are read. A
// `maxPixelHeight` below 1 crops nothing.
std::optional<Bitmap> loadCardThumbnail(const std::filesystem::path& path,
                                        std::int64_t maxPixelWidth, std::int64_t maxPixelHeight,
                                        std::int64_t absoluteMaxLongEdge,
                                        std::stop_token stopToken = {});

// A stored capture shrunk to a long edge of at most `maxPixelSize`, as given (nothing for a
// size below 1).
std::optional<Bitmap> loadDownsampled(const std::filesystem::path& path, std::int64_t maxPixelSize,
                                      std::stop_token stopToken = {});

// An image downloaded from a page (ImageResourcePolicy with `maximumSourceBytes`) shrunk to a
// long edge of at most `maxPixelSize`. A size below 1 gives nothing without opening the file.
std::optional<MetadataImage> loadMetadataThumbnail(const std::filesystem::path& path,
                                                   std::int64_t maxPixelSize,
                                                   std::int64_t maximumSourceBytes,
                                                   std::stop_token stopToken = {});

}  // namespace CaptureImageLoader

}  // namespace kvn
