#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "WebTestSupport.hpp"

#include "KVNCaptureKit/Images/CaptureImageDecoder.hpp"
#include "KVNCaptureKit/Images/CaptureImageEncoder.hpp"
#include "KVNCaptureKit/Engine/CapturePageScripts.hpp"
#include "KVNCaptureKit/Engine/CapturePipeline.hpp"
#include "KVNCaptureKit/Fetch/MetaResourceDownloader.hpp"
#include "KVNCaptureKit/Images/PixelConversion.hpp"
#include "KVNCore/Library/LibraryStore.hpp"
#include "KVNPlatform/WebKit/WebKitView.hpp"
#include "Support/MotionPage.hpp"
#include "Support/SolidPNG.hpp"
#include "Support/TemporaryDirectory.hpp"

#include <gdk/x11/gdkx.h>

namespace kvn::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The page: numbered rows of 100 points, each with its own colour, a fixed header, a sticky
// footer and lazy images in every fifth row.
constexpr int rowCount = 30;
constexpr int rowHeight = 100;
constexpr int headerHeight = 60;
constexpr int footerHeight = 50;
constexpr int pageHeight = rowCount * rowHeight + footerHeight;
const RGB headerColour{0, 0, 255};
const RGB footerColour{255, 0, 255};
const RGB imageColour{0, 200, 0};

RGB rowColour(int n) {
  return {30 + n * 53 % 190, 30 + n * 97 % 190, 30 + n * 29 % 190};
}

std::string css(RGB c) {
  return "rgb(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

std::string rowsPage(bool fixedElements, const std::string& resourceOrigin) {
  std::string html =
      "<!doctype html><html><head><meta charset='utf-8'><title>Numbered rows</title>"
      "<meta name='description' content='Rows for the capture test'>"
      "<meta property='og:image' content='" + resourceOrigin + "/og.png'>"
      "<link rel='icon' href='" + resourceOrigin + "/icon.png'>"
      "<style>html,body{margin:0;padding:0;background:#fff}"
      "header{position:fixed;top:0;left:0;right:0;height:60px;background:" + css(headerColour) +
      ";z-index:10}"
      ".row{height:100px;position:relative;overflow:hidden}"
      ".row span{position:absolute;left:8px;top:40px;font:16px sans-serif;color:#000}"
      ".row img{position:absolute;right:10px;top:10px;width:80px;height:80px}"
      "footer{position:sticky;bottom:0;height:50px;background:" + css(footerColour) + "}"
      "</style></head><body>";
  if (fixedElements) html += "<header></header>";
  for (int n = 0; n < rowCount; ++n) {
    html += "<div class='row' style='background:" + css(rowColour(n)) + "'><span>Row " +
            std::to_string(n) + "</span>";
    if (fixedElements && n % 5 == 4) html += "<img loading='lazy' src='/lazy.png?" + std::to_string(n) + "'>";
    html += "</div>";
  }
  html += fixedElements ? "<footer></footer>" : "<div style='height:50px'></div>";
  html += "</body></html>";
  return html;
}

// A smartphone-sized web view in a presented window, as the live road finds its panes, starting
// to load `url`; the window owns the view.
GtkWidget* loadInPresentedPhoneWindow(GtkWidget* window, const std::string& url) {
  GtkWidget* web = webkit_web_view_new();
  gtk_widget_set_size_request(web, 390, 844);
  gtk_window_set_child(GTK_WINDOW(window), web);
  gtk_window_present(GTK_WINDOW(window));
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(web), url.c_str());
  return web;
}

std::string solidPNG(RGB colour, std::int64_t size) {
  return test::solidPNG(static_cast<std::uint8_t>(colour.r), static_cast<std::uint8_t>(colour.g),
                        static_cast<std::uint8_t>(colour.b), size);
}

// The waits of the capture, shortened for a page that settles at once; the steps stay the same.
CapturePipeline::Waits quickWaits() {
  CapturePipeline::Waits waits;
  CaptureTiming& t = waits.timing;
  t.settleSeconds = 0.2;
  t.revealStepDelaySeconds = 0.1;
  t.imageLoadTimeoutSeconds = 3;
  t.imagePollIntervalSeconds = 0.1;
  t.scrollResetSettleSeconds = 0.1;
  t.opacityFixSettleSeconds = 0.05;
  t.resizeSettleSeconds = 0.2;
  t.styleSettleSeconds = 0.05;
  t.tileScrollSettleSeconds = 0.12;
  t.overlapTileScrollSettleSeconds = 0.08;
  t.probeScrollSettleSeconds = 0.1;
  t.tileSnapshotDelaySeconds = 0.03;
  // Bounds that end only a hang: a loaded machine may take long to start a web process.
  waits.pageTimeoutSeconds = pageLimitSeconds;
  waits.watchdogSeconds = 120;
  return waits;
}

// The page resources are served by the loopback server under a public-looking name; the
// downloads of these tests admit loopback connections for that name only.
GuardedConnectionPolicy& resourcePolicy() {
  static GuardedConnectionPolicy policy{.admitsLoopback = true};
  return policy;
}
Task<std::optional<Bytes>> loopbackResourceDownload(std::optional<std::string> url) {
  return MetaResourceDownloader::download(std::move(url), resourcePolicy());
}

class CapturePipelineWebTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resourceOrigin = "http://resources.example:" + std::to_string(server.port());
    resourcePolicy().pinnedAddresses = {"resources.example:" + std::to_string(server.port()) +
                                        ":127.0.0.1"};
    server.route("/rows", LoopbackResponse{.body = rowsPage(true, resourceOrigin)});
    server.route("/plain", LoopbackResponse{.body = rowsPage(false, resourceOrigin)});
    server.route("/lazy.png", LoopbackResponse{.contentType = "image/png", .body = solidPNG(imageColour, 80)});
    server.route("/og.png", LoopbackResponse{.contentType = "image/png", .body = solidPNG({10, 20, 30}, 64)});
    server.route("/icon.png", LoopbackResponse{.contentType = "image/png", .body = solidPNG({200, 10, 10}, 16)});
  }

  std::unique_ptr<CapturePipeline> makePipeline(
      CapturePageAppearance appearance = CapturePageAppearance::light) {
    auto pipeline = std::make_unique<CapturePipeline>(nullptr, appearance);
    pipeline->waits = quickWaits();
    pipeline->metaResourceDownload = &loopbackResourceDownload;
    return pipeline;
  }

  CaptureAttempt capture(CapturePipeline& pipeline, const std::string& path, ResponsiveWidth width,
                         bool fetchMeta = true) {
    auto outcome = runUntilDone(pipeline.capture(server.url(path), width, fetchMeta, settings),
                                std::chrono::seconds(150));
    EXPECT_TRUE(outcome) << "the capture did not end";
    if (!outcome) return CaptureAttempt{.status = CaptureStatus::pending};
    return outcome->take();
  }

  static std::optional<Bitmap> decode(const CaptureAttempt& attempt) {
    if (!attempt.imageData) return std::nullopt;
    return CaptureImageDecoder::decode(*attempt.imageData, {10000, 100000, 200'000'000});
  }

  LoopbackServer server;
  std::string resourceOrigin;
  // The settings every capture of a test is given.
  CaptureSettings settings{};
};

// The tall page captured at one width and output scale: the image is the page height times the
// scale high, the rows are continuous, the header and the footer appear once, and the lazy images
// are there.
struct TallPageCase {
  ResponsiveWidth width;
  double scale;
};

class CapturePipelineTallPageTest : public CapturePipelineWebTest,
                                    public ::testing::WithParamInterface<TallPageCase> {};

TEST_P(CapturePipelineTallPageTest, IsWholeWithTheHeaderOnce) {
  {
    const TallPageCase c = GetParam();
    settings.outputScale = c.scale;
    auto pipeline = makePipeline();
    const CaptureAttempt attempt = capture(*pipeline, "/rows", c.width);
    ASSERT_EQ(attempt.status, CaptureStatus::succeeded) << (attempt.failureReason ? attempt.failureReason->rawValue() : "");
    const double width = settings.widths.points(c.width);
    EXPECT_EQ(attempt.pixelWidth, std::llround(width * c.scale));
    EXPECT_EQ(attempt.pixelHeight, std::llround(pageHeight * c.scale));
    EXPECT_EQ(attempt.scale, c.scale);
    EXPECT_FALSE(attempt.truncated);
    EXPECT_EQ(attempt.title, "Numbered rows");
    EXPECT_EQ(attempt.finalURL, server.url("/rows"));

    const auto image = decode(attempt);
    ASSERT_TRUE(image);
    const double s = c.scale;
    const auto x = static_cast<std::int64_t>(width / 2 * s);
    // The header only at the top, the footer only at the bottom.
    int headerRows = 0;
    int footerRows = 0;
    int misplaced = 0;
    for (std::int64_t y = 0; y < image->height(); ++y) {
      const RGB p = pixel(*image, x, y);
      const double pointY = static_cast<double>(y) / s;
      if (near(p, headerColour)) {
        ++headerRows;
        if (pointY > headerHeight) ++misplaced;
      }
      if (near(p, footerColour)) {
        ++footerRows;
        if (pointY < pageHeight - footerHeight) ++misplaced;
      }
    }
    EXPECT_NEAR(headerRows, headerHeight * s, 2);
    EXPECT_NEAR(footerRows, footerHeight * s, 2);
    EXPECT_EQ(misplaced, 0);

    // Every row in its place, with no seam: away from the row edges each pixel has its row's
    // colour.
    int wrong = 0;
    std::int64_t firstWrong = -1;
    for (std::int64_t y = 0; y < image->height(); ++y) {
      const double pointY = static_cast<double>(y) / s;
      if (pointY < headerHeight + 2 || pointY >= rowCount * rowHeight - 2) continue;
      const double inRow = std::fmod(pointY, rowHeight);
      if (inRow < 2 || inRow > rowHeight - 2) continue;
      const int n = static_cast<int>(pointY / rowHeight);
      if (!near(pixel(*image, x, y), rowColour(n))) {
        if (firstWrong < 0) firstWrong = y;
        ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0) << "first wrong pixel row " << firstWrong;

    // The lazy images were loaded before the stitch, also far below the first screen.
    for (int n = 4; n < rowCount; n += 5) {
      const auto ix = static_cast<std::int64_t>((width - 50) * s);
      const auto iy = static_cast<std::int64_t>((n * rowHeight + 50) * s);
      EXPECT_TRUE(near(pixel(*image, ix, iy), imageColour)) << "image of row " << n;
    }
    EXPECT_GE(server.requestCount("/lazy.png"), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Widths, CapturePipelineTallPageTest,
                         ::testing::Values(TallPageCase{ResponsiveWidth::sp, 1},
                                           TallPageCase{ResponsiveWidth::tablet, 2},
                                           TallPageCase{ResponsiveWidth::pc, 1.5}),
                         [](const auto& info) { return std::string(info.param.width.rawValue()); });

// WebKit's full-document snapshot of a page, one pixel per point.
std::optional<Bitmap> fullDocumentSnapshot(const LoopbackServer& server, const std::string& path,
                                           double width, double height) {
  LoadedPage page(server, path, width, height, 1);
  if (!page.view) return std::nullopt;
  auto* platform = page.host->platformView().get();
  if (!platform) return std::nullopt;
  struct Result {
    GdkTexture* texture = nullptr;
    bool done = false;
  } result;
  webkit_web_view_get_snapshot(
      platform->webView(), WEBKIT_SNAPSHOT_REGION_FULL_DOCUMENT, WEBKIT_SNAPSHOT_OPTIONS_NONE,
      nullptr,
      [](GObject* source, GAsyncResult* asyncResult, gpointer data) {
        auto* r = static_cast<Result*>(data);
        r->texture = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), asyncResult, nullptr);
        r->done = true;
      },
      &result);
  const auto deadline = std::chrono::steady_clock::now() + engineWait;
  while (!result.done && std::chrono::steady_clock::now() < deadline) runFor(std::chrono::milliseconds(5));
  if (!result.texture) return std::nullopt;
  const auto w = gdk_texture_get_width(result.texture);
  const auto h = gdk_texture_get_height(result.texture);
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h * 4);
  gdk_texture_download(result.texture, pixels.data(), static_cast<gsize>(w) * 4);
  g_object_unref(result.texture);
  return PixelConversion::bitmapFromSnapshot(pixels, w, h, static_cast<std::int64_t>(w) * 4,
                                             PixelConversion::SnapshotFormat::cairoARGB32,
                                             INT64_MAX);
}

TEST_F(CapturePipelineWebTest, PageWithoutFixedElementsMatchesWebKitsFullDocumentSnapshot) {
  settings.outputScale = 1;
  auto pipeline = makePipeline();
  const CaptureAttempt attempt = capture(*pipeline, "/plain", ResponsiveWidth::sp, false);
  ASSERT_EQ(attempt.status, CaptureStatus::succeeded);
  const auto image = decode(attempt);
  ASSERT_TRUE(image);

  const auto reference = fullDocumentSnapshot(server, "/plain", 390, 844);
  ASSERT_TRUE(reference);
  ASSERT_EQ(reference->width(), image->width());
  ASSERT_EQ(reference->height(), image->height());
  std::int64_t differing = 0;
  for (std::int64_t y = 0; y < image->height(); ++y) {
    for (std::int64_t x = 0; x < image->width(); ++x) {
      if (!near(pixel(*image, x, y), pixel(*reference, x, y), 8)) ++differing;
    }
  }
  // Text may be rasterised a little differently in a viewport tile; nothing else may differ.
  EXPECT_LE(differing, image->width() * image->height() / 1000) << differing << " pixels differ";
}

// A page whose background follows the reader's colour scheme.
std::string schemePage() {
  std::string html =
      "<!doctype html><html><head><meta charset='utf-8'><title>Scheme</title><style>"
      "html,body{margin:0;background:#fff;color:#000;font:16px sans-serif}"
      "@media (prefers-color-scheme: dark){html,body{background:rgb(20,30,40);color:#fff}}"
      ".row{height:100px}</style></head><body>";
  for (int n = 0; n < 30; ++n) html += "<div class='row'>Row " + std::to_string(n) + "</div>";
  return html + "</body></html>";
}

std::int64_t differingPixels(const Bitmap& a, const Bitmap& b) {
  if (a.width() != b.width() || a.height() != b.height()) return -1;
  std::int64_t count = 0;
  for (std::int64_t y = 0; y < a.height(); ++y) {
    for (std::int64_t x = 0; x < a.width(); ++x) {
      if (std::memcmp(a.row(y) + x * 4, b.row(y) + x * 4, 4) != 0) ++count;
    }
  }
  return count;
}

// A capture through a prepared hidden web view gives exactly the image of a capture through a
// new one: prepared for the capture's width and scale or for others, and in the capture's
// appearance rather than the one it was prepared in.
TEST_F(CapturePipelineWebTest, PreparedWebViewGivesTheImageOfANewOne) {
  server.route("/scheme", LoopbackResponse{.body = schemePage()});
  struct Case {
    const char* name;
    const char* path;
    ResponsiveWidth width;
    double scale;
    ResponsiveWidth preparedWidth;
    double preparedScale;
    CapturePageAppearance appearance;
  };
  const Case cases[] = {
      {"prepared for the capture", "/rows", ResponsiveWidth::pc, 1.5, ResponsiveWidth::pc, 1.5,
       CapturePageAppearance::light},
      {"prepared for another width and scale", "/plain", ResponsiveWidth::tablet, 2,
       ResponsiveWidth::sp, 1, CapturePageAppearance::light},
      {"dark appearance", "/scheme", ResponsiveWidth::sp, 1, ResponsiveWidth::sp, 1,
       CapturePageAppearance::dark},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings.outputScale = c.scale;
    const CaptureAttempt fresh = capture(*makePipeline(c.appearance), c.path, c.width, false);
    ASSERT_EQ(fresh.status, CaptureStatus::succeeded);

    auto pipeline = makePipeline(c.appearance);
    CaptureSettings preparedFor = settings;
    preparedFor.outputScale = c.preparedScale;
    pipeline->prepareHiddenWebView(c.preparedWidth, preparedFor);
    ASSERT_TRUE(waitUntil([&] { return pipeline->hasPreparedHiddenWebView(); }, engineWait));
    const int windows = WebKitView::liveHiddenWindowCount();
    const CaptureAttempt prepared = capture(*pipeline, c.path, c.width, false);
    ASSERT_EQ(prepared.status, CaptureStatus::succeeded);
    // The prepared view was the one captured through, and went with the capture.
    EXPECT_FALSE(pipeline->hasPreparedHiddenWebView());
    EXPECT_EQ(WebKitView::liveHiddenWindowCount(), windows - 1);

    const auto expected = decode(fresh);
    const auto image = decode(prepared);
    ASSERT_TRUE(expected && image);
    EXPECT_EQ(image->width(), std::llround(settings.widths.points(c.width) * c.scale));
    EXPECT_EQ(differingPixels(*image, *expected), 0);
    if (c.appearance == CapturePageAppearance::dark) {
      EXPECT_TRUE(near(pixel(*image, image->width() - 4, image->height() / 2), {20, 30, 40}));
    }
  }
}

// A prepared view has never shown a page: what one capture's page leaves in its browsing context
// (its window name, its session storage) never reaches the page of the next capture, which is
// made through the view prepared after the first.
TEST_F(CapturePipelineWebTest, PreparedWebViewsCarryNothingFromOneCaptureToTheNext) {
  server.route("/named", LoopbackResponse{.body =
      "<!doctype html><html><head><script>"
      "document.title='name=' + window.name + ' session=' + (sessionStorage.getItem('k') || '');"
      "window.name='left behind';sessionStorage.setItem('k','left behind');"
      "</script></head><body style='height:3000px'>named</body></html>"});
  settings.outputScale = 1;
  auto pipeline = makePipeline();
  pipeline->keepsHiddenWebViewPrepared = true;
  pipeline->prepareHiddenWebView(ResponsiveWidth::sp, settings);
  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(waitUntil([&] { return pipeline->hasPreparedHiddenWebView(); }, engineWait));
    const CaptureAttempt attempt = capture(*pipeline, "/named", ResponsiveWidth::sp, false);
    ASSERT_EQ(attempt.status, CaptureStatus::succeeded);
    EXPECT_EQ(attempt.title, "name= session=");
  }
}

// A capture through a prepared view that is cancelled midway ends as a failed attempt and
// leaves no window but the next prepared view, through which the next capture succeeds.
TEST_F(CapturePipelineWebTest, CancelledCaptureThroughAPreparedViewEndsCleanly) {
  settings.outputScale = 1;
  const int before = WebKitView::liveHiddenWindowCount();
  auto pipeline = makePipeline();
  pipeline->keepsHiddenWebViewPrepared = true;
  pipeline->prepareHiddenWebView(ResponsiveWidth::sp, settings);
  ASSERT_TRUE(waitUntil([&] { return pipeline->hasPreparedHiddenWebView(); }, engineWait));

  std::optional<Outcome<CaptureAttempt>> result;
  auto running = pipeline->capture(server.url("/rows"), ResponsiveWidth::sp, false, settings)
                     .start([&](Outcome<CaptureAttempt> outcome) { result = std::move(outcome); });
  // Within the settle wait after the page has loaded.
  runFor(std::chrono::milliseconds(150));
  ASSERT_TRUE(pipeline->isCapturing());
  pipeline->cancelActiveCapture();
  ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, engineWait));
  const CaptureAttempt cancelled = result->take();
  EXPECT_EQ(cancelled.status, CaptureStatus::failed);
  EXPECT_EQ(cancelled.failureReason, FailureReason::renderError);
  EXPECT_FALSE(pipeline->isCapturing());

  ASSERT_TRUE(waitUntil([&] { return pipeline->hasPreparedHiddenWebView(); }, engineWait));
  EXPECT_EQ(WebKitView::liveHiddenWindowCount(), before + 1);
  const CaptureAttempt next = capture(*pipeline, "/rows", ResponsiveWidth::sp, false);
  EXPECT_EQ(next.status, CaptureStatus::succeeded);
  pipeline.reset();
  EXPECT_EQ(WebKitView::liveHiddenWindowCount(), before);
}

TEST_F(CapturePipelineWebTest, FailedLoadsGiveTheirReasons) {
  server.route("/silent", LoopbackResponse{.neverAnswer = true});
  server.route("/broken", LoopbackResponse{.status = 500, .body = "server error"});
  // An error status ends the load as soon as it arrives, so those cases get a page time-out far
  // longer than a loaded machine needs to start a web process and answer: their reason shows
  // that they did not wait for it. Only the silent page waits for its short time-out.
  struct Case {
    const char* path;
    double pageTimeoutSeconds;
    FailureReason reason;
  };
  const Case cases[] = {{"/missing", 60, FailureReason::httpError},
                        {"/broken", 60, FailureReason::httpError},
                        {"/silent", 1.5, FailureReason::timeout}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto pipeline = makePipeline();
    pipeline->waits.pageTimeoutSeconds = c.pageTimeoutSeconds;
    const CaptureAttempt attempt = capture(*pipeline, c.path, ResponsiveWidth::sp);
    EXPECT_EQ(attempt.status, CaptureStatus::failed);
    EXPECT_EQ(attempt.failureReason, c.reason);
    EXPECT_FALSE(attempt.imageData);
    EXPECT_FALSE(pipeline->isCapturing());
  }
}

TEST_F(CapturePipelineWebTest, PCAttemptIsIngestedIntoALibrary) {
  settings.outputScale = 1;
  auto pipeline = makePipeline();
  const CaptureAttempt attempt = capture(*pipeline, "/rows", ResponsiveWidth::pc);
  ASSERT_EQ(attempt.status, CaptureStatus::succeeded);
  EXPECT_TRUE(attempt.metaFetched);
  EXPECT_EQ(attempt.pageDescription, "Rows for the capture test");
  EXPECT_EQ(attempt.ogImageURL, resourceOrigin + "/og.png");
  EXPECT_EQ(attempt.faviconURL, resourceOrigin + "/icon.png");
  ASSERT_TRUE(attempt.ogImageData);
  ASSERT_TRUE(attempt.faviconData);
  ASSERT_TRUE(attempt.bodyText);
  EXPECT_NE(attempt.bodyText->find("Row 29"), std::string::npos);

  TemporaryDirectory library;
  LibraryStore store(library.path());
  const ItemMetadata item = store.ingest(server.url("/rows"), attempt);
  ASSERT_EQ(item.captures.size(), 1u);
  EXPECT_EQ(item.title, "Numbered rows");
  EXPECT_EQ(item.capture.captureStatus, CaptureStatus::succeeded);
  ASSERT_TRUE(item.capture.pcPath);
  const auto imagePath = library.path() / "items" / item.id / *item.capture.pcPath;
  std::ifstream file(imagePath, std::ios::binary);
  const Bytes stored{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  EXPECT_EQ(stored, *attempt.imageData);
  EXPECT_EQ(LibraryStore(library.path()).loadItem(item.id).toJSON(), item.toJSON());
}

// A page whose content appears only as a reader scrolls it: rows filled by an
// IntersectionObserver (the first one visible at load), an image swapped in by a
// requestAnimationFrame loop once it is in view, a section appended on a scroll event, a
// loading=lazy image far down, and a banner that writes the page's visibility state and turns
// green when it is "visible" (its text in its own colour, so that only the state shows). Every
// element starts grey and takes its own colour only when its script has run.
constexpr int lazyBannerHeight = 100;
constexpr int lazyRowCount = 8;
constexpr int lazyRowHeight = 400;
constexpr int lazyBlockHeight = 300;
const RGB lazyPending{204, 204, 204};
const RGB lazyVisible{0, 160, 0};
const RGB lazyAnimationImage{0, 0, 220};
const RGB lazyScrollSection{220, 120, 0};
const RGB lazyNativeImage{120, 0, 160};

std::string lazyContentPage() {
  std::string html =
      "<!doctype html><html><head><meta charset='utf-8'><title>Lazy content</title><style>"
      "html,body{margin:0;padding:0;background:#fff}"
      "div,img{display:block;width:100%;background:" + css(lazyPending) + "}"
      "#banner{height:" + std::to_string(lazyBannerHeight) + "px;background:rgb(200,0,0)}"
      ".row{height:" + std::to_string(lazyRowHeight) + "px}"
      ".block{height:" + std::to_string(lazyBlockHeight) + "px}"
      "</style></head><body><div id='banner'></div>";
  for (int n = 0; n < lazyRowCount; ++n) html += "<div class='row' data-colour='" + css(rowColour(n)) + "'></div>";
  html +=
      "<img id='animated' class='block' alt=''>"
      "<div id='appended' class='block'></div>"
      "<img class='block' loading='lazy' src='/native.png' alt=''>"
      "<script>"
      "function paintVisibility(){var b=document.getElementById('banner');"
      "b.textContent=document.visibilityState;"
      "b.style.background=b.style.color=document.visibilityState==='visible'?'" + css(lazyVisible) + "':'rgb(200,0,0)';}"
      "paintVisibility();document.addEventListener('visibilitychange',paintVisibility);"
      "var observer=new IntersectionObserver(function(entries){entries.forEach(function(e){"
      "if(e.isIntersecting){e.target.style.background=e.target.dataset.colour;observer.unobserve(e.target);}});});"
      "document.querySelectorAll('.row').forEach(function(r){observer.observe(r);});"
      "function watchAnimated(){var img=document.getElementById('animated');"
      "var box=img.getBoundingClientRect();"
      "if(box.top<innerHeight&&box.bottom>0){img.src='/animated.png';}else{requestAnimationFrame(watchAnimated);}}"
      "requestAnimationFrame(watchAnimated);"
      "function onScroll(){var a=document.getElementById('appended');"
      "if(a.getBoundingClientRect().top<innerHeight&&!a.firstChild){var s=document.createElement('div');"
      "s.className='block';s.style.background='" + css(lazyScrollSection) + "';a.appendChild(s);}}"
      "addEventListener('scroll',onScroll);"
      "</script></body></html>";
  return html;
}

struct LazyContentCase {
  ResponsiveWidth width;
};

class CapturePipelineLazyContentTest : public CapturePipelineWebTest,
                                       public ::testing::WithParamInterface<LazyContentCase> {};

TEST_P(CapturePipelineLazyContentTest, FillsWhatAScrollingReaderSees) {
  server.route("/lazy", LoopbackResponse{.body = lazyContentPage()});
  server.route("/animated.png", LoopbackResponse{.contentType = "image/png", .body = solidPNG(lazyAnimationImage, 40)});
  server.route("/native.png", LoopbackResponse{.contentType = "image/png", .body = solidPNG(lazyNativeImage, 40)});
  settings.outputScale = 1;
  auto pipeline = makePipeline();
  const CaptureAttempt attempt = capture(*pipeline, "/lazy", GetParam().width, false);
  ASSERT_EQ(attempt.status, CaptureStatus::succeeded);
  const auto image = decode(attempt);
  ASSERT_TRUE(image);

  struct Filled {
    std::string name;
    int top;
    int height;
    RGB colour;
  };
  std::vector<Filled> filled{{"visibility banner", 0, lazyBannerHeight, lazyVisible}};
  for (int n = 0; n < lazyRowCount; ++n) {
    filled.push_back({"row " + std::to_string(n), lazyBannerHeight + n * lazyRowHeight, lazyRowHeight, rowColour(n)});
  }
  const int blocksTop = lazyBannerHeight + lazyRowCount * lazyRowHeight;
  filled.push_back({"animation-frame image", blocksTop, lazyBlockHeight, lazyAnimationImage});
  filled.push_back({"scroll section", blocksTop + lazyBlockHeight, lazyBlockHeight, lazyScrollSection});
  filled.push_back({"lazy image", blocksTop + 2 * lazyBlockHeight, lazyBlockHeight, lazyNativeImage});
  ASSERT_GE(image->height(), blocksTop + 3 * lazyBlockHeight);

  // Each element is checked away from its edges, at three places across the width.
  for (const Filled& f : filled) {
    for (const double across : {0.1, 0.5, 0.9}) {
      for (const double down : {0.1, 0.5, 0.9}) {
        const auto x = static_cast<std::int64_t>(static_cast<double>(image->width()) * across);
        const auto y = static_cast<std::int64_t>(f.top + f.height * down);
        const RGB p = pixel(*image, x, y);
        EXPECT_TRUE(near(p, f.colour, 12))
            << f.name << " at (" << x << ", " << y << ") is rgb(" << p.r << "," << p.g << "," << p.b << ")";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Widths, CapturePipelineLazyContentTest,
                         ::testing::Values(LazyContentCase{ResponsiveWidth::sp},
                                           LazyContentCase{ResponsiveWidth::tablet},
                                           LazyContentCase{ResponsiveWidth::pc}),
                         [](const auto& info) { return std::string(info.param.width.rawValue()); });

// The pixels of the whole X11 screen, or none when the display is not an X11 one.
std::optional<std::vector<std::uint8_t>> rootWindowPixels() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return std::nullopt;
  Display* xDisplay = gdk_x11_display_get_xdisplay(display);
  const Window root = DefaultRootWindow(xDisplay);
  XWindowAttributes attributes;
  XGetWindowAttributes(xDisplay, root, &attributes);
  XImage* image = XGetImage(xDisplay, root, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  std::vector<std::uint8_t> pixels(
      reinterpret_cast<std::uint8_t*>(image->data),
      reinterpret_cast<std::uint8_t*>(image->data) +
          static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(image->height));
  XDestroyImage(image);
  return pixels;
}

TEST_F(CapturePipelineWebTest, NothingAppearsOnScreenDuringACapture) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) GTEST_SKIP() << "needs an X11 display";
  // A coloured desktop, so that a window drawn black would show too.
  Display* xDisplay = gdk_x11_display_get_xdisplay(display);
  XSetWindowBackground(xDisplay, DefaultRootWindow(xDisplay), 0x3366aa);
  XClearWindow(xDisplay, DefaultRootWindow(xDisplay));
  XSync(xDisplay, False);
  const auto before = rootWindowPixels();
  ASSERT_TRUE(before);

  server.route("/lazy", LoopbackResponse{.body = lazyContentPage()});
  int screenshots = 0;
  int changed = 0;
  struct Watch {
    const std::vector<std::uint8_t>* before;
    int* screenshots;
    int* changed;
  } watch{&*before, &screenshots, &changed};
  const guint timer = g_timeout_add(
      150,
      [](gpointer data) -> gboolean {
        auto* w = static_cast<Watch*>(data);
        const auto now = rootWindowPixels();
        ++*w->screenshots;
        if (!now || *now != *w->before) ++*w->changed;
        return G_SOURCE_CONTINUE;
      },
      &watch);
  settings.outputScale = 1;
  auto pipeline = makePipeline();
  const CaptureAttempt attempt = capture(*pipeline, "/lazy", ResponsiveWidth::pc, false);
  g_source_remove(timer);
  EXPECT_EQ(attempt.status, CaptureStatus::succeeded);
  EXPECT_GE(screenshots, 5);
  EXPECT_EQ(changed, 0) << "of " << screenshots << " screenshots";
}

// The live road captures a web view that the application shows in a presented window; its page
// gets the same rendering updates, so the same lazy content is filled.
TEST_F(CapturePipelineWebTest, LiveCaptureFillsLazyContent) {
  server.route("/lazy", LoopbackResponse{.body = lazyContentPage()});
  server.route("/animated.png", LoopbackResponse{.contentType = "image/png", .body = solidPNG(lazyAnimationImage, 40)});
  server.route("/native.png", LoopbackResponse{.contentType = "image/png", .body = solidPNG(lazyNativeImage, 40)});
  GtkWidget* window = gtk_window_new();
  GtkWidget* web = loadInPresentedPhoneWindow(window, server.url("/lazy"));
  const auto deadline = std::chrono::steady_clock::now() + engineWait;
  while (webkit_web_view_is_loading(WEBKIT_WEB_VIEW(web)) && std::chrono::steady_clock::now() < deadline) {
    runFor(std::chrono::milliseconds(20));
  }
  runFor(std::chrono::milliseconds(300));
  {
    auto view = std::make_shared<WebKitCaptureWebView>(WebKitView::adopt(WEBKIT_WEB_VIEW(web)));
    settings.outputScale = 1;
    auto pipeline = makePipeline();
    auto outcome = runUntilDone(pipeline->captureLive(view, ResponsiveWidth::sp, false, settings),
                                std::chrono::seconds(45));
    ASSERT_TRUE(outcome);
    const CaptureAttempt attempt = outcome->take();
    ASSERT_EQ(attempt.status, CaptureStatus::succeeded);
    const auto image = decode(attempt);
    ASSERT_TRUE(image);
    const int blocksTop = lazyBannerHeight + lazyRowCount * lazyRowHeight;
    struct Filled {
      std::string name;
      int centre;
      RGB colour;
    };
    std::vector<Filled> filled{{"visibility banner", lazyBannerHeight / 2, lazyVisible}};
    for (int n = 0; n < lazyRowCount; ++n) {
      filled.push_back({"row " + std::to_string(n), lazyBannerHeight + n * lazyRowHeight + lazyRowHeight / 2, rowColour(n)});
    }
    filled.push_back({"animation-frame image", blocksTop + lazyBlockHeight / 2, lazyAnimationImage});
    filled.push_back({"scroll section", blocksTop + 3 * lazyBlockHeight / 2, lazyScrollSection});
    filled.push_back({"lazy image", blocksTop + 5 * lazyBlockHeight / 2, lazyNativeImage});
    for (const Filled& f : filled) {
      if (f.centre >= image->height()) {
        ADD_FAILURE() << f.name << " below the image of height " << image->height();
        continue;
      }
      const RGB p = pixel(*image, image->width() / 2, f.centre);
      EXPECT_TRUE(near(p, f.colour, 12)) << f.name << " is rgb(" << p.r << "," << p.g << "," << p.b << ")";
    }
  }
  gtk_window_destroy(GTK_WINDOW(window));
}

// What each reveal step waits for after its scroll, on a shown page: the capture's script world
// can ask for the page's next frames, and they come (rows filled by an intersection observer
// after the scroll that the request follows).
TEST_F(CapturePipelineWebTest, RevealStepsHearOfThePageNextDrawnFrames) {
  server.route("/lazy", LoopbackResponse{.body = lazyContentPage()});
  GtkWidget* window = gtk_window_new();
  GtkWidget* web = loadInPresentedPhoneWindow(window, server.url("/lazy"));
  ASSERT_TRUE(waitUntil([&] { return !webkit_web_view_is_loading(WEBKIT_WEB_VIEW(web)); }, engineWait));
  {
    auto view = std::make_shared<WebKitCaptureWebView>(WebKitView::adopt(WEBKIT_WEB_VIEW(web)));
    // Row 4 lies wholly below the first viewport.
    const std::string row4 =
        "getComputedStyle(document.querySelectorAll('.row')[4]).backgroundColor.replace(/ /g,'')";
    EXPECT_EQ(evaluate(*view, row4), JSON(css(lazyPending)));
    evaluate(*view, CapturePageScripts::scrollTo(lazyBannerHeight + 4 * lazyRowHeight));
    EXPECT_EQ(evaluate(*view, CapturePageScripts::nextFramesRequest), JSON(true));
    EXPECT_TRUE(waitUntil(
        [&] { return evaluate(*view, CapturePageScripts::nextFramesDrawn) == JSON(true); }, engineWait));
    EXPECT_EQ(evaluate(*view, row4), JSON(css(rowColour(4))));
  }
  gtk_window_destroy(GTK_WINDOW(window));
}

// Pictures that fade or slide in as they come into view, in a presented web view that was
// scrolled down at once after loading: the live road brings them in and at rest before its
// tiles, from the top of the page, and gives the page back as it found it.
TEST_F(CapturePipelineWebTest, LiveCaptureStoresPicturesThatMoveInAtRestAndPutsThePageBack) {
  for (int n = 0; n < MotionPage::bandCount; ++n) {
    server.route(MotionPage::picturePath(n),
                 LoopbackResponse{.contentType = "image/png", .body = MotionPage::picturePNG(n)});
  }
  for (const MotionPage::Kind kind :
       {MotionPage::Kind::fadingLazyImages, MotionPage::Kind::slidingCards}) {
    SCOPED_TRACE(MotionPage::name(kind));
    server.route("/motion", LoopbackResponse{.body = MotionPage::html(kind)});
    GtkWidget* window = gtk_window_new();
    GtkWidget* web = loadInPresentedPhoneWindow(window, server.url("/motion"));
    const auto deadline = std::chrono::steady_clock::now() + engineWait;
    while (webkit_web_view_is_loading(WEBKIT_WEB_VIEW(web)) &&
           std::chrono::steady_clock::now() < deadline) {
      runFor(std::chrono::milliseconds(20));
    }
    {
      auto view = std::make_shared<WebKitCaptureWebView>(WebKitView::adopt(WEBKIT_WEB_VIEW(web)));
      EXPECT_EQ(evaluate(*view, "(function(){window.scrollTo(0, 1000);return Math.round(scrollY);})()"),
                JSON(1000));
      settings.outputScale = 1;
      auto pipeline = makePipeline();
      auto outcome = runUntilDone(
          pipeline->captureLive(view, ResponsiveWidth::sp, false, settings), std::chrono::seconds(60));
      ASSERT_TRUE(outcome);
      const CaptureAttempt attempt = outcome->take();
      ASSERT_EQ(attempt.status, CaptureStatus::succeeded);
      const auto image = decode(attempt);
      ASSERT_TRUE(image);
      int probed = 0;
      const double widthPoints = settings.widths.points(ResponsiveWidth::sp);
      for (const MotionPage::Miss& miss :
           MotionPage::probePictures(*image, widthPoints, 1, probed)) {
        ADD_FAILURE() << "picture " << miss.band << " at (" << miss.x << ", " << miss.y
                      << ") is rgb(" << miss.found.r << "," << miss.found.g << "," << miss.found.b << ")";
      }
      EXPECT_EQ(probed, MotionPage::bandCount);

      // The page as the reader left it: where it was scrolled to, without the capture's styles,
      // its transitions and animations at their own lengths again.
      const std::string state =
          "(function(){var el=document.querySelector('.fade,.card');var cs=getComputedStyle(el);"
          "return {y:Math.round(scrollY),styles:document.querySelectorAll('#kvn-cap-anim,"
          "#kvn-cap-style').length,lengths:cs.transitionDuration+' '+cs.animationDuration};})()";
      const std::string lengths = kind == MotionPage::Kind::fadingLazyImages ? "2.5s 0s" : "0s 2.5s";
      EXPECT_TRUE(waitUntil([&] {
        return evaluate(*view, state) == JSON({{"y", 1000}, {"styles", 0}, {"lengths", lengths}});
      })) << evaluate(*view, state)->dump();
    }
    gtk_window_destroy(GTK_WINDOW(window));
  }
}

}  // namespace
}  // namespace kvn::test
