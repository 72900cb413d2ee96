#include "WebTestSupport.hpp"

namespace kvn::test {
namespace {

// Stripes half a CSS pixel wide: only a rendering at two device pixels per CSS pixel or more
// shows them as separate black and white columns; a 1× rendering blends them to grey, and
// enlarging that rendering cannot bring them back.
const char* const stripesPage =
    "<!doctype html><html><body style='margin:0;background:#fff'>"
    "<div style='height:40px;background:repeating-linear-gradient(90deg,#000 0 0.5px,#fff 0.5px 1px)'></div>"
    "<svg width='400' height='40' shape-rendering='crispEdges' style='display:block'>"
    "<g id='lines'></g></svg>"
    "<script>var g = document.getElementById('lines');"
    "for (var x = 0; x < 400; x += 1) { var r = document.createElementNS('http://www.w3.org/2000/svg', 'rect');"
    "r.setAttribute('x', x); r.setAttribute('width', 0.5); r.setAttribute('height', 40); g.appendChild(r); }"
    "</script></body></html>";

// The share of neighbouring pixel pairs in row `y` whose brightness differs by more than half
// the range.
double sharpTransitions(const Bitmap& image, std::int64_t y) {
  std::int64_t count = 0;
  for (std::int64_t x = 0; x + 1 < image.width(); ++x) {
    if (std::abs(pixel(image, x, y).g - pixel(image, x + 1, y).g) > 128) ++count;
  }
  return static_cast<double>(count) / static_cast<double>(image.width() - 1);
}

TEST(CaptureRenderScale, RendersAtTheOutputScaleInsteadOfEnlarging) {
  LoopbackServer server;
  server.route("/", LoopbackResponse{.body = stripesPage});
  struct Case {
    double renderScale;
    std::int64_t snapshotWidth;
    bool sharp;
  };
  const Case cases[] = {
      {2, 800, true},    // rendered at 2×: every device column is black or white
      {1, 800, false},   // rendered at 1× and enlarged: grey, the detail is lost
      {1.5, 600, false}, // 1.5×: no whole device pixel per stripe, but the layout still holds
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.renderScale);
    LoadedPage page(server, "/", 400, 300, c.renderScale);
    // The page lays out at the viewport's CSS width whatever the rendering scale.
    EXPECT_EQ(evaluate(*page.view, "window.innerWidth"), JSON(400));
    EXPECT_EQ(evaluate(*page.view, "window.innerHeight"), JSON(300));
    EXPECT_EQ(page.view->boundsHeight(), 300);
    const auto image = snapshot(*page.view, {0, 0, 400, 300}, c.snapshotWidth);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), c.snapshotWidth);
    EXPECT_EQ(image->height(), c.snapshotWidth * 3 / 4);
    const double scale = static_cast<double>(c.snapshotWidth) / 400;
    for (const double cssY : {20.0, 60.0}) {
      const double share = sharpTransitions(*image, static_cast<std::int64_t>(cssY * scale));
      if (c.sharp) {
        EXPECT_GT(share, 0.9) << "row at " << cssY;
      } else if (c.renderScale == 1) {
        EXPECT_LT(share, 0.05) << "row at " << cssY;
      }
    }
  }
}

TEST(CaptureRenderScale, HiddenViewWiderThanTheScreenStillSnapshotsWhole) {
  // 1280 points at 2× is 2,560 device pixels, wider than the test display (1,920).
  LoopbackServer server;
  server.route("/", LoopbackResponse{.body = "<!doctype html><body style='margin:0'>"
                                             "<div style='margin-left:1180px;width:100px;height:100px;"
                                             "background:rgb(0,200,0)'></div></body>"});
  LoadedPage page(server, "/", 1280, 800, 2);
  EXPECT_EQ(evaluate(*page.view, "window.innerWidth"), JSON(1280));
  const auto image = snapshot(*page.view, {0, 0, 1280, 800}, 2560);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width(), 2560);
  EXPECT_EQ(image->height(), 1600);
  EXPECT_TRUE(near(pixel(*image, 2500, 100), {0, 200, 0}));
  // Resized to another viewport, the view keeps its scale.
  page.host->resize(390, 844);
  EXPECT_TRUE(waitUntil(
      [&] {
        return evaluate(*page.view, "[window.innerWidth, window.innerHeight]") == JSON({390, 844});
      },
      std::chrono::seconds(30)));
  const auto narrow = snapshot(*page.view, {0, 0, 390, 844}, 780);
  ASSERT_TRUE(narrow);
  EXPECT_EQ(narrow->width(), 780);
  EXPECT_EQ(narrow->height(), 1688);
}

}  // namespace
}  // namespace kvn::test
