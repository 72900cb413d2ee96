#include "Support/FixtureImage.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <random>
#include <stdexcept>

#include "KVNCaptureKit/Images/CaptureImageEncoder.hpp"

namespace kvn::test::FixtureImage {

namespace {

// Far above any picture drawn here (a 1280 × 20,000 page is about 100 MB) and far below what
// would hurt a test machine.
constexpr std::int64_t kMaximumBitmapBytes = std::int64_t{256} << 20;

// The layout, in pixels of a 320-pixel-wide page; wider pages scale it.
constexpr double kHeaderHeight = 44;
constexpr double kMargin = 16;
constexpr double kHeroHeight = 150;
constexpr double kLineHeight = 9;
constexpr double kLineGap = 8;
// The hue turned per generation, in degrees: enough to see, little enough to look related.
constexpr double kHueStepPerGeneration = 35;

Colour fromHSL(double hue, double saturation, double lightness) {
  hue = std::fmod(std::fmod(hue, 360.0) + 360.0, 360.0);
  const double chroma = (1 - std::abs(2 * lightness - 1)) * saturation;
  const double x = chroma * (1 - std::abs(std::fmod(hue / 60.0, 2.0) - 1));
  const double m = lightness - chroma / 2;
  double r = 0, g = 0, b = 0;
  if (hue < 60) {
    r = chroma, g = x;
  } else if (hue < 120) {
    r = x, g = chroma;
  } else if (hue < 180) {
    g = chroma, b = x;
  } else if (hue < 240) {
    g = x, b = chroma;
  } else if (hue < 300) {
    r = x, b = chroma;
  } else {
    r = chroma, b = x;
  }
  const auto byte = [m](double value) {
    return static_cast<std::uint8_t>(std::clamp(std::lround((value + m) * 255), 0L, 255L));
  };
  return Colour{byte(r), byte(g), byte(b)};
}

Colour mixed(Colour colour, Colour other, double share) {
  const auto mix = [share](std::uint8_t a, std::uint8_t b) {
    return static_cast<std::uint8_t>(std::lround(a * (1 - share) + b * share));
  };
  return Colour{mix(colour.red, other.red), mix(colour.green, other.green),
                mix(colour.blue, other.blue)};
}

constexpr Colour kWhite{255, 255, 255};
constexpr Colour kText{70, 74, 82};
constexpr Colour kFaintText{170, 175, 184};

// Paints the rectangle, clipped to the bitmap.
void fill(Bitmap& bitmap, std::int64_t left, std::int64_t top, std::int64_t width,
          std::int64_t height, Colour colour) {
  const std::int64_t x0 = std::clamp<std::int64_t>(left, 0, bitmap.width());
  const std::int64_t x1 = std::clamp<std::int64_t>(left + width, 0, bitmap.width());
  const std::int64_t y0 = std::clamp<std::int64_t>(top, 0, bitmap.height());
  const std::int64_t y1 = std::clamp<std::int64_t>(top + height, 0, bitmap.height());
  for (std::int64_t y = y0; y < y1; ++y) {
    std::uint8_t* pixel = bitmap.row(y) + x0 * Bitmap::bytesPerPixel;
    for (std::int64_t x = x0; x < x1; ++x, pixel += Bitmap::bytesPerPixel) {
      pixel[0] = colour.red;
      pixel[1] = colour.green;
      pixel[2] = colour.blue;
      pixel[3] = 255;
    }
  }
}

// Lengths of the layout, scaled from a 320-pixel-wide page to the bitmap's width.
struct Layout {
  explicit Layout(const Bitmap& bitmap)
      : width(bitmap.width()),
        height(bitmap.height()),
        unit(static_cast<double>(bitmap.width()) / 320.0),
        margin(px(kMargin)),
        contentWidth(width - 2 * margin) {}

  std::int64_t px(double length) const {
    return static_cast<std::int64_t>(std::lround(length * unit));
  }
  // Whether a block of `blockHeight` starting at `y` still fits above the bottom margin.
  bool fits(std::int64_t y, std::int64_t blockHeight) const {
    return y + blockHeight < height - margin;
  }

  std::int64_t width;
  std::int64_t height;
  double unit;
  std::int64_t margin;
  std::int64_t contentWidth;
};

// The header: the site's colour, a white logo and a few menu entries.
void drawHeader(const Layout& layout, Bitmap& bitmap, Colour siteColour) {
  fill(bitmap, 0, 0, layout.width, layout.px(kHeaderHeight), siteColour);
  fill(bitmap, layout.margin, layout.px(12), layout.px(20), layout.px(20), kWhite);
  for (int entry = 0; entry < 3; ++entry) {
    fill(bitmap, layout.width - layout.margin - layout.px(36) * (entry + 1), layout.px(19),
         layout.px(26), layout.px(6), mixed(siteColour, kWhite, 0.7));
  }
}

// A paragraph of grey lines of varying length, the first darker, at `x`; returns the `y` below
// it. Stops at the bottom margin.
std::int64_t drawParagraph(const Layout& layout, Bitmap& bitmap, std::mt19937& random,
                           std::int64_t x, std::int64_t y, std::int64_t width, int lines) {
  for (int line = 0; line < lines && layout.fits(y, layout.px(kLineHeight)); ++line) {
    const bool last = line == lines - 1;
    const std::int64_t length = last
                                    ? width * (30 + static_cast<std::int64_t>(random() % 40)) / 100
                                    : width * (85 + static_cast<std::int64_t>(random() % 16)) / 100;
    fill(bitmap, x, y, length, layout.px(kLineHeight), line == 0 ? kText : kFaintText);
    y += layout.px(kLineHeight + kLineGap);
  }
  return y;
}

// The headline below the header; later generations push what follows down by a line or two,
// as a page that changed between two captures. Returns the `y` below it.
std::int64_t drawHeadline(const Layout& layout, Bitmap& bitmap, std::int64_t y,
                          std::int64_t generation) {
  fill(bitmap, layout.margin, y, layout.contentWidth * 3 / 4, layout.px(14), kText);
  return y + layout.px(14) + layout.margin +
         layout.px(kLineHeight + kLineGap) * ((generation - 1) % 3);
}

// An article: a wide hero picture with a lighter band, the headline, and paragraphs with a
// picture of a second hue now and then.
void drawArticle(const Layout& layout, Bitmap& bitmap, std::mt19937& random, double hue,
                 std::int64_t generation) {
  const Colour hero = fromHSL(hue, 0.55, 0.55);
  std::int64_t y = layout.px(kHeaderHeight) + layout.margin;
  fill(bitmap, layout.margin, y, layout.contentWidth, layout.px(kHeroHeight), hero);
  fill(bitmap, layout.margin + layout.px(18), y + layout.px(kHeroHeight) - layout.px(46),
       layout.contentWidth / 2, layout.px(28), mixed(hero, kWhite, 0.6));
  y = drawHeadline(layout, bitmap, y + layout.px(kHeroHeight) + layout.margin, generation);
  const Colour accent = fromHSL(hue + 150, 0.45, 0.62);
  while (layout.fits(y, layout.px(kLineHeight))) {
    y = drawParagraph(layout, bitmap, random, layout.margin, y, layout.contentWidth,
                      3 + static_cast<int>(random() % 4)) +
        layout.margin;
    if (random() % 3 == 0 && layout.fits(y, layout.px(90))) {
      fill(bitmap, layout.margin, y, layout.contentWidth, layout.px(90), accent);
      y += layout.px(90) + layout.margin;
    }
  }
}

// A gallery, as a shop or a portfolio: the headline, then two columns of tiles in hues around
// the item's, each with a caption.
void drawGallery(const Layout& layout, Bitmap& bitmap, std::mt19937& random, double hue,
                 std::int64_t generation) {
  std::int64_t y =
      drawHeadline(layout, bitmap, layout.px(kHeaderHeight) + layout.margin, generation);
  const std::int64_t gap = layout.margin;
  const std::int64_t tile = (layout.contentWidth - gap) / 2;
  for (int row = 0; layout.fits(y, tile); ++row) {
    for (int column = 0; column < 2; ++column) {
      const double tileHue = hue + 25.0 * static_cast<double>((row * 2 + column) % 5);
      const std::int64_t x = layout.margin + column * (tile + gap);
      fill(bitmap, x, y, tile, tile, fromHSL(tileHue, 0.5, 0.6 + 0.04 * (random() % 4)));
      fill(bitmap, x, y + tile + layout.px(6), tile * 2 / 3, layout.px(kLineHeight), kText);
    }
    y += tile + layout.px(6 + kLineHeight) + gap;
  }
}

// A list, as a blog's index: rows of a square picture beside the start of a post.
void drawList(const Layout& layout, Bitmap& bitmap, std::mt19937& random, double hue,
              std::int64_t generation) {
  std::int64_t y =
      drawHeadline(layout, bitmap, layout.px(kHeaderHeight) + layout.margin, generation);
  const std::int64_t picture = layout.px(76);
  const std::int64_t textX = layout.margin + picture + layout.margin;
  const std::int64_t textWidth = layout.width - layout.margin - textX;
  for (int row = 0; layout.fits(y, picture); ++row) {
    fill(bitmap, layout.margin, y, picture, picture, fromHSL(hue + 40.0 * row, 0.5, 0.58));
    drawParagraph(layout, bitmap, random, textX, y + layout.px(4), textWidth, 4);
    y += picture + layout.margin;
  }
}

Bitmap blankBitmap(std::int64_t width, std::int64_t height) {
  std::optional<Bitmap> bitmap = Bitmap::make(width, height, kMaximumBitmapBytes);
  if (!bitmap) throw std::invalid_argument("the picture size is not drawable");
  return std::move(*bitmap);
}

std::vector<std::uint8_t> encoded(const Bitmap& bitmap) {
  std::optional<std::vector<std::uint8_t>> png = CaptureImageEncoder::encodePNG(bitmap);
  if (!png) throw std::runtime_error("the PNG encoder gave nothing");
  return std::move(*png);
}

}  // namespace

Colour colourOfHexText(std::string_view text) {
  std::uint32_t value = 0;
  if (text.size() == 7 && text[0] == '#') {
    const auto [end, error] = std::from_chars(text.data() + 1, text.data() + 7, value, 16);
    if (error == std::errc() && end == text.data() + 7) {
      return Colour{static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
                    static_cast<std::uint8_t>(value)};
    }
  }
  return Colour{128, 128, 128};
}

Bitmap pageBitmap(const Page& page) {
  Bitmap bitmap = blankBitmap(page.width, page.height);
  std::mt19937 random(page.variation);
  const Layout layout(bitmap);
  drawHeader(layout, bitmap, page.siteColour);
  // The item's own hue, turned by the generation; the kind of page follows from the variation.
  const double baseHue = static_cast<double>(random() % 360);
  const double hue = baseHue + kHueStepPerGeneration * static_cast<double>(page.generation - 1);
  switch (random() % 3) {
    case 0:
      drawArticle(layout, bitmap, random, hue, page.generation);
      break;
    case 1:
      drawGallery(layout, bitmap, random, hue, page.generation);
      break;
    default:
      drawList(layout, bitmap, random, hue, page.generation);
      break;
  }
  return bitmap;
}

std::vector<std::uint8_t> pagePNG(const Page& page) { return encoded(pageBitmap(page)); }

std::vector<std::uint8_t> badgePNG(std::int64_t width, std::int64_t height, Colour colour) {
  Bitmap bitmap = blankBitmap(width, height);
  fill(bitmap, 0, 0, width, height, colour);
  fill(bitmap, width / 4, height / 4, width / 2, height / 2, mixed(colour, kWhite, 0.6));
  return encoded(bitmap);
}

}  // namespace kvn::test::FixtureImage
