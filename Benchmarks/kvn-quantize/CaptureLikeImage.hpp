#pragma once

#include <cstdint>
#include <optional>

#include "KVNCaptureKit/Images/Bitmap.hpp"

namespace kvn::bench {

// A made-up full-page capture for measuring the palette quantizer: a dark header bar, then
// sections that repeat down the page with varied content — paragraphs of anti-aliased text-like
// glyph rows (dark text, blue links), flat UI cards with borders, soft shadows and buttons,
// linear gradient banners, and photo-like areas (smooth colour fields with grain). The mix is
// roughly that of a news or shop page: mostly text and flat blocks, about a fifth photographs.
// Opaque; the same seed gives the same image.
std::optional<Bitmap> makeCaptureLikeImage(std::int64_t width, std::int64_t height,
                                           std::uint32_t seed);

}  // namespace kvn::bench
