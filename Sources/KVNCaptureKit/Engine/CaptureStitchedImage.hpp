#pragma once

#include "KVNCaptureKit/Images/Bitmap.hpp"

namespace kvn {

// The result of a stitch: the page image, one point per pixel, and whether it stops short of
// the requested page height because the tile loop ran out of tiles before reaching the page's
// end (the image is then cut to the height the tiles covered).
struct CaptureStitchedImage {
  Bitmap image;
  bool truncated = false;
};

}  // namespace kvn
