#include <string>

#include "WebTestSupport.hpp"

#include "KVNCaptureKit/Engine/CapturePageScripts.hpp"

namespace kvn::test {
namespace {

// Rows under a fixed header (inside the top band of 160 points) and a fixed button in the lower
// half of a 600-point viewport (outside both bands).
std::string pageWithFixedElements() {
  std::string html =
      "<!doctype html><html><head><style>body{margin:0}.row{height:100px}"
      "#header{position:fixed;top:0;left:0;right:0;height:60px;background:#123}"
      "#button{position:fixed;left:20px;top:400px;width:40px;height:40px;background:#0a0}"
      "</style></head><body><div id='header'></div><div id='button'></div>";
  for (int n = 0; n < 30; ++n) html += "<div class='row'>Row " + std::to_string(n) + "</div>";
  return html + "</body></html>";
}

const std::string visibilities =
    "(function(){function v(id){return getComputedStyle(document.getElementById(id)).visibility;}"
    "return {header:v('header'),button:v('button'),y:Math.round(window.scrollY)};})()";

// The one-call scripts of the tile loop run as written in a real page: a syntax error there
// would only show as a slower fallback to the separate scripts.
TEST(CaptureTileScriptsOnWebKit, OneCallScriptsReadHideRestoreAndScroll) {
  LoopbackServer server;
  server.route("/", LoopbackResponse{.body = pageWithFixedElements()});
  server.route("/never.png", LoopbackResponse{.contentType = "image/png", .neverAnswer = true});
  LoadedPage page(server, "/", 800, 600, 1);
  ASSERT_TRUE(page.view);
  CaptureWebView& view = *page.view;

  const std::string hider = CapturePageScripts::hideSupplementalFixed(160, 0);
  const ScriptValue read = evaluate(view, CapturePageScripts::tileState(true, hider));
  ASSERT_TRUE(read && read->is_object()) << (read ? read->dump() : "none");
  EXPECT_EQ((*read)["state"]["y"], 0);
  EXPECT_EQ((*read)["state"]["maxY"], 3000 - 600);
  EXPECT_EQ((*read)["images"], true);
  EXPECT_EQ((*read)["hid"], true);
  EXPECT_EQ(evaluate(view, visibilities),
            JSON({{"header", "visible"}, {"button", "hidden"}, {"y", 0}}));

  EXPECT_FALSE(evaluate(view, CapturePageScripts::hiddenRestoreThenScrollTo(300)));
  EXPECT_EQ(evaluate(view, visibilities),
            JSON({{"header", "visible"}, {"button", "visible"}, {"y", 300}}));

  // Without the image check the hider runs at once and "images" is left out.
  const ScriptValue unchecked =
      evaluate(view, CapturePageScripts::tileState(false, CapturePageScripts::bottomHalfHider));
  ASSERT_TRUE(unchecked);
  EXPECT_EQ(*unchecked, JSON({{"state", {{"y", 300}, {"maxY", 2400}}}, {"hid", true}}));
  evaluate(view, CapturePageScripts::hiddenRestore);

  // An image in the viewport that never loads: not complete, and the hider waits.
  evaluate(view,
           "(function(){var i=document.createElement('img');i.src='/never.png';"
           "i.style.cssText='position:absolute;top:320px;width:50px;height:50px';"
           "document.body.appendChild(i);return 1;})()");
  const ScriptValue loading = evaluate(view, CapturePageScripts::tileState(true, hider));
  ASSERT_TRUE(loading);
  EXPECT_EQ(*loading, JSON({{"state", {{"y", 300}, {"maxY", 2400}}}, {"images", false}}));
  EXPECT_EQ((*evaluate(view, visibilities))["button"], "visible");
}

// The animation-off script ends the transitions and animations running in a real page and
// holds an endless one at its first frame; the restore takes the style away, keeps what it had
// cut short ended and lets the held animation go on.
TEST(CaptureTileScriptsOnWebKit, AnimationOffEndsOrHoldsAndTheRestoreLetsGo) {
  LoopbackServer server;
  server.route(
      "/", LoopbackResponse{
               .body = "<!doctype html><html><head><style>"
                       "div{width:50px;height:50px}"
                       "#fade{opacity:0;transition:opacity 30s linear}#fade.on{opacity:1}"
                       "#slide{animation:slide 30s linear forwards}"
                       "@keyframes slide{from{opacity:0}to{opacity:1}}"
                       "#spin{animation:spin 3s linear infinite}"
                       "@keyframes spin{from{transform:rotate(0deg)}to{transform:rotate(360deg)}}"
                       "</style></head><body><div id='fade'></div><div id='slide'></div>"
                       "<div id='spin'></div></body></html>"});
  LoadedPage page(server, "/", 800, 600, 1);
  ASSERT_TRUE(page.view);
  CaptureWebView& view = *page.view;
  // The transition starts from the style the page had before the class came.
  EXPECT_TRUE(evaluate(view,
                       "(function(){var f=document.getElementById('fade');"
                       "getComputedStyle(f).opacity;f.classList.add('on');"
                       "return getComputedStyle(f).opacity!=='1';})()") == JSON(true));
  const std::string state =
      "(function(){function o(id){return getComputedStyle(document.getElementById(id)).opacity;}"
      "var spin=document.getElementById('spin').getAnimations()[0];"
      "return {fade:o('fade'),slide:o('slide'),spin:spin.playState,"
      "spinAtStart:spin.currentTime===0,style:!!document.getElementById('kvn-cap-anim')};})()";
  const ScriptValue before = evaluate(view, state);
  ASSERT_TRUE(before);
  EXPECT_NE((*before)["fade"], "1");
  EXPECT_NE((*before)["slide"], "1");
  EXPECT_EQ((*before)["spin"], "running");
  EXPECT_EQ((*before)["style"], false);

  EXPECT_EQ(evaluate(view, CapturePageScripts::animationOff), JSON(1));
  EXPECT_EQ(evaluate(view, state), JSON({{"fade", "1"}, {"slide", "1"}, {"spin", "paused"},
                                         {"spinAtStart", true}, {"style", true}}));
  // A second run holds nothing twice.
  EXPECT_EQ(evaluate(view, CapturePageScripts::animationOff), JSON(1));

  EXPECT_EQ(evaluate(view, CapturePageScripts::animationRestore), JSON(1));
  EXPECT_EQ(evaluate(view, state), JSON({{"fade", "1"}, {"slide", "1"}, {"spin", "running"},
                                         {"spinAtStart", false}, {"style", false}}));
  EXPECT_EQ(evaluate(view, CapturePageScripts::animationRestore), JSON(0));
}

// The one-call scripts of the reveal and of the stitch's end run as written in a real page.
TEST(CaptureTileScriptsOnWebKit, OneCallScriptsOfTheRevealAndTheEndRunInARealPage) {
  LoopbackServer server;
  server.route("/", LoopbackResponse{.body = pageWithFixedElements() +
                                             "<img id='lazy' loading='lazy' src='/never.png'>"});
  server.route("/never.png", LoopbackResponse{.contentType = "image/png", .neverAnswer = true});
  LoadedPage page(server, "/", 800, 600, 1);
  ASSERT_TRUE(page.view);
  CaptureWebView& view = *page.view;

  EXPECT_EQ(evaluate(view, "document.getElementById('lazy').getAttribute('loading')"),
            JSON("lazy"));
  const ScriptValue height = evaluate(view, CapturePageScripts::lazyToEagerThenPageHeight);
  ASSERT_TRUE(height && height->is_number());
  EXPECT_GE(height->get<double>(), 3000);
  EXPECT_EQ(height, evaluate(view, CapturePageScripts::pageHeight));
  EXPECT_EQ(evaluate(view, "document.getElementById('lazy').getAttribute('loading')"),
            JSON("eager"));

  const std::string scrollY = "Math.round(window.scrollY)";
  struct Case {
    std::string check;
    std::string then;
    ScriptValue result;
    int y;
  };
  const Case cases[] = {
      {"true", CapturePageScripts::scrollTo(500), JSON(true), 500},
      {"false", CapturePageScripts::scrollTo(0), JSON(false), 500},
      // The page's images are not all complete: no scroll.
      {CapturePageScripts::allImagesComplete, CapturePageScripts::scrollTo(0), JSON(false), 500},
      // A follower that throws does not hide the check's result.
      {"true", "throw new Error('follower')", JSON(true), 500},
      {"true", CapturePageScripts::scrollTo(0), JSON(true), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.check + " then " + c.then);
    EXPECT_EQ(evaluate(view, CapturePageScripts::whenTrue(c.check, c.then)), c.result);
    EXPECT_EQ(evaluate(view, scrollY), JSON(c.y));
  }
  // A check that throws fails the call.
  auto failed = runUntilDone(
      CaptureWebViewCalls::evaluateJavaScript(
          CapturePageScripts::whenTrue("(function(){throw new Error('check');})()",
                                       CapturePageScripts::scrollTo(100)),
          view, false),
      engineWait);
  ASSERT_TRUE(failed);
  EXPECT_TRUE(failed->error);
  EXPECT_EQ(evaluate(view, scrollY), JSON(0));

  evaluate(view, CapturePageScripts::scrollTo(300));
  evaluate(view, CapturePageScripts::hideSupplementalFixed(160, 0));
  EXPECT_EQ((*evaluate(view, visibilities))["button"], "hidden");
  EXPECT_FALSE(evaluate(view, CapturePageScripts::fullRestoreThenScrollTo(0)));
  EXPECT_EQ(evaluate(view, visibilities),
            JSON({{"header", "visible"}, {"button", "visible"}, {"y", 0}}));
}

// Rectangles cut from one snapshot are the bitmaps that separate snapshots give of a page at
// rest, also when the view renders more sharply than asked.
TEST(CaptureTileScriptsOnWebKit, OneSnapshotCutSeveralWaysGivesTheSeparateSnapshots) {
  for (const double renderScale : {1.0, 2.0}) {
    SCOPED_TRACE(renderScale);
    LoopbackServer server;
    server.route("/", LoopbackResponse{.body = pageWithFixedElements()});
    LoadedPage page(server, "/", 800, 600, renderScale);
    ASSERT_TRUE(page.view);
    const std::vector<CaptureRect> bands{{0, 0, 800, 160}, {0, 400, 800, 200}};
    auto together =
        runUntilDone(CaptureWebViewCalls::takeSnapshots(*page.view, bands, 320), engineWait);
    ASSERT_TRUE(together);
    std::vector<CaptureSnapshotPixels> pixels = together->take();
    ASSERT_EQ(pixels.size(), bands.size());
    // Fetched in any order: the first fetch copies the one snapshot for all.
    for (std::size_t i = bands.size(); i-- > 0;) pixels[i].fetchOnMainThread();
    for (std::size_t i = 0; i < bands.size(); ++i) {
      const auto alone = snapshot(*page.view, bands[i], 320);
      ASSERT_TRUE(alone);
      const auto image = pixels[i].takeBitmap();
      ASSERT_TRUE(image);
      EXPECT_EQ(image->width(), 320);
      EXPECT_TRUE(*image == *alone) << i;
    }
  }
}

// The deferred conversion that the tile worker runs gives the very bitmap that a snapshot
// converted at once gives, also when the view renders more sharply than asked.
TEST(CaptureTileScriptsOnWebKit, DeferredSnapshotPixelsConvertToTheSameBitmap) {
  struct Case {
    double renderScale;
    std::int64_t pixelWidth;
  };
  for (const Case c : {Case{1, 800}, Case{2, 1200}}) {
    SCOPED_TRACE(c.renderScale);
    LoopbackServer server;
    server.route("/", LoopbackResponse{.body = pageWithFixedElements()});
    LoadedPage page(server, "/", 800, 600, c.renderScale);
    ASSERT_TRUE(page.view);
    const CaptureRect viewport{0, 0, 800, 600};
    const auto direct = snapshot(*page.view, viewport, c.pixelWidth);
    auto deferred = runUntilDone(
        CaptureWebViewCalls::takeSnapshotPixels(*page.view, viewport, c.pixelWidth), engineWait);
    ASSERT_TRUE(direct && deferred);
    CaptureSnapshotPixels pixels = deferred->take();
    pixels.fetchOnMainThread();
    auto bitmap = pixels.takeBitmap();
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->width(), c.pixelWidth);
    EXPECT_TRUE(*bitmap == *direct);
  }
}

}  // namespace
}  // namespace kvn::test
