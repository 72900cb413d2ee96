#pragma once

#include <cstdint>
#include <optional>

#include "KVNCaptureKit/Images/Bitmap.hpp"

namespace kvn::bench {

// A made-up full-page capture for measuring the palette quantizer: a dark header bar, then
// sections that repeat down the page with varied content — paragraphs of anti-aliased text-like
// glyph rows (dark text, blue links), flat UI cards with borders, soft shadows and buttons,
// linear gradient banners, and photographs (full-width pictures and half of the card
// thumbnails). The mix is roughly that of a news or shop page: mostly text and flat blocks,
// about a fifth photographs.
// Photographs are smooth colour fields with several octaves of value-noise texture (foliage,
// skin, sky) and camera grain, as a browser shows a 1× photograph: grain and texture are laid on
// the page's CSS pixel grid and interpolated between device pixels.
//
// `width` and `height` are device pixels; `scale` is device pixels per CSS pixel, as a capture
// at that output scale renders the page (text, borders and layout drawn larger and sharper).
// Opaque; the same seed and scale give the same image.
std::optional<Bitmap> makeCaptureLikeImage(std::int64_t width, std::int64_t height,
                                           std::uint32_t seed, double scale = 1.0);

}  // namespace kvn::bench
