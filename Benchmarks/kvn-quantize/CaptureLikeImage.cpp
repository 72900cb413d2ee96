#include "CaptureLikeImage.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace kvn::bench {

namespace {

// A small deterministic generator (SplitMix64), so that the image is the same on every machine
// and library version, unlike the standard distributions.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}

  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  // A whole number from `low` to `high`, both included.
  int between(int low, int high) {
    return low + static_cast<int>(next() % static_cast<std::uint64_t>(high - low + 1));
  }

  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

 private:
  std::uint64_t state_;
};

struct Colour {
  double r;
  double g;
  double b;
};

Colour mix(Colour a, Colour b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

class Canvas {
 public:
  explicit Canvas(Bitmap& bitmap) : bitmap_(bitmap) {}

  std::int64_t width() const { return bitmap_.width(); }
  std::int64_t height() const { return bitmap_.height(); }

  Colour get(std::int64_t x, std::int64_t y) const {
    const std::uint8_t* p = bitmap_.row(y) + x * 4;
    return {double(p[0]), double(p[1]), double(p[2])};
  }

  // Paints `colour` over the pixel with the given coverage from 0 to 1.
  void blend(std::int64_t x, std::int64_t y, Colour colour, double coverage = 1.0) {
    if (x < 0 || y < 0 || x >= width() || y >= height() || coverage <= 0) return;
    const Colour result = coverage >= 1 ? colour : mix(get(x, y), colour, coverage);
    std::uint8_t* p = bitmap_.row(y) + x * 4;
    p[0] = static_cast<std::uint8_t>(std::clamp(std::lround(result.r), 0L, 255L));
    p[1] = static_cast<std::uint8_t>(std::clamp(std::lround(result.g), 0L, 255L));
    p[2] = static_cast<std::uint8_t>(std::clamp(std::lround(result.b), 0L, 255L));
    p[3] = 0xFF;
  }

  void fill(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, Colour colour) {
    for (std::int64_t y = std::max<std::int64_t>(0, y0); y < std::min(y1, height()); ++y) {
      for (std::int64_t x = std::max<std::int64_t>(0, x0); x < std::min(x1, width()); ++x) {
        blend(x, y, colour);
      }
    }
  }

  // A rectangle with anti-aliased rounded corners of `radius` pixels.
  void roundedRect(double x0, double y0, double x1, double y1, double radius, Colour colour,
                   double opacity = 1.0) {
    for (std::int64_t y = std::int64_t(std::floor(y0)); y < std::int64_t(std::ceil(y1)); ++y) {
      for (std::int64_t x = std::int64_t(std::floor(x0)); x < std::int64_t(std::ceil(x1)); ++x) {
        const double px = x + 0.5;
        const double py = y + 0.5;
        const double cx = std::clamp(px, x0 + radius, x1 - radius);
        const double cy = std::clamp(py, y0 + radius, y1 - radius);
        const double distance = std::hypot(px - cx, py - cy);
        const double coverage = std::clamp(radius + 0.5 - distance, 0.0, 1.0);
        blend(x, y, colour, coverage * opacity);
      }
    }
  }

 private:
  Bitmap& bitmap_;
};

// Glyphs drawn at three times their size and box-filtered down, which gives the ten coverage
// levels of grey-scale anti-aliased text.
constexpr int glyphWidth = 7;
constexpr int glyphHeight = 12;
constexpr int superSampling = 3;
constexpr int glyphCount = 64;

struct Glyph {
  std::array<double, glyphWidth * glyphHeight> coverage{};
};

std::vector<Glyph> makeFont(Random& random) {
  constexpr int sw = glyphWidth * superSampling;
  constexpr int sh = glyphHeight * superSampling;
  std::vector<Glyph> font(glyphCount);
  for (Glyph& glyph : font) {
    std::array<bool, sw * sh> ink{};
    auto dot = [&](int x, int y) {
      if (x >= 0 && y >= 0 && x < sw && y < sh) ink[y * sw + x] = true;
    };
    const int strokes = random.between(2, 3);
    for (int s = 0; s < strokes; ++s) {
      switch (random.between(0, 2)) {
        case 0: {  // A stem, from the ascender or the x-height down to the baseline.
          const int x = random.between(3, sw - 6);
          const int top = random.between(0, 1) ? 3 : 13;
          for (int y = top; y < sh - 3; ++y) {
            for (int t = 0; t < 3; ++t) dot(x + t, y);
          }
          break;
        }
        case 1: {  // A bar at the x-height, the middle or the baseline.
          const int y = std::array{13, 22, sh - 6}[random.between(0, 2)];
          for (int x = 3; x < sw - 3; ++x) {
            for (int t = 0; t < 3; ++t) dot(x, y + t);
          }
          break;
        }
        default: {  // A bowl between the x-height and the baseline.
          const double cx = sw / 2.0;
          const double cy = 23.5;
          for (int y = 0; y < sh; ++y) {
            for (int x = 0; x < sw; ++x) {
              const double d = std::hypot((x + 0.5 - cx) / 7.5, (y + 0.5 - cy) / 10.0);
              if (d > 0.72 && d < 1.0) dot(x, y);
            }
          }
          break;
        }
      }
    }
    for (int y = 0; y < glyphHeight; ++y) {
      for (int x = 0; x < glyphWidth; ++x) {
        int count = 0;
        for (int sy = 0; sy < superSampling; ++sy) {
          for (int sx = 0; sx < superSampling; ++sx) {
            count += ink[(y * superSampling + sy) * sw + x * superSampling + sx];
          }
        }
        glyph.coverage[y * glyphWidth + x] = count / double(superSampling * superSampling);
      }
    }
  }
  return font;
}

class PageWriter {
 public:
  PageWriter(Canvas& canvas, Random& random)
      : canvas_(canvas), random_(random), font_(makeFont(random)) {}

  // One line of words from x0 to at most x1 with its glyphs' top at y.
  void textLine(std::int64_t x0, std::int64_t x1, std::int64_t y, Colour ink, bool withLinks) {
    std::int64_t x = x0;
    while (true) {
      const int letters = random_.between(2, 9);
      if (x + letters * glyphWidth > x1) break;
      const bool link = withLinks && random_.between(0, 11) == 0;
      const Colour colour = link ? Colour{29, 78, 216} : ink;
      for (int i = 0; i < letters; ++i) {
        const Glyph& glyph = font_[random_.between(0, glyphCount - 1)];
        for (int gy = 0; gy < glyphHeight; ++gy) {
          for (int gx = 0; gx < glyphWidth; ++gx) {
            canvas_.blend(x + gx, y + gy, colour, glyph.coverage[gy * glyphWidth + gx]);
          }
        }
        if (link) canvas_.fill(x, y + glyphHeight + 1, x + glyphWidth, y + glyphHeight + 2, colour);
        x += glyphWidth;
      }
      x += 4;
    }
  }

  void paragraphs(std::int64_t x0, std::int64_t x1, std::int64_t y0, std::int64_t y1) {
    std::int64_t y = y0;
    while (y + 24 < y1) {
      // A heading in the brand colour, then a paragraph of 3 to 9 lines.
      textLine(x0, x0 + (x1 - x0) / 2, y, Colour{17, 24, 39}, false);
      y += 30;
      const int lines = random_.between(3, 9);
      for (int line = 0; line < lines && y + 20 < y1; ++line) {
        const std::int64_t end = line + 1 == lines ? x0 + (x1 - x0) * random_.between(30, 90) / 100 : x1;
        textLine(x0, end, y, Colour{55, 65, 81}, true);
        y += 20;
      }
      y += 16;
    }
  }

  void cards(std::int64_t x0, std::int64_t x1, std::int64_t y0, std::int64_t y1) {
    canvas_.fill(0, y0, canvas_.width(), y1, Colour{243, 244, 246});
    const int columns = 3;
    const double gap = 24;
    const double cardWidth = (x1 - x0 - gap * (columns - 1)) / columns;
    for (int c = 0; c < columns; ++c) {
      const double left = x0 + c * (cardWidth + gap);
      const double top = y0 + 20;
      const double right = left + cardWidth;
      const double bottom = y1 - 20;
      // A soft shadow: a few wider, fainter rounded rectangles below the card.
      for (int s = 6; s >= 1; --s) {
        canvas_.roundedRect(left - s + 2, top - s + 4, right + s - 2, bottom + s + 4, 10 + s,
                            Colour{0, 0, 0}, 0.025);
      }
      canvas_.roundedRect(left, top, right, bottom, 10, Colour{209, 213, 219});
      canvas_.roundedRect(left + 1, top + 1, right - 1, bottom - 1, 9, Colour{255, 255, 255});
      const Colour thumbnail{double(random_.between(150, 230)), double(random_.between(150, 230)),
                             double(random_.between(150, 230))};
      canvas_.fill(std::int64_t(left + 1), std::int64_t(top + 10), std::int64_t(right - 1),
                   std::int64_t(top + 110), thumbnail);
      std::int64_t y = std::int64_t(top) + 124;
      for (int line = 0; line < 4 && y + 20 < bottom - 50; ++line, y += 20) {
        textLine(std::int64_t(left) + 16, std::int64_t(right) - 16, y, Colour{55, 65, 81}, false);
      }
      const Colour brand = random_.between(0, 1) ? Colour{37, 99, 235} : Colour{22, 163, 74};
      canvas_.roundedRect(left + 16, bottom - 48, left + 136, bottom - 16, 6, brand);
      textLine(std::int64_t(left) + 30, std::int64_t(left) + 124, std::int64_t(bottom) - 38,
               Colour{255, 255, 255}, false);
    }
  }

  void gradientBanner(std::int64_t y0, std::int64_t y1) {
    const Colour a{double(random_.between(20, 120)), double(random_.between(40, 160)),
                   double(random_.between(120, 240))};
    const Colour b{double(random_.between(140, 250)), double(random_.between(60, 200)),
                   double(random_.between(60, 200))};
    const double w = double(canvas_.width());
    const double h = double(y1 - y0);
    for (std::int64_t y = y0; y < y1; ++y) {
      for (std::int64_t x = 0; x < canvas_.width(); ++x) {
        canvas_.blend(x, y, mix(a, b, 0.8 * x / w + 0.2 * (y - y0) / h));
      }
    }
    textLine(80, canvas_.width() / 2, y0 + (y1 - y0) / 2 - 6, Colour{255, 255, 255}, false);
  }

  void photo(std::int64_t x0, std::int64_t x1, std::int64_t y0, std::int64_t y1) {
    // A smooth colour field (a few low-frequency waves per channel) with camera grain.
    double phase[9];
    for (double& p : phase) p = random_.unit() * 6.283;
    const Colour base{double(random_.between(60, 190)), double(random_.between(60, 190)),
                      double(random_.between(60, 190))};
    for (std::int64_t y = y0; y < y1; ++y) {
      for (std::int64_t x = x0; x < x1; ++x) {
        const double u = double(x - x0) / 97.0;
        const double v = double(y - y0) / 83.0;
        const double wave[3] = {
            40 * std::sin(u + phase[0]) + 30 * std::sin(0.7 * v + phase[1]) + 15 * std::sin(2.3 * u + 1.7 * v + phase[2]),
            40 * std::sin(0.8 * u + phase[3]) + 30 * std::sin(v + phase[4]) + 15 * std::sin(1.9 * u - 2.1 * v + phase[5]),
            40 * std::sin(1.1 * u + phase[6]) + 30 * std::sin(0.6 * v + phase[7]) + 15 * std::sin(2.7 * v + phase[8]),
        };
        const auto grain = [&] { return (random_.unit() + random_.unit() - 1.0) * 12.0; };
        canvas_.blend(x, y, Colour{base.r + wave[0] + grain(), base.g + wave[1] + grain(),
                                   base.b + wave[2] + grain()});
      }
    }
  }

  void headerBar(std::int64_t y1) {
    canvas_.fill(0, 0, canvas_.width(), y1, Colour{31, 41, 55});
    canvas_.roundedRect(24, 14, 60, 50, 8, Colour{249, 115, 22});
    for (int item = 0; item < 5; ++item) {
      const std::int64_t x = 120 + item * 110;
      textLine(x, x + 80, y1 / 2 - 6, Colour{229, 231, 235}, false);
    }
  }

 private:
  Canvas& canvas_;
  Random& random_;
  std::vector<Glyph> font_;
};

}  // namespace

std::optional<Bitmap> makeCaptureLikeImage(std::int64_t width, std::int64_t height,
                                           std::uint32_t seed) {
  // Four bytes a pixel; the quantizer's own limit is the largest sensible page.
  constexpr std::int64_t maximumBytes = 120'000'000LL * 4;
  auto bitmap = Bitmap::make(width, height, maximumBytes);
  if (!bitmap) return std::nullopt;
  Canvas canvas(*bitmap);
  Random random(seed);
  PageWriter page(canvas, random);

  const std::int64_t margin = std::max<std::int64_t>(16, width / 16);
  const std::int64_t left = margin;
  const std::int64_t right = width - margin;
  const std::int64_t headerHeight = std::min<std::int64_t>(64, height);
  page.headerBar(headerHeight);

  std::int64_t y = headerHeight + 24;
  while (y < height) {
    const int pick = random.between(0, 99);
    std::int64_t sectionHeight;
    if (pick < 45) {
      sectionHeight = random.between(300, 800);
      page.paragraphs(left, right, y, std::min(height, y + sectionHeight));
    } else if (pick < 70) {
      sectionHeight = random.between(300, 380);
      page.cards(left, right, y, std::min(height, y + sectionHeight));
    } else if (pick < 80) {
      sectionHeight = random.between(140, 260);
      page.gradientBanner(y, std::min(height, y + sectionHeight));
    } else {
      sectionHeight = random.between(260, 520);
      page.photo(left, right, y, std::min(height, y + sectionHeight));
    }
    y += sectionHeight + 24;
  }
  return bitmap;
}

}  // namespace kvn::bench
