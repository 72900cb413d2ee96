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

// Device pixels of the bitmap. The page is drawn in CSS pixels and `scale` maps them to device
// pixels, as a web engine renders a page zoomed to the capture's output scale.
class Canvas {
 public:
  Canvas(Bitmap& bitmap, double scale) : bitmap_(bitmap), scale_(scale) {}

  std::int64_t width() const { return bitmap_.width(); }
  std::int64_t height() const { return bitmap_.height(); }
  double scale() const { return scale_; }
  // The device pixel edge nearest to a CSS coordinate.
  std::int64_t device(double css) const { return std::llround(css * scale_); }

  Colour get(std::int64_t x, std::int64_t y) const {
    const std::uint8_t* p = bitmap_.row(y) + x * 4;
    return {double(p[0]), double(p[1]), double(p[2])};
  }

  // Paints `colour` over the device pixel with the given coverage from 0 to 1.
  void blend(std::int64_t x, std::int64_t y, Colour colour, double coverage = 1.0) {
    if (x < 0 || y < 0 || x >= width() || y >= height() || coverage <= 0) return;
    const Colour result = coverage >= 1 ? colour : mix(get(x, y), colour, coverage);
    std::uint8_t* p = bitmap_.row(y) + x * 4;
    p[0] = static_cast<std::uint8_t>(std::clamp(std::lround(result.r), 0L, 255L));
    p[1] = static_cast<std::uint8_t>(std::clamp(std::lround(result.g), 0L, 255L));
    p[2] = static_cast<std::uint8_t>(std::clamp(std::lround(result.b), 0L, 255L));
    p[3] = 0xFF;
  }

  // Fills the CSS rectangle [x0, x1) × [y0, y1).
  void fill(double x0, double y0, double x1, double y1, Colour colour) {
    const std::int64_t top = std::max<std::int64_t>(0, device(y0));
    const std::int64_t bottom = std::min(device(y1), height());
    const std::int64_t left = std::max<std::int64_t>(0, device(x0));
    const std::int64_t right = std::min(device(x1), width());
    for (std::int64_t y = top; y < bottom; ++y) {
      for (std::int64_t x = left; x < right; ++x) blend(x, y, colour);
    }
  }

  // A CSS rectangle with anti-aliased rounded corners of `radius` CSS pixels.
  void roundedRect(double x0, double y0, double x1, double y1, double radius, Colour colour,
                   double opacity = 1.0) {
    x0 *= scale_;
    y0 *= scale_;
    x1 *= scale_;
    y1 *= scale_;
    radius *= scale_;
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
  double scale_;
};

// Glyphs of 7 × 12 CSS pixels, drawn at three times their device size and box-filtered down,
// which gives the ten coverage levels of grey-scale anti-aliased text.
constexpr int glyphWidth = 7;
constexpr int glyphHeight = 12;
constexpr int superSampling = 3;
constexpr int glyphCount = 64;

struct Font {
  int width = 0;   // device pixels
  int height = 0;  // device pixels
  std::vector<std::vector<double>> coverage;
};

// The strokes are laid out on the ink grid of a glyph at scale 1 (21 × 36 cells) and stretched
// to the ink grid of the device size, so every scale draws the same letters.
Font makeFont(Random& random, double scale) {
  Font font;
  font.width = std::max(1, int(std::lround(glyphWidth * scale)));
  font.height = std::max(1, int(std::lround(glyphHeight * scale)));
  const int sw = font.width * superSampling;
  const int sh = font.height * superSampling;
  const double kx = sw / double(glyphWidth * superSampling);
  const double ky = sh / double(glyphHeight * superSampling);
  const int thickX = std::max(1, int(std::lround(3 * kx)));
  const int thickY = std::max(1, int(std::lround(3 * ky)));
  const auto atX = [&](double x) { return int(std::lround(x * kx)); };
  const auto atY = [&](double y) { return int(std::lround(y * ky)); };
  for (int g = 0; g < glyphCount; ++g) {
    std::vector<bool> ink(std::size_t(sw) * std::size_t(sh), false);
    auto dot = [&](int x, int y) {
      if (x >= 0 && y >= 0 && x < sw && y < sh) ink[std::size_t(y) * sw + x] = true;
    };
    const int strokes = random.between(2, 3);
    for (int s = 0; s < strokes; ++s) {
      switch (random.between(0, 2)) {
        case 0: {  // A stem, from the ascender or the x-height down to the baseline.
          const int x = atX(random.between(3, glyphWidth * superSampling - 6));
          const int top = atY(random.between(0, 1) ? 3 : 13);
          for (int y = top; y < sh - atY(3); ++y) {
            for (int t = 0; t < thickX; ++t) dot(x + t, y);
          }
          break;
        }
        case 1: {  // A bar at the x-height, the middle or the baseline.
          const int y = atY(std::array{13, 22, glyphHeight * superSampling - 6}[random.between(0, 2)]);
          for (int x = atX(3); x < sw - atX(3); ++x) {
            for (int t = 0; t < thickY; ++t) dot(x, y + t);
          }
          break;
        }
        default: {  // A bowl between the x-height and the baseline.
          const double cx = sw / 2.0;
          const double cy = 23.5 * ky;
          for (int y = 0; y < sh; ++y) {
            for (int x = 0; x < sw; ++x) {
              const double d = std::hypot((x + 0.5 - cx) / (7.5 * kx), (y + 0.5 - cy) / (10.0 * ky));
              if (d > 0.72 && d < 1.0) dot(x, y);
            }
          }
          break;
        }
      }
    }
    std::vector<double> coverage(std::size_t(font.width) * std::size_t(font.height));
    for (int y = 0; y < font.height; ++y) {
      for (int x = 0; x < font.width; ++x) {
        int count = 0;
        for (int sy = 0; sy < superSampling; ++sy) {
          for (int sx = 0; sx < superSampling; ++sx) {
            count += ink[std::size_t(y * superSampling + sy) * sw + x * superSampling + sx];
          }
        }
        coverage[std::size_t(y) * font.width + x] = count / double(superSampling * superSampling);
      }
    }
    font.coverage.push_back(std::move(coverage));
  }
  return font;
}

// Value noise: a random value in [−1, 1] at every point of an integer lattice, hashed from the
// point so that any part of a photograph can be drawn on its own.
double latticeValue(std::int64_t x, std::int64_t y, std::uint64_t salt) {
  std::uint64_t z = salt ^ (std::uint64_t(x) * 0x9E3779B97F4A7C15ull) ^
                    (std::uint64_t(y) * 0xC2B2AE3D27D4EB4Full);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return double(z >> 11) * 0x1.0p-52 - 1.0;
}

// The lattice values around (x, y) blended with weights `ease` gives from the fractions.
template <typename Ease>
double latticeNoise(double x, double y, std::uint64_t salt, Ease ease) {
  const double fx = std::floor(x);
  const double fy = std::floor(y);
  const std::int64_t ix = std::int64_t(fx);
  const std::int64_t iy = std::int64_t(fy);
  const double tx = ease(x - fx);
  const double ty = ease(y - fy);
  const double top = latticeValue(ix, iy, salt) * (1 - tx) + latticeValue(ix + 1, iy, salt) * tx;
  const double bottom =
      latticeValue(ix, iy + 1, salt) * (1 - tx) + latticeValue(ix + 1, iy + 1, salt) * tx;
  return top * (1 - ty) + bottom * ty;
}

// Smooth texture: the lattice blended with a smoothstep, which has no creases at the lattice.
double smoothNoise(double x, double y, std::uint64_t salt) {
  return latticeNoise(x, y, salt, [](double t) { return t * t * (3 - 2 * t); });
}

// Grain of a 1× photograph as a browser magnifies it: one value per CSS pixel, blended linearly
// between device pixels.
double grainNoise(double x, double y, std::uint64_t salt) {
  return latticeNoise(x, y, salt, [](double t) { return t; });
}

class PageWriter {
 public:
  PageWriter(Canvas& canvas, Random& random)
      : canvas_(canvas),
        random_(random),
        font_(makeFont(random, canvas.scale())),
        cssWidth_(canvas.width() / canvas.scale()) {}

  double cssWidth() const { return cssWidth_; }

  // One line of words from x0 to at most x1 with its glyphs' top at y, in CSS pixels.
  void textLine(double x0, double x1, double y, Colour ink, bool withLinks) {
    double x = x0;
    while (true) {
      const int letters = random_.between(2, 9);
      if (x + letters * glyphWidth > x1) break;
      const bool link = withLinks && random_.between(0, 11) == 0;
      const Colour colour = link ? Colour{29, 78, 216} : ink;
      for (int i = 0; i < letters; ++i) {
        const auto& glyph = font_.coverage[random_.between(0, glyphCount - 1)];
        const std::int64_t left = canvas_.device(x);
        const std::int64_t top = canvas_.device(y);
        for (int gy = 0; gy < font_.height; ++gy) {
          for (int gx = 0; gx < font_.width; ++gx) {
            canvas_.blend(left + gx, top + gy, colour, glyph[std::size_t(gy) * font_.width + gx]);
          }
        }
        if (link) canvas_.fill(x, y + glyphHeight + 1, x + glyphWidth, y + glyphHeight + 2, colour);
        x += glyphWidth;
      }
      x += 4;
    }
  }

  void paragraphs(double x0, double x1, double y0, double y1) {
    double y = y0;
    while (y + 24 < y1) {
      // A heading in the brand colour, then a paragraph of 3 to 9 lines.
      textLine(x0, x0 + (x1 - x0) / 2, y, Colour{17, 24, 39}, false);
      y += 30;
      const int lines = random_.between(3, 9);
      for (int line = 0; line < lines && y + 20 < y1; ++line) {
        const double end = line + 1 == lines ? x0 + (x1 - x0) * random_.between(30, 90) / 100 : x1;
        textLine(x0, end, y, Colour{55, 65, 81}, true);
        y += 20;
      }
      y += 16;
    }
  }

  void cards(double x0, double x1, double y0, double y1) {
    canvas_.fill(0, y0, cssWidth_, y1, Colour{243, 244, 246});
    const int columns = 3;
    const double gap = 24;
    const double cardWidth = std::floor((x1 - x0 - gap * (columns - 1)) / columns);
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
      // Half of the cards show a photograph as their thumbnail, the others a flat colour.
      if (random_.between(0, 1)) {
        photo(left + 1, right - 1, top + 10, top + 110);
      } else {
        const Colour thumbnail{double(random_.between(150, 230)), double(random_.between(150, 230)),
                               double(random_.between(150, 230))};
        canvas_.fill(left + 1, top + 10, right - 1, top + 110, thumbnail);
      }
      double y = top + 124;
      for (int line = 0; line < 4 && y + 20 < bottom - 50; ++line, y += 20) {
        textLine(left + 16, right - 16, y, Colour{55, 65, 81}, false);
      }
      const Colour brand = random_.between(0, 1) ? Colour{37, 99, 235} : Colour{22, 163, 74};
      canvas_.roundedRect(left + 16, bottom - 48, left + 136, bottom - 16, 6, brand);
      textLine(left + 30, left + 124, bottom - 38, Colour{255, 255, 255}, false);
    }
  }

  void gradientBanner(double y0, double y1) {
    const Colour a{double(random_.between(20, 120)), double(random_.between(40, 160)),
                   double(random_.between(120, 240))};
    const Colour b{double(random_.between(140, 250)), double(random_.between(60, 200)),
                   double(random_.between(60, 200))};
    const std::int64_t top = canvas_.device(y0);
    const std::int64_t bottom = std::min(canvas_.device(y1), canvas_.height());
    const double w = double(canvas_.width());
    const double h = double(bottom - top);
    for (std::int64_t y = top; y < bottom; ++y) {
      for (std::int64_t x = 0; x < canvas_.width(); ++x) {
        canvas_.blend(x, y, mix(a, b, 0.8 * x / w + 0.2 * (y - top) / h));
      }
    }
    textLine(80, cssWidth_ / 2, y0 + (y1 - y0) / 2 - 6, Colour{255, 255, 255}, false);
  }

  // A photograph over the CSS rectangle: a smooth colour field (a few low-frequency waves per
  // channel), five octaves of shared light-and-shade texture, two of colour texture per
  // channel, and camera grain.
  void photo(double x0, double x1, double y0, double y1) {
    double phase[9];
    for (double& p : phase) p = random_.unit() * 6.283;
    const Colour base{double(random_.between(60, 190)), double(random_.between(60, 190)),
                      double(random_.between(60, 190))};
    const std::uint64_t salt = random_.next();
    // Periods in CSS pixels and amplitudes in colour levels; finer octaves are fainter, as in
    // natural images.
    constexpr double shadePeriods[5] = {40, 20, 10, 5, 2.5};
    constexpr double shadeAmplitudes[5] = {30, 18, 10, 6, 3};
    constexpr double tintPeriods[2] = {60, 15};
    constexpr double tintAmplitudes[2] = {14, 6};
    const double s = canvas_.scale();
    const std::int64_t left = std::max<std::int64_t>(0, canvas_.device(x0));
    const std::int64_t right = std::min(canvas_.device(x1), canvas_.width());
    const std::int64_t top = std::max<std::int64_t>(0, canvas_.device(y0));
    const std::int64_t bottom = std::min(canvas_.device(y1), canvas_.height());
    for (std::int64_t y = top; y < bottom; ++y) {
      // The CSS coordinates of the device pixel's centre, relative to the photograph.
      const double py = (y + 0.5) / s - 0.5 - y0;
      for (std::int64_t x = left; x < right; ++x) {
        const double px = (x + 0.5) / s - 0.5 - x0;
        const double u = px / 97.0;
        const double v = py / 83.0;
        double shade = 0;
        for (int o = 0; o < 5; ++o) {
          shade += shadeAmplitudes[o] * smoothNoise(px / shadePeriods[o], py / shadePeriods[o], salt + o);
        }
        const double wave[3] = {
            30 * std::sin(u + phase[0]) + 20 * std::sin(0.7 * v + phase[1]) + 10 * std::sin(2.3 * u + 1.7 * v + phase[2]),
            30 * std::sin(0.8 * u + phase[3]) + 20 * std::sin(v + phase[4]) + 10 * std::sin(1.9 * u - 2.1 * v + phase[5]),
            30 * std::sin(1.1 * u + phase[6]) + 20 * std::sin(0.6 * v + phase[7]) + 10 * std::sin(2.7 * v + phase[8]),
        };
        double channel[3];
        const double lightGrain = 6 * grainNoise(px, py, salt + 10);
        for (int c = 0; c < 3; ++c) {
          double tint = 0;
          for (int o = 0; o < 2; ++o) {
            tint += tintAmplitudes[o] *
                    smoothNoise(px / tintPeriods[o], py / tintPeriods[o], salt + 20 + 2 * c + o);
          }
          const double colourGrain = 4 * grainNoise(px, py, salt + 30 + c);
          channel[c] = wave[c] + shade + tint + lightGrain + colourGrain;
        }
        canvas_.blend(x, y, Colour{base.r + channel[0], base.g + channel[1], base.b + channel[2]});
      }
    }
  }

  void headerBar(double y1) {
    canvas_.fill(0, 0, cssWidth_, y1, Colour{31, 41, 55});
    canvas_.roundedRect(24, 14, 60, 50, 8, Colour{249, 115, 22});
    for (int item = 0; item < 5; ++item) {
      const double x = 120 + item * 110;
      textLine(x, x + 80, y1 / 2 - 6, Colour{229, 231, 235}, false);
    }
  }

 private:
  Canvas& canvas_;
  Random& random_;
  Font font_;
  double cssWidth_;
};

}  // namespace

std::optional<Bitmap> makeCaptureLikeImage(std::int64_t width, std::int64_t height,
                                           std::uint32_t seed, double scale) {
  // Four bytes a pixel; the quantizer's own limit is the largest sensible page.
  constexpr std::int64_t maximumBytes = 120'000'000LL * 4;
  if (!(scale > 0)) return std::nullopt;
  auto bitmap = Bitmap::make(width, height, maximumBytes);
  if (!bitmap) return std::nullopt;
  Canvas canvas(*bitmap, scale);
  Random random(seed);
  PageWriter page(canvas, random);

  // The layout is in CSS pixels.
  const double cssWidth = page.cssWidth();
  const double cssHeight = height / scale;
  const double margin = std::max(16.0, std::floor(cssWidth / 16));
  const double left = margin;
  const double right = cssWidth - margin;
  const double headerHeight = std::min(64.0, cssHeight);
  page.headerBar(headerHeight);

  double y = headerHeight + 24;
  while (y < cssHeight) {
    const int pick = random.between(0, 99);
    double sectionHeight;
    if (pick < 45) {
      sectionHeight = random.between(300, 800);
      page.paragraphs(left, right, y, std::min(cssHeight, y + sectionHeight));
    } else if (pick < 70) {
      sectionHeight = random.between(300, 380);
      page.cards(left, right, y, std::min(cssHeight, y + sectionHeight));
    } else if (pick < 80) {
      sectionHeight = random.between(140, 260);
      page.gradientBanner(y, std::min(cssHeight, y + sectionHeight));
    } else {
      sectionHeight = random.between(260, 520);
      page.photo(left, right, y, std::min(cssHeight, y + sectionHeight));
    }
    y += sectionHeight + 24;
  }
  return bitmap;
}

}  // namespace kvn::bench
