#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "KVNCaptureKit/Images/Bitmap.hpp"

// Small but real pictures for generated libraries, drawn in memory and encoded as PNG by the
// application's own encoder: capture-like pages, and plain squares for favicons and Open Graph
// images. Each page takes the colours of its site and of its item, so thumbnails of different
// items look different and the generations of one item look related but not alike.
namespace kvn::test::FixtureImage {

// An opaque colour.
struct Colour {
  std::uint8_t red = 0, green = 0, blue = 0;
};

// What one page picture shows.
struct Page {
  std::int64_t width = 320;
  std::int64_t height = 600;
  // The site's colour: the header band and the logo.
  Colour siteColour;
  // Picks the hero picture's hue and the layout of the text; the same value draws the same page.
  std::uint32_t variation = 0;
  // The generation of the capture: each one turns the hero's hue a little further and moves the
  // text, as a page that changed between two captures.
  std::int64_t generation = 1;
};

// The colour of a "#rrggbb" text; mid-grey for any other text.
Colour colourOfHexText(std::string_view text);

// The page drawn as a bitmap, and as a PNG file. Throws std::invalid_argument for a size the
// bitmap refuses, std::runtime_error when the encoder gives nothing.
Bitmap pageBitmap(const Page& page);
std::vector<std::uint8_t> pagePNG(const Page& page);

// A PNG of `width` × `height` pixels in one colour with a lighter inner square, as a favicon or
// an Open Graph image.
std::vector<std::uint8_t> badgePNG(std::int64_t width, std::int64_t height, Colour colour);

}  // namespace kvn::test::FixtureImage
