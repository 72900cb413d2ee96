#include <gtest/gtest.h>

#include "KVNCaptureKit/Engine/WebKitCaptureWebView.hpp"

namespace kvn {
namespace {

// A snapshot whose pixel (x, y) holds blue x % 256, green y % 256, red 200, opaque, in WebKit's
// B, G, R, A byte order.
WebKitSnapshot gradient(std::int64_t width, std::int64_t height, double viewWidth,
                        double viewHeight, double zoom) {
  WebKitSnapshot s;
  s.width = width;
  s.height = height;
  s.stride = width * 4 + 8;  // padded rows
  s.viewWidth = viewWidth;
  s.viewHeight = viewHeight;
  s.zoomLevel = zoom;
  s.pixels.assign(static_cast<std::size_t>(s.stride * height), 0);
  for (std::int64_t y = 0; y < height; ++y) {
    for (std::int64_t x = 0; x < width; ++x) {
      std::uint8_t* p = s.pixels.data() + y * s.stride + x * 4;
      p[0] = static_cast<std::uint8_t>(x % 256);
      p[1] = static_cast<std::uint8_t>(y % 256);
      p[2] = 200;
      p[3] = 255;
    }
  }
  return s;
}

TEST(WebKitCaptureWebViewCut, CutsTheRectangleInCSSPointsAtTheRenderScale) {
  // A view rendered at zoom 2: 800 × 600 device pixels for a 400 × 300 CSS viewport.
  const auto s = gradient(800, 600, 800, 600, 2);
  struct Case {
    CaptureRect rect;
    double snapshotWidth;
    std::int64_t width, height;
    std::int64_t firstX, firstY;  // the source pixel of the result's top-left pixel
  };
  const Case cases[] = {
      {{0, 0, 400, 300}, 800, 800, 600, 0, 0},    // the whole viewport, no resampling
      {{100, 50, 200, 100}, 400, 400, 200, 200, 100},  // a part of it
      {{0, 0, 400, 300}, 799, 800, 600, 0, 0},    // one pixel off is rounding, not scaling
  };
  for (const auto& c : cases) {
    const auto bitmap = WebKitCaptureWebView::cut(s, c.rect, c.snapshotWidth);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->width(), c.width);
    EXPECT_EQ(bitmap->height(), c.height);
    const std::uint8_t* p = bitmap->row(0);
    EXPECT_EQ(p[0], 200);  // red
    EXPECT_EQ(p[1], c.firstY % 256);
    EXPECT_EQ(p[2], c.firstX % 256);
    EXPECT_EQ(p[3], 255);
  }
}

TEST(WebKitCaptureWebViewCut, ReducesASharperRenderingAndKeepsTheDisplayScale) {
  // Asked for 1× of a 2× rendering: reduced to the requested width.
  const auto reduced = WebKitCaptureWebView::cut(gradient(800, 600, 800, 600, 2), {0, 0, 400, 300}, 400);
  ASSERT_TRUE(reduced);
  EXPECT_EQ(reduced->width(), 400);
  EXPECT_EQ(reduced->height(), 300);
  // A display of scale 2 without zoom: the image keeps the display's pixels.
  const auto hiDPI = WebKitCaptureWebView::cut(gradient(1600, 1200, 800, 600, 1), {0, 0, 800, 600}, 800);
  ASSERT_TRUE(hiDPI);
  EXPECT_EQ(hiDPI->width(), 1600);
  EXPECT_EQ(hiDPI->height(), 1200);
}

TEST(WebKitCaptureWebViewCut, RefusesRectanglesOutsideAndBadSizes) {
  const auto s = gradient(100, 100, 100, 100, 1);
  const double nan = std::nan("");
  EXPECT_FALSE(WebKitCaptureWebView::cut(s, {200, 0, 50, 50}, 50));
  EXPECT_FALSE(WebKitCaptureWebView::cut(s, {0, 0, 0, 50}, 50));
  EXPECT_FALSE(WebKitCaptureWebView::cut(s, {0, 0, nan, 50}, 50));
  EXPECT_FALSE(WebKitCaptureWebView::cut(s, {0, 0, 50, 50}, 0));
  EXPECT_FALSE(WebKitCaptureWebView::cut(s, {0, 0, 50, 50}, 1e12));
  WebKitSnapshot truncated = s;
  truncated.pixels.resize(100);
  EXPECT_FALSE(WebKitCaptureWebView::cut(truncated, {0, 0, 100, 100}, 100));
  // A rectangle partly outside is cut to the part inside.
  const auto partial = WebKitCaptureWebView::cut(s, {50, 50, 100, 100}, 50);
  ASSERT_TRUE(partial);
  EXPECT_EQ(partial->width(), 50);
}

}  // namespace
}  // namespace kvn
