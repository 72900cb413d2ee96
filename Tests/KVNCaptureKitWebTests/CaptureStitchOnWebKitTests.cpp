#include <string>

#include "WebTestSupport.hpp"

#include "KVNCaptureKit/Engine/CaptureStitcher.hpp"
#include "KVNCaptureKit/Engine/CaptureTiming.hpp"

namespace kvn::test {
namespace {

constexpr int rowCount = 40;
constexpr int rowHeight = 100;
constexpr int headerHeight = 60;
constexpr int footerHeight = 50;
const RGB headerColour{20, 40, 120};
const RGB footerColour{50, 50, 50};

RGB rowColour(int n) { return {100 + n * 37 % 150, 100 + n * 91 % 150, 100 + n * 53 % 150}; }

// Numbered rows of distinct colours, optionally under a fixed header and over a sticky footer.
std::string tallPage(bool fixedElements) {
  std::string html =
      "<!doctype html><html><head><style>"
      "body{margin:0;font:16px sans-serif}"
      ".row{height:100px;box-sizing:border-box;padding:30px 0 0 10px;border-top:1px solid #ccc}"
      "header{position:fixed;top:0;left:0;right:0;height:60px;background:rgb(20,40,120);z-index:2}"
      "footer{position:sticky;bottom:0;height:50px;background:rgb(50,50,50)}"
      "</style></head><body>";
  if (fixedElements) html += "<header></header>";
  for (int n = 0; n < rowCount; ++n) {
    const RGB c = rowColour(n);
    html += "<div class='row' style='background:rgb(" + std::to_string(c.r) + "," +
            std::to_string(c.g) + "," + std::to_string(c.b) + ")'>Row " + std::to_string(n) +
            "</div>";
  }
  if (fixedElements) html += "<footer></footer>";
  return html + "</body></html>";
}

struct StitchCase {
  double width;
  double viewportHeight;
  double scale;
};

class CaptureStitchOnWebKit : public ::testing::TestWithParam<StitchCase> {};

TEST_P(CaptureStitchOnWebKit, TallPageIsContinuousWithHeaderAndFooterOnce) {
  const auto c = GetParam();
  LoopbackServer server;
  server.route("/", LoopbackResponse{.body = tallPage(true)});
  LoadedPage page(server, "/", c.width, 800, c.scale);
  page.host->resize(c.width, c.viewportHeight);
  runFor(std::chrono::milliseconds(300));
  const double pageHeight = rowCount * rowHeight + footerHeight;
  ASSERT_EQ(evaluate(*page.view, "Math.max(document.body.scrollHeight, document.documentElement.scrollHeight)"),
            JSON(static_cast<int>(pageHeight)));

  const auto pixelWidth = static_cast<std::int64_t>(std::llround(c.width * c.scale));
  auto outcome = runUntilDone(
      CaptureStitcher::captureStitched(*page.view, pixelWidth, c.viewportHeight, pageHeight,
                                       c.scale, CaptureTiming{}, c.width, true),
      std::chrono::seconds(20));
  ASSERT_TRUE(outcome);
  const auto stitched = outcome->take();
  ASSERT_FALSE(stitched.truncated);
  const Bitmap& image = stitched.image;
  ASSERT_EQ(image.width(), pixelWidth);
  ASSERT_EQ(image.height(), std::llround(pageHeight * c.scale));

  const auto x = static_cast<std::int64_t>(c.width * 0.75 * c.scale);
  const auto at = [&](double cssY) { return pixel(image, x, static_cast<std::int64_t>(cssY * c.scale)); };
  // Every row is where the page has it, with its own colour (the header covers row 0's top).
  for (int n = 0; n < rowCount; ++n) {
    EXPECT_TRUE(near(at(n * rowHeight + 75), rowColour(n), 12)) << "row " << n;
  }
  // The header only at the top, the footer only at the bottom.
  EXPECT_TRUE(near(at(headerHeight / 2), headerColour));
  EXPECT_TRUE(near(at(pageHeight - footerHeight / 2), footerColour));
  int headerRows = 0;
  int footerRows = 0;
  for (std::int64_t y = 0; y < image.height(); ++y) {
    const RGB p = pixel(image, x, y);
    if (near(p, headerColour, 4)) {
      ++headerRows;
      EXPECT_LT(y, (headerHeight + 1) * c.scale) << "header repeated at " << y / c.scale;
    }
    if (near(p, footerColour, 4)) {
      ++footerRows;
      EXPECT_GE(y, (pageHeight - footerHeight - 1) * c.scale) << "footer repeated at " << y / c.scale;
    }
  }
  EXPECT_NEAR(headerRows, headerHeight * c.scale, 2 * c.scale);
  EXPECT_NEAR(footerRows, footerHeight * c.scale, 2 * c.scale);
  // The page is left at the top and unchanged.
  EXPECT_EQ(evaluate(*page.view, "Math.round(window.scrollY)"), JSON(0));
  EXPECT_EQ(evaluate(*page.view, "document.querySelectorAll('[data-kvn-viewport-follower]').length"), JSON(0));
}

const StitchCase stitchCases[] = {
    {390, 844, 2},
    {768, 1024, 1.5},
    {1280, 720, 1},
};
INSTANTIATE_TEST_SUITE_P(Widths, CaptureStitchOnWebKit, ::testing::ValuesIn(stitchCases));

// WebKit's own picture of the whole document, at the view's scale.
std::optional<Bitmap> fullDocument(WebKitView& view) {
  std::optional<Bitmap> result;
  bool done = false;
  webkit_web_view_get_snapshot(
      view.webView(), WEBKIT_SNAPSHOT_REGION_FULL_DOCUMENT, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* r, gpointer data) {
        auto* state = static_cast<std::pair<std::optional<Bitmap>*, bool*>*>(data);
        GdkTexture* texture = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), r, nullptr);
        if (texture) {
          WebKitSnapshot s;
          s.width = gdk_texture_get_width(texture);
          s.height = gdk_texture_get_height(texture);
          s.stride = s.width * 4;
          s.viewWidth = static_cast<double>(s.width);
          s.viewHeight = static_cast<double>(s.height);
          s.pixels.resize(static_cast<std::size_t>(s.stride * s.height));
          gdk_texture_download(texture, s.pixels.data(), static_cast<gsize>(s.stride));
          *state->first = WebKitCaptureWebView::cut(
              s, {0, 0, static_cast<double>(s.width), static_cast<double>(s.height)},
              static_cast<double>(s.width));
          g_object_unref(texture);
        }
        *state->second = true;
      },
      new std::pair<std::optional<Bitmap>*, bool*>(&result, &done));
  const auto deadline = std::chrono::steady_clock::now() + engineWait;
  while (!done && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
  return result;
}

TEST(CaptureStitchOnWebKitReference, PageWithoutFixedElementsMatchesWebKitsFullDocumentSnapshot) {
  LoopbackServer server;
  server.route("/", LoopbackResponse{.body = tallPage(false)});
  LoadedPage page(server, "/", 800, 600, 1);
  const double pageHeight = rowCount * rowHeight;
  auto outcome = runUntilDone(CaptureStitcher::captureStitched(*page.view, 800, 600, pageHeight, 1,
                                                               CaptureTiming{}, 800, true),
                              std::chrono::seconds(20));
  ASSERT_TRUE(outcome);
  const Bitmap stitched = outcome->take().image;
  const auto reference = fullDocument(*page.host->platformView());
  ASSERT_TRUE(reference);
  ASSERT_EQ(stitched.width(), reference->width());
  ASSERT_EQ(stitched.height(), reference->height());
  std::int64_t differing = 0;
  for (std::int64_t y = 0; y < stitched.height(); ++y) {
    for (std::int64_t x = 0; x < stitched.width(); x += 3) {
      const RGB a = pixel(stitched, x, y);
      const RGB b = pixel(*reference, x, y);
      if (!near(a, b, 24)) ++differing;
    }
  }
  const double share = static_cast<double>(differing) /
                       static_cast<double>(stitched.height() * ((stitched.width() + 2) / 3));
  EXPECT_LT(share, 0.002) << differing << " differing samples";
}

}  // namespace
}  // namespace kvn::test
