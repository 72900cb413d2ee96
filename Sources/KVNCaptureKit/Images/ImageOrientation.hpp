#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "KVNCaptureKit/Images/Bitmap.hpp"

namespace kvn {

// The orientation a photo's EXIF data gives (1 to 8, as the TIFF tag 0x0112 numbers them): how
// the stored rows must be turned and mirrored to be seen upright. Cameras store their sensor's
// rows and say the turn instead of making it.
namespace ImageOrientation {

// The orientation in the body of a JPEG APP1 segment ("Exif", two zero bytes, then a TIFF
// structure), or none when the segment is not EXIF, is damaged, or names no orientation of 1
// to 8.
std::optional<int> fromExifSegment(std::span<const std::uint8_t> segment);

// True for the orientations that exchange width and height (5 to 8).
bool swapsSides(int orientation);

// True for the orientations whose top row is the stored image's top row, seen the same way
// round or mirrored (1 and 2): only for these is the top of the upright image the top of the
// stored one.
bool keepsTopRow(int orientation);

// The bitmap turned upright; orientations outside 2 to 8 leave it as it is. The pixel bytes are
// moved as they are, premultiplied or not.
Bitmap upright(Bitmap bitmap, int orientation);

}  // namespace ImageOrientation

}  // namespace kvn
