#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Support/SolidPNG.hpp"

namespace kvn::test {

// Pages whose pictures come in moving when they are scrolled into view, as many real pages do:
// a column of solid-coloured pictures on white, one per band, whose first pictures move in right
// after loading and whose later ones move in only once the reader scrolls to them. A picture
// caught while it moves shows lighter than its colour (faded against the white) or shifted (its
// top edge white), so pixel probes inside each picture's box tell a settled page from one
// caught in motion.
namespace MotionPage {

enum class Kind {
  // Lazy pictures that a script loads as they come into view and that fade in (an opacity
  // transition) once loaded.
  fadingLazyImages,
  // Cards whose pictures slide in (a CSS animation of opacity and position) when an
  // IntersectionObserver sees them enter the view.
  slidingCards,
};

inline const char* name(Kind kind) {
  return kind == Kind::fadingLazyImages ? "fading lazy images" : "sliding cards";
}

// The layout, in CSS pixels: band n spans [n × bandHeight, (n + 1) × bandHeight); its picture
// lies `pictureTop` below the band's top, `pictureHeight` high, `sideMargin` in from both sides.
inline constexpr int bandCount = 13;
inline constexpr int bandHeight = 300;
inline constexpr int pictureTop = 40;
inline constexpr int pictureHeight = 220;
inline constexpr int sideMargin = 20;
inline constexpr int pageHeight = bandCount * bandHeight;
// Long enough that a picture set moving by a scroll is still moving when the next tile is taken.
inline constexpr const char* motionSeconds = "2.5s";

struct Colour {
  int r = 0;
  int g = 0;
  int b = 0;
};

// Saturated colours, far from white and from each other.
inline Colour colour(int band) {
  static const Colour colours[] = {{200, 30, 30}, {30, 150, 40}, {40, 60, 200}, {180, 40, 170}};
  return colours[band % 4];
}

// The path of band n's picture on the test's server.
inline std::string picturePath(int band) { return "/motion/" + std::to_string(band) + ".png"; }

// A PNG of one colour, 40 by 40 pixels (the page stretches it to the picture's box).
inline std::string picturePNG(int band) {
  const Colour c = colour(band);
  return solidPNG(static_cast<std::uint8_t>(c.r), static_cast<std::uint8_t>(c.g),
                  static_cast<std::uint8_t>(c.b), 40);
}

inline std::string html(Kind kind) {
  std::string page =
      "<!doctype html><html><head><meta charset='utf-8'><title>Moving pictures</title>"
      "<meta name='viewport' content='width=device-width'><style>"
      "html,body{margin:0;padding:0;background:#fff}"
      ".band{height:" + std::to_string(bandHeight) + "px;position:relative}"
      ".pic{position:absolute;top:" + std::to_string(pictureTop) + "px;left:" +
      std::to_string(sideMargin) + "px;right:" + std::to_string(sideMargin) + "px;height:" +
      std::to_string(pictureHeight) + "px}"
      ".pic img{display:block;width:100%;height:100%}"
      ".fade{opacity:0;transition:opacity " + std::string(motionSeconds) + " linear}"
      ".fade.loaded{opacity:1}"
      ".card{opacity:0}"
      ".card.in{animation:slide " + std::string(motionSeconds) + " linear forwards}"
      "@keyframes slide{from{opacity:0;transform:translateY(120px)}"
      "to{opacity:1;transform:none}}"
      "</style></head><body>";
  for (int n = 0; n < bandCount; ++n) {
    page += "<div class='band'>";
    if (kind == Kind::fadingLazyImages) {
      page += "<div class='pic'><img class='fade' alt='' data-src='" + picturePath(n) + "'></div>";
    } else {
      page += "<div class='pic card'><img alt='' src='" + picturePath(n) + "'></div>";
    }
    page += "</div>";
  }
  page +=
      "<script>"
      "var seen=new IntersectionObserver(function(entries){entries.forEach(function(e){"
      "if(!e.isIntersecting)return;var el=e.target;seen.unobserve(el);"
      "if(el.tagName==='IMG'){el.onload=function(){el.classList.add('loaded');};"
      "el.src=el.getAttribute('data-src');}else{el.classList.add('in');}});});"
      "document.querySelectorAll('.fade,.card').forEach(function(el){seen.observe(el);});"
      "</script></body></html>";
  return page;
}

// What a probe of a captured picture found.
struct Miss {
  int band = 0;
  std::int64_t x = 0;
  std::int64_t y = 0;
  Colour found;
};

// Probes every picture that lies wholly inside `image`, a capture of the page `widthPoints`
// wide at `scale` pixels per point (RGBA rows), at nine places 6 points in from its edges and
// across it; returns the probes whose pixel is not the picture's colour (within `tolerance` per
// channel), and sets `probedBands` to the number of pictures probed.
inline std::vector<Miss> probePictures(const Bitmap& image, double widthPoints, double scale,
                                       int& probedBands, int tolerance = 12) {
  std::vector<Miss> misses;
  probedBands = 0;
  const double left = sideMargin + 6;
  const double right = widthPoints - sideMargin - 6;
  for (int n = 0; n < bandCount; ++n) {
    const double top = n * bandHeight + pictureTop;
    if ((top + pictureHeight) * scale > static_cast<double>(image.height())) break;
    ++probedBands;
    const Colour want = colour(n);
    for (const double x : {left, widthPoints / 2, right}) {
      for (const double y : {top + 6, top + pictureHeight / 2.0, top + pictureHeight - 6}) {
        const auto px = static_cast<std::int64_t>(x * scale);
        const auto py = static_cast<std::int64_t>(y * scale);
        const std::uint8_t* p = image.row(py) + px * 4;
        const Colour found{p[0], p[1], p[2]};
        if (std::abs(found.r - want.r) > tolerance || std::abs(found.g - want.g) > tolerance ||
            std::abs(found.b - want.b) > tolerance) {
          misses.push_back({n, px, py, found});
        }
      }
    }
  }
  return misses;
}

}  // namespace MotionPage
}  // namespace kvn::test
