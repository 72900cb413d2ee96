/*
 * Stitches pages served by a fake web view and checks the resulting bitmap together with the calls
 * made on the page. The usual path is to set page options, run the stitch to its end on the main
 * loop, then compare the image with the page the fake can draw by itself. Script and snapshot
 * hooks replace single answers to reach the failure paths, and the fake's counters show which
 * scripts ran and whether the page was put back. Later tests cover rows reported during a stitch,
 * the number of script calls, and pixels converted on a worker. Tile snapshots are told from the
 * probe's band snapshots by their height, 900 against 160.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

#include "KVNCaptureKit/Engine/CaptureInternalError.hpp"
#include "KVNCaptureKit/Engine/CaptureStitcher.hpp"
#include "KVNCaptureKit/Engine/CaptureTilePlanner.hpp"
#include "KVNPlatform/Base/Logger.hpp"
#include "Support/FakeCaptureWebView.hpp"
#include "Support/MainLoop.hpp"

namespace kvn {
namespace {

using test::FakeCaptureWebView;
using test::FakePageOptions;

// No waiting between steps: the fake page repaints at once.
CaptureTiming instantTiming() {
  // Tests that depend on a wait start from these zeros and raise just the one field they study, so
  // the rest of the run still takes no time.
  CaptureTiming timing;
  timing.scrollResetSettleSeconds = 0;
  timing.tileScrollSettleSeconds = 0;
  timing.overlapTileScrollSettleSeconds = 0;
  timing.probeScrollSettleSeconds = 0;
  timing.tileImageWaitSeconds = 0;
  timing.tileSnapshotDelaySeconds = 0;
  return timing;
}

// The total height can differ from the fake page's own height, which lets a test play a caller
// that measured wrongly. Callers must check the optional before they read the outcome inside it.
std::optional<Outcome<CaptureStitchedImage>> stitch(FakeCaptureWebView& webView,
                                                    bool seamCorrection = true,
                                                    double outputScale = 1,
                                                    std::optional<double> totalHeight = {},
                                                    CaptureTiming timing = instantTiming()) {
  const auto& options = webView.options();
  const auto width = static_cast<double>(options.width);
  // The order of the arguments matters for NaN: std::max(1.0, NaN) gives 1.0, because the
  // comparison 1.0 < NaN is false. There is no upper limit here, so a scale of 20 would give 800
  // pixels for a 40-point page; the test of the scale limits therefore passes its own widths.
  const auto pixelWidth = static_cast<std::int64_t>(std::llround(width * std::max(1.0, outputScale)));
  return test::runUntilDone(
      CaptureStitcher::captureStitched(webView, pixelWidth,
                                       static_cast<double>(options.viewportHeight),
                                       totalHeight.value_or(static_cast<double>(options.height)),
                                       outputScale, timing, width, seamCorrection),
      std::chrono::seconds(60));
}

// The first row at which two bitmaps of the same size differ, or -1.
std::int64_t firstDifferentRow(const Bitmap& a, const Bitmap& b) {
  // Both bitmaps need the same stride, because the stride of the first sets how many bytes are
  // read from each. Rows are compared only up to the smaller height.
  for (std::int64_t y = 0; y < std::min(a.height(), b.height()); ++y) {
    if (std::memcmp(a.row(y), b.row(y), static_cast<std::size_t>(a.stride())) != 0) return y;
  }
  // When one bitmap is a prefix of the other, the first row that only the taller one has counts as
  // the difference: heights 800 and 900 with equal shared rows give 800.
  return a.height() == b.height() ? -1 : std::min(a.height(), b.height());
}

// Compares a row of one bitmap with a row at another position in the other, for content that was
// moved. The row indices are not checked, and the two strides must be equal.
bool rowsEqual(const Bitmap& a, std::int64_t ya, const Bitmap& b, std::int64_t yb) {
  return std::memcmp(a.row(ya), b.row(yb), static_cast<std::size_t>(a.stride())) == 0;
}

// Takes the outcome by non-const reference because take() is used to bring the stored error out as
// an exception. A success or an error of another type is recorded as a test failure without ending
// the calling test.
void expectRenderError(Outcome<CaptureStitchedImage>& outcome) {
  try {
    outcome.take();
    ADD_FAILURE() << "the stitch succeeded";
  } catch (const CaptureInternalError& error) {
    EXPECT_EQ(error.caseValue(), CaptureInternalError::Case::renderError);
  } catch (const std::exception& error) {
    ADD_FAILURE() << "unexpected error: " << error.what();
  }
}

// The end-to-end case: the tiles overlap so that the fixed header and footer of inner tiles can be
// dropped, and the result must match the page row by row.
TEST(CaptureStitcher, TallPageWithFixedHeaderAndFooterEqualsTheSourceWithTheHeaderOnce) {
  FakeCaptureWebView webView;  // 1280 × 30,000, viewport 900, header, footer, follower, button
  auto outcome = stitch(webView);
  ASSERT_TRUE(outcome);
  const CaptureStitchedImage result = outcome->take();
  EXPECT_FALSE(result.truncated);
  const Bitmap expected = webView.expectedPage();
  // The size is asserted before the rows are compared, since the comparison uses one bitmap's
  // stride to read both.
  ASSERT_EQ(result.image.width(), 1280);
  ASSERT_EQ(result.image.height(), 30000);
  EXPECT_EQ(firstDifferentRow(result.image, expected), -1);

  // Both bands were found to repeat, the overlays outside them were hidden from the second tile
  // on, and the page was left as it was found.
  EXPECT_EQ(webView.count("viewportProbe.first"), 1u);
  EXPECT_GT(webView.count("hideSupplementalFixed"), 0u);
  EXPECT_EQ(webView.count("bottomHalfHider"), 0u);
  EXPECT_EQ(webView.count("fullRestore"), 1u);
  // The scroll offset, the hidden elements, the probe's entries and the marks on the overlays are
  // separate pieces of page state, so each is checked on its own; putting back one would not show
  // that the others were put back.
  EXPECT_EQ(webView.scrollY(), 0);
  EXPECT_EQ(webView.hiddenCount(), 0u);
  EXPECT_EQ(webView.probeEntryCount(), 0u);
  for (const auto& overlay : webView.overlays) {
    EXPECT_FALSE(overlay.hidden || overlay.marked) << overlay.name;
  }
}

// Turning seam correction off removes the probe as well as the hiders, so there are no band
// snapshots and the snapshot count equals the number of tiles.
TEST(CaptureStitcher, WithoutSeamCorrectionTilesStepByTheViewportAndRepeatTheHeader) {
  FakePageOptions options;
  options.height = 5000;
  FakeCaptureWebView webView(options);
  auto outcome = stitch(webView, /*seamCorrection=*/false);
  ASSERT_TRUE(outcome);
  const Bitmap image = outcome->take().image;
  EXPECT_EQ(webView.count("viewportProbe.first"), 0u);
  EXPECT_EQ(webView.count("hideSupplementalFixed") + webView.count("bottomHalfHider") +
                webView.count("hiddenRestore") + webView.count("fullRestore"),
            0u);
  // Tiles at 0, 900, …, 3600, then the last at the page's end (4100).
  EXPECT_EQ(webView.snapshotCount, 6);
  // The header shows at the top of every full tile, as the page showed it.
  const Bitmap header = webView.viewport();  // scrolled back to 0: header over the top rows
  // The last tile, at 4100, overlaps the one at 3600, which reaches to 4500. The row compared in
  // that tile is 3610, still above the overlap, so the check holds whichever tile supplies the
  // shared rows.
  for (std::int64_t tileTop : {0, 900, 1800, 2700, 3600}) {
    EXPECT_TRUE(rowsEqual(image, tileTop + 10, header, 10)) << tileTop;
  }
}

// Since the four device pixels of a block are equal, reducing them brings back the exact page
// pixel. That is why the result can be compared byte for byte, with no tolerance.
TEST(CaptureStitcher, DeviceScaleSnapshotsAreReducedToThePixelWidth) {
  FakePageOptions options;
  options.height = 4000;
  FakeCaptureWebView webView(options);
  webView.deviceScale = 2;  // each page pixel arrives as 2 × 2 equal pixels
  auto outcome = stitch(webView);
  ASSERT_TRUE(outcome);
  const Bitmap image = outcome->take().image;
  EXPECT_EQ(firstDifferentRow(image, webView.expectedPage()), -1);
}

TEST(CaptureStitcher, ScrollStateFailuresFallBackToTheRequestedOffset) {
  // The answer is a function, not a stored value, so each scroll state query gets a freshly built
  // outcome.
  struct Case {
    const char* name;
    std::function<std::optional<Outcome<ScriptValue>>()> answer;
  };
  const Case cases[] = {
      {"null", [] { return Outcome<ScriptValue>::success(JSON(nullptr)); }},
      {"a string", [] { return Outcome<ScriptValue>::success(JSON("12")); }},
      {"a negative y (refused by the value policy)",
       [] { return Outcome<ScriptValue>::success(JSON{{"y", -5}, {"maxY", 100}}); }},
      {"a script error", [] { return FakeCaptureWebView::failure<ScriptValue>("boom"); }},
  };
  for (const auto& c : cases) {
    // The requested offsets step by 540 and meet the page's end exactly (900 + 6 × 540), as the
    // page cannot tell where it stopped.
    FakePageOptions options;
    options.height = 4140;
    FakeCaptureWebView webView(options);
    webView.scriptHook = [&](const std::string& kind) -> std::optional<Outcome<ScriptValue>> {
      // Only the scroll state is replaced. Returning nullopt leaves the other scripts to the fake
      // page, so it really scrolls while its reported position is of no use.
      if (kind == "scrollState") return c.answer();
      return std::nullopt;
    };
    auto outcome = stitch(webView);
    ASSERT_TRUE(outcome) << c.name;
    const Bitmap image = outcome->take().image;
    EXPECT_EQ(firstDifferentRow(image, webView.expectedPage()), -1) << c.name;
  }
}

TEST(CaptureStitcher, PageThatStopsScrollingEarlyEndsWithATileAtTheBottom) {
  // The page is 3,000 points long, but the caller measured 5,000: the page reaches its end at
  // 2,100 and that tile is the last, placed at the bottom of the 5,000-point canvas.
  FakePageOptions options;
  options.height = 3000;
  FakeCaptureWebView webView(options);
  // The last tile is taken at 3000 − 900 = 2100 on the page but fills canvas rows 4100 to 4999.
  // Page row 2999 therefore lands on canvas row 4999.
  auto outcome = stitch(webView, true, 1, 5000.0);
  ASSERT_TRUE(outcome);
  const Bitmap image = outcome->take().image;
  ASSERT_EQ(image.height(), 5000);
  const Bitmap expected = webView.expectedPage();
  EXPECT_TRUE(rowsEqual(image, 4999, expected, 2999));  // the footer at the canvas's bottom
}

// A position that never changes must end the stitch with an error; otherwise the second tile would
// add nothing and the loop would make no progress.
TEST(CaptureStitcher, PageThatDoesNotMoveFailsWithRenderError) {
  FakePageOptions options;
  options.height = 5000;
  FakeCaptureWebView webView(options);
  webView.scriptHook = [](const std::string& kind) -> std::optional<Outcome<ScriptValue>> {
    // The reported maxY of 4100 is 5000 − 900, so the page claims there is more to scroll while
    // staying at 0. This sets the case apart from a page that stops because it has reached its
    // end, which is allowed.
    if (kind == "scrollState") return Outcome<ScriptValue>::success(JSON{{"y", 0}, {"maxY", 4100}});
    return std::nullopt;
  };
  auto outcome = stitch(webView);
  ASSERT_TRUE(outcome);
  expectRenderError(*outcome);
  EXPECT_EQ(webView.count("fullRestore"), 1u);  // the cleanup ending
  EXPECT_EQ(webView.snapshotCount, 4 + 1);      // the probe's four bands and the first tile
}

TEST(CaptureStitcher, RunningOutOfTilesCropsToTheCoveredHeightAndMarksTruncation) {
  // Scroll snapping moves the page 300 points where 540 were asked for, so the planned tiles run
  // out before the page's end.
  FakePageOptions options;
  options.height = 8000;
  FakeCaptureWebView webView(options);
  // A request for 540 stops at 300, the next for 840 stops at 600, and so on. Each tile gains 300
  // points where the plan counted on 540.
  webView.scrollQuantum = 300;
  auto outcome = stitch(webView);
  ASSERT_TRUE(outcome);
  const CaptureStitchedImage result = outcome->take();
  // The tile limit is taken from the planner with both bands repeating, so the expected numbers
  // below follow the planner instead of repeating its result.
  const auto plan = CaptureTilePlanner::makeCapturePlan(8000, 900, 1, {true, true});
  ASSERT_TRUE(plan);
  EXPECT_TRUE(result.truncated);
  // The probe's band snapshots come first. The last tile started at (maxTiles − 1) × 300 and
  // kept all but the bottom band.
  EXPECT_EQ(webView.snapshotCount, 4 + plan->maxTiles);
  // The last tile keeps 700 of its 900 rows, because the 200 at its bottom are held back for a
  // following tile that is never taken.
  const std::int64_t covered = (plan->maxTiles - 1) * 300 + 700;
  ASSERT_EQ(result.image.height(), covered);
  const Bitmap expected = webView.expectedPage();
  // Sampling every 97th row is enough and quick. As 97 and 300 share no factor, the samples fall
  // at changing depths within the tiles and do not keep hitting the same row of each.
  for (std::int64_t y = 0; y < covered; y += 97) {
    ASSERT_TRUE(rowsEqual(result.image, y, expected, y)) << y;
  }
}

// A snapshot that succeeds but has the wrong shape must be refused before its rows are copied into
// the canvas, and the page must still be restored.
TEST(CaptureStitcher, BadSnapshotsFailWithRenderErrorAndRestoreThePage) {
  struct Case {
    const char* name;
    std::function<Outcome<Bitmap>()> snapshot;
  };
  const Case cases[] = {
      {"half as high", [] { return Outcome<Bitmap>::success(*Bitmap::make(1280, 450, INT64_MAX)); }},
      {"half as wide", [] { return Outcome<Bitmap>::success(*Bitmap::make(640, 900, INT64_MAX)); }},
      {"one pixel", [] { return Outcome<Bitmap>::success(*Bitmap::make(1, 1, INT64_MAX)); }},
      {"empty", [] { return Outcome<Bitmap>::success(Bitmap()); }},
  };
  for (const auto& c : cases) {
    FakePageOptions options;
    options.height = 5000;
    FakeCaptureWebView webView(options);
    // The probe's band snapshots are answered normally; the tiles are not.
    webView.snapshotHook = [&](int, const CaptureRect& rect) -> std::optional<Outcome<Bitmap>> {
      // The height picks out the tiles. If the probe's 160-point bands got the bad bitmap too, the
      // test would exercise a failed probe instead of a failed tile.
      if (rect.height == 900) return c.snapshot();
      return std::nullopt;
    };
    auto outcome = stitch(webView);
    ASSERT_TRUE(outcome) << c.name;
    expectRenderError(*outcome);
    EXPECT_EQ(webView.count("fullRestore"), 1u) << c.name;
    EXPECT_EQ(webView.hiddenCount(), 0u) << c.name;
  }
}

// The web view's own error must reach the caller with its type intact, unlike a badly shaped
// snapshot, which becomes a render error.
TEST(CaptureStitcher, SnapshotErrorIsPassedOnAfterTheFullRestore) {
  FakePageOptions options;
  options.height = 5000;
  FakeCaptureWebView webView(options);
  webView.snapshotHook = [](int, const CaptureRect& rect) -> std::optional<Outcome<Bitmap>> {
    if (rect.height == 900) return FakeCaptureWebView::failure<Bitmap>("no snapshot");
    return std::nullopt;
  };
  auto outcome = stitch(webView);
  ASSERT_TRUE(outcome);
  EXPECT_THROW(outcome->take(), WebViewCallError);
  EXPECT_EQ(webView.count("fullRestore"), 1u);
}

// Cancelling must not skip the cleanup: by the time the caller is told, the page has already been
// restored.
TEST(CaptureStitcher, CancellationDuringTheSettleWaitRunsTheFullRestoreFirst) {
  FakePageOptions options;
  options.height = 5000;
  FakeCaptureWebView webView(options);
  CaptureTiming timing = instantTiming();
  // This wait is longer than the 5-second deadline below, which covers both loops. A result can
  // arrive in time only if cancelling cuts the wait short.
  timing.overlapTileScrollSettleSeconds = 10;
  std::optional<Outcome<CaptureStitchedImage>> result;
  // The stitch is started by hand here, because the test needs the handle that cancels it while it
  // runs.
  auto cancellation =
      CaptureStitcher::captureStitched(webView, 1280, 900, 5000, 1, timing, 1280, true)
          .start([&](Outcome<CaptureStitchedImage> o) { result = std::move(o); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The scroll count serves as the signal that the stitch has reached the settle wait, so
  // cancelling does not depend on a guessed delay.
  while (webView.count("scrollTo") < 4 && std::chrono::steady_clock::now() < deadline) {
    test::runFor(std::chrono::milliseconds(2));
  }
  // The probe's three scrolls are done and the first tile's scroll has been asked for.
  ASSERT_EQ(webView.count("scrollTo"), 4u);
  cancellation->cancel();
  while (!result && std::chrono::steady_clock::now() < deadline) {
    test::runFor(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(result);
  EXPECT_THROW(result->take(), CancellationError);
  EXPECT_EQ(webView.count("fullRestore"), 1u);
  EXPECT_EQ(webView.snapshotCount, 4);  // the probe's band snapshots only
}

// A probe that cannot take its bands must not fail the stitch by itself. The cautious assumption
// is that both bands repeat, which costs more overlap but keeps a header or footer from appearing
// twice.
TEST(CaptureStitcher, FailedProbeTakesBothBandsAsRepeating) {
  // The step is 540 for a viewport of 900, so 360 points are held back for the bands. That leaves
  // 360 − 360 = 0 for the smaller viewport, and the tiles could never advance.
  struct Case {
    std::int64_t viewportHeight;
    bool succeeds;
  };
  // With both bands taken to repeat, a viewport of 360 points leaves no step.
  for (const Case c : {Case{900, true}, Case{360, false}}) {
    FakePageOptions options;
    options.height = 4000;
    options.viewportHeight = c.viewportHeight;
    options.follower = options.fixedButton = false;
    FakeCaptureWebView webView(options);
    webView.snapshotHook = [](int, const CaptureRect& rect) -> std::optional<Outcome<Bitmap>> {
      // Every band snapshot would fail here, yet the smaller viewport's count of 1 shows that the
      // probe gives up at the first failure.
      if (rect.height == 160) return FakeCaptureWebView::failure<Bitmap>("band");
      return std::nullopt;
    };
    auto outcome = stitch(webView);
    ASSERT_TRUE(outcome);
    if (c.succeeds) {
      EXPECT_EQ(firstDifferentRow(outcome->take().image, webView.expectedPage()), -1);
      EXPECT_GT(webView.count("hideSupplementalFixed"), 0u);
    } else {
      expectRenderError(*outcome);
      EXPECT_EQ(webView.snapshotCount, 1);  // the probe's first band snapshot
    }
  }
}

// Arguments are checked before any script runs, so a refused call has nothing to restore on the
// page.
TEST(CaptureStitcher, InvalidArgumentsFailBeforeThePageIsTouched) {
  struct Case {
    const char* name;
    std::int64_t pixelWidth;
    double viewportHeight;
    double totalHeight;
  };
  const double nan = std::nan("");
  const double infinity = std::numeric_limits<double>::infinity();
  // Each row breaks one rule. A viewport of 0.4 rounds to 0 points, 3e9 is above the largest
  // signed 32-bit value of 2,147,483,647, and a canvas of 100,000 × 100,000 pixels at 4 bytes each
  // would need 40 GB.
  const Case cases[] = {
      {"pixel width 0", 0, 900, 5000},
      {"viewport NaN", 1280, nan, 5000},
      {"page infinite", 1280, 900, infinity},
      {"page negative", 1280, 900, -1},
      {"viewport below half a point", 1280, 0.4, 5000},
      {"page beyond the integer range", 1280, 900, 3e9},
      {"canvas beyond the memory limit", 100000, 900, 100000},
  };
  for (const auto& c : cases) {
    FakePageOptions options;
    options.height = 2000;
    FakeCaptureWebView webView(options);
    auto outcome = test::runUntilDone(CaptureStitcher::captureStitched(
        webView, c.pixelWidth, c.viewportHeight, c.totalHeight, 1, instantTiming(), 1280, true));
    ASSERT_TRUE(outcome) << c.name;
    expectRenderError(*outcome);
    // An empty script log is a stronger check than a missing restore: not even the probe or a
    // scroll was sent.
    EXPECT_TRUE(webView.scriptLog.empty()) << c.name;
  }
}

// A scale outside the range is limited, not refused, and NaN counts as 1.
TEST(CaptureStitcher, OutputScaleIsLimitedToOneToSixteen) {
  struct Case {
    double outputScale;
    std::int64_t pixelWidth;  // the caller's round(W × s)
    std::int64_t expectedHeight;
  };
  // The expected height is 1000 times the limited scale: 0.5 becomes 1 and gives 1000, 20 becomes
  // 16 and gives 16,000, and 1.5 is kept and gives 1500. The pixel widths match the limited scale
  // too, as in 40 × 16 = 640.
  const Case cases[] = {{0.5, 40, 1000}, {20, 640, 16000}, {std::nan(""), 40, 1000}, {1.5, 60, 1500}};
  for (const auto& c : cases) {
    FakePageOptions options;
    options.width = 40;
    options.height = 1000;
    options.viewportHeight = 600;
    options.header = options.footer = options.follower = options.fixedButton = false;
    FakeCaptureWebView webView(options);
    auto outcome = test::runUntilDone(CaptureStitcher::captureStitched(
        webView, c.pixelWidth, 600, 1000, c.outputScale, instantTiming(), 40, false));
    ASSERT_TRUE(outcome) << c.outputScale;
    EXPECT_EQ(outcome->take().image.height(), c.expectedHeight) << c.outputScale;
  }
}

// One tile shows the whole page, so there is no seam to correct. The single snapshot also shows
// that the probe took no bands.
TEST(CaptureStitcher, PageNoTallerThanItsViewportRunsNoHider) {
  FakePageOptions options;
  options.height = 800;
  FakeCaptureWebView webView(options);
  auto outcome = stitch(webView);
  ASSERT_TRUE(outcome);
  const Bitmap image = outcome->take().image;
  EXPECT_EQ(image.height(), 800);
  EXPECT_EQ(webView.count("bottomHalfHider") + webView.count("hideSupplementalFixed"), 0u);
  EXPECT_EQ(webView.snapshotCount, 1);
}

TEST(CaptureStitcher, BlankImageCheckLogsOnlyForOneColour) {
  std::vector<std::string> lines;
  // The sink keeps only errors of the capture category, so other log output cannot change the
  // counts.
  Logger::setTestSink([&](Logger::Level level, const std::string& category, const std::string& m) {
    if (level == Logger::Level::error && category == "capture") lines.push_back(m);
  });
  Bitmap white = *Bitmap::make(100, 200, INT64_MAX);
  // The address carries a user name and a query on purpose: the message may name the page, but
  // neither part may appear in the log.
  CaptureStitcher::warnIfLikelyBlankImage(white, "https://user:pw@example.com/a?token=1");
  ASSERT_EQ(lines.size(), 1u);
  // The expected text says in Japanese that the captured image is a single colour.
  EXPECT_NE(lines[0].find("キャプチャ画像が単色です"), std::string::npos);
  EXPECT_EQ(lines[0].find("token"), std::string::npos);
  EXPECT_EQ(lines[0].find("user"), std::string::npos);

  // The copy is changed, so the original stays one colour for the second case. Writing 0 makes a
  // difference only because the bitmap does not already hold 0 there.
  Bitmap marked = white;
  // A pixel on the sample grid: row 7 × 199 / 7, column 3 × 99 / 7.
  marked.row(199)[42 * 4] = 0;
  CaptureStitcher::warnIfLikelyBlankImage(marked, "https://example.com/");
  Bitmap offGrid = white;
  // Grid rows are k × 199 / 7 in integer division: 0, 28, 56, 85, 113, 142, 170 and 199. Row 100
  // is not among them, so this image still counts as one colour and is logged.
  offGrid.row(100)[50 * 4] = 0;
  CaptureStitcher::warnIfLikelyBlankImage(offGrid, "https://example.com/");
  // The sink refers to the local list of lines, so it is removed before that list is destroyed.
  Logger::setTestSink(nullptr);
  EXPECT_EQ(lines.size(), 2u);  // the off-grid difference is not seen
}

// The two sides must share one scale, apart from a small allowance for rounding.
TEST(CaptureStitcher, ViewportShapeAllowsDisplayScalesAndRefusesOtherShapes) {
  struct Case {
    std::int64_t width, height, plannedWidth, plannedHeight;
    bool expected;
  };
  // At 1920 wide the scale is 1.5 and the exact height 1350, so 1351 passes as rounding. A 3 × 2
  // bitmap fits a planned 2 × 1, since 1 × 1.5 = 1.5 may round to 2. By contrast, 930 for 900 at
  // the same width is too far off, and halving one side alone is a different shape.
  const Case cases[] = {
      {1280, 900, 1280, 900, true},   {2560, 1800, 1280, 900, true},
      {1920, 1351, 1280, 900, true},  {1281, 899, 1280, 900, true},
      {1280, 450, 1280, 900, false},  {640, 900, 1280, 900, false},
      {1280, 930, 1280, 900, false},  {0, 900, 1280, 900, false},
      {3, 2, 2, 1, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CaptureStitcher::hasViewportShape(c.width, c.height, c.plannedWidth, c.plannedHeight),
              c.expected)
        << c.width << "×" << c.height;
  }
}

}  // namespace
}  // namespace kvn

namespace kvn {
namespace {

// An observer may use rows while the stitch is still running, so a reported row must never be
// rewritten by a later, overlapping tile. The test copies the rows at each report and compares the
// copy with the finished image.
TEST(CaptureStitcherRowsFinal, RowsAreReportedInOrderAndStayAsTheyWereReported) {
  struct Case {
    const char* name;
    FakePageOptions options;
    std::int64_t scrollQuantum = 1;
    bool seamCorrection = true;
    // Whether rows are reported while later tiles are still to be taken.
    bool reportsBeforeTheEnd = true;
  };
  FakePageOptions plain;
  plain.height = 6000;
  plain.header = plain.footer = plain.follower = plain.fixedButton = false;
  FakePageOptions fixed;
  fixed.height = 6000;
  const Case cases[] = {
      {"fixed header and footer: tiles overlap by the bands", fixed},
      {"no fixed elements: a tile may start a point below the previous one", plain},
      {"scroll snapping runs out of tiles and truncates", FakePageOptions{.height = 8000}, 300},
      {"seam correction off", fixed, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeCaptureWebView webView(c.options);
    webView.scrollQuantum = c.scrollQuantum;
    std::vector<std::uint8_t> reported;
    std::int64_t reportedEnd = 0;
    const std::uint8_t* reportedPixels = nullptr;
    int reportsBeforeLastSnapshot = 0;
    int snapshotsAtLastReport = 0;
    CaptureStitchObserver observer;
    observer.rowsFinal = [&](const Bitmap& image, std::int64_t first, std::int64_t end) {
      // Each report must begin where the previous one ended and must not be empty. This rules out
      // gaps, repeats and rows out of order.
      EXPECT_EQ(first, reportedEnd);
      EXPECT_GT(end, first);
      reportedPixels = image.data();
      // The bytes are copied at once. Keeping a pointer would compare the final image with itself
      // and miss any later change.
      reported.insert(reported.end(), image.row(first), image.row(first) + (end - first) * image.stride());
      reportedEnd = end;
      // Reports with no snapshot between them count once, so the number shows how far reporting is
      // spread over the tiles and not how finely rows are split.
      if (webView.snapshotCount > snapshotsAtLastReport) ++reportsBeforeLastSnapshot;
      snapshotsAtLastReport = webView.snapshotCount;
    };
    const auto& options = webView.options();
    auto outcome = test::runUntilDone(
        CaptureStitcher::captureStitched(webView, options.width,
                                         static_cast<double>(options.viewportHeight),
                                         static_cast<double>(options.height), 1, instantTiming(),
                                         static_cast<double>(options.width), c.seamCorrection,
                                         observer),
        std::chrono::seconds(60));
    ASSERT_TRUE(outcome);
    const CaptureStitchedImage result = outcome->take();
    // Only the case with a scroll quantum of 300 runs out of tiles, so truncation is expected
    // there and nowhere else.
    EXPECT_EQ(result.truncated, c.scrollQuantum > 1);
    // Every row was reported once, and the image holds it, in the same memory, as reported.
    ASSERT_EQ(reportedEnd, result.image.height());
    // An equal address shows that the canvas is handed on without being copied, even when
    // truncation shortens it, so a pointer taken in a report still points at the result.
    EXPECT_EQ(reportedPixels, result.image.data());
    ASSERT_EQ(reported.size(), result.image.byteCount());
    EXPECT_EQ(std::memcmp(reported.data(), result.image.data(), reported.size()), 0);
    if (c.reportsBeforeTheEnd) EXPECT_GT(reportsBeforeLastSnapshot, 2);
  }
}

// Rows already handed out become worthless if the stitch then fails. The observer is told so
// exactly once, and not at all after a success.
TEST(CaptureStitcherObserver, RowsReportedBeforeAFailureAreWithdrawnOnce) {
  struct Case {
    std::string name;
    // The tile snapshot (counted from 1) that fails; none for a stitch that succeeds.
    std::optional<int> failingTile;
  };
  const Case cases[] = {
      {"the stitch returns its image", std::nullopt},
      {"a tile fails after rows were reported", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePageOptions options;
    options.height = 6000;
    FakeCaptureWebView webView(options);
    int tileSnapshots = 0;
    webView.snapshotHook = [&](int, const CaptureRect& rect) -> std::optional<Outcome<Bitmap>> {
      if (rect.height != 900) return std::nullopt;
      // The counter moves only in the case that names a failing tile, because the first half of
      // the condition stops the evaluation otherwise. Failing at the fourth tile leaves time for
      // earlier tiles to have reported rows.
      if (c.failingTile && ++tileSnapshots == *c.failingTile) {
        return FakeCaptureWebView::failure<Bitmap>("no snapshot");
      }
      return std::nullopt;
    };
    std::int64_t reportedEnd = 0;
    int withdrawals = 0;
    CaptureStitchObserver observer;
    observer.rowsFinal = [&](const Bitmap&, std::int64_t, std::int64_t end) { reportedEnd = end; };
    observer.rowsWithdrawn = [&] {
      // A withdrawal makes sense only after a report, so it must not arrive while nothing has been
      // handed out.
      EXPECT_GT(reportedEnd, 0) << "nothing was reported";
      ++withdrawals;
    };
    auto outcome = test::runUntilDone(
        CaptureStitcher::captureStitched(webView, options.width,
                                         static_cast<double>(options.viewportHeight),
                                         static_cast<double>(options.height), 1, instantTiming(),
                                         static_cast<double>(options.width), true, observer),
        std::chrono::seconds(60));
    ASSERT_TRUE(outcome);
    if (c.failingTile) {
      EXPECT_THROW(outcome->take(), WebViewCallError);
      EXPECT_GT(reportedEnd, 0);
      EXPECT_EQ(withdrawals, 1);
    } else {
      EXPECT_EQ(outcome->take().image.height(), reportedEnd);
      EXPECT_EQ(withdrawals, 0);
    }
  }
}

// Every call to the page costs a round trip, so scripts are sent together. The test fixes the cost
// at two calls for each tile after the first.
TEST(CaptureStitcherRoundTrips, EachTileAsksThePageTwiceWhenItsImagesAreComplete) {
  FakePageOptions options;
  options.height = 5000;
  FakeCaptureWebView webView(options);
  std::vector<int> callsAtTileSnapshots;
  webView.snapshotHook = [&](int, const CaptureRect& rect) -> std::optional<Outcome<Bitmap>> {
    // The call count is noted as each tile snapshot is requested, so the difference between
    // neighbours is exactly the calls made from one tile to the next.
    if (rect.height == 900) callsAtTileSnapshots.push_back(webView.scriptCallCount);
    return std::nullopt;
  };
  CaptureTiming timing = instantTiming();
  // The image wait is zero in the shared timing; it is raised here so that the image check has
  // time it could use.
  timing.tileImageWaitSeconds = 0.8;
  auto outcome = stitch(webView, true, 1, std::nullopt, timing);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(firstDifferentRow(outcome->take().image, webView.expectedPage()), -1);
  ASSERT_GE(callsAtTileSnapshots.size(), 3u);
  // Restore and scroll, then state, images and hider.
  for (std::size_t i = 1; i < callsAtTileSnapshots.size(); ++i) {
    // The loop starts at the second tile because the calls before the first include those of the
    // probe.
    EXPECT_EQ(callsAtTileSnapshots[i] - callsAtTileSnapshots[i - 1], 2) << i;
  }
}

// Hiding elements while images are still loading would be too early, so the hider must be held
// back when the combined script finds an image incomplete.
TEST(CaptureStitcherRoundTrips, HiderWaitsForImagesThatAreStillLoading) {
  FakePageOptions options;
  options.height = 5000;
  FakeCaptureWebView webView(options);
  // The second tile's first image check finds an image still loading; the next check finds all
  // complete. The second tile is the first with a hider.
  int imageChecks = 0;
  webView.scriptHook = [&](const std::string& kind) -> std::optional<Outcome<ScriptValue>> {
    // The counter rises only for image checks, thanks to the order of the conditions. Check 1
    // belongs to the first tile, check 2 to the second tile and is answered with false, and check
    // 3 goes to the fake page again.
    if (kind != "visibleImagesComplete" || ++imageChecks != 2) return std::nullopt;
    return Outcome<ScriptValue>::success(JSON(false));
  };
  CaptureTiming timing = instantTiming();
  timing.tileImageWaitSeconds = 5;
  auto outcome = stitch(webView, true, 1, std::nullopt, timing);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(firstDifferentRow(outcome->take().image, webView.expectedPage()), -1);
  const auto& log = webView.scriptLog;
  const auto hider = std::find(log.begin(), log.end(), "hideSupplementalFixed");
  ASSERT_NE(hider, log.end());
  // The hider ran after the check that found the images complete, not with the first.
  EXPECT_EQ(std::count(log.begin(), hider, "visibleImagesComplete"), 3);
  EXPECT_EQ(*(hider - 1), "visibleImagesComplete");
  EXPECT_EQ(webView.hiddenCount(), 0u);
}

// A web view whose tile pixels take a while to convert, or cannot be converted, as the pixels of
// a real web engine are converted on the tile worker.
class SlowConvertingWebView : public FakeCaptureWebView {
 public:
  using FakeCaptureWebView::FakeCaptureWebView;

  // The settings are plain fields and must be set before the stitch starts, while the conversion
  // counters are atomic because the worker writes them as the main thread reads.
  std::chrono::milliseconds conversionTime{0};
  bool conversionFails = false;
  std::atomic<int> conversionsStarted{0};
  std::atomic<int> conversionsFinished{0};
  // The pixels must first be fetched on the main thread, as a web engine's texture must.
  bool needsFetch = false;
  bool fetchFails = false;
  int fetches = 0;
  int fetchesOffTheMainThread = 0;
  std::atomic<int> conversionsBeforeTheirFetch{0};

  void takeSnapshotPixels(const CaptureRect& rect, double snapshotWidth,
                          std::function<void(Outcome<CaptureSnapshotPixels>)> completion) override {
    // Going through the ordinary snapshot call keeps the base class's hooks and snapshot count
    // working for these deferred pixels.
    takeSnapshot(rect, snapshotWidth, [this, completion = std::move(completion)](Outcome<Bitmap> outcome) {
      if (outcome.error) {
        completion(Outcome<CaptureSnapshotPixels>::failure(outcome.error));
        return;
      }
      // The bitmap and the flag are shared between closures that outlive this callback. Each
      // snapshot has its own flag, so a fetch for one tile cannot pass for the fetch of another.
      auto bitmap = std::make_shared<Bitmap>(std::move(*outcome.value));
      auto fetched = std::make_shared<std::atomic<bool>>(false);
      CaptureSnapshotPixels::MainThreadStep fetch;
      if (needsFetch) {
        // The thread that delivers the snapshot is recorded as the main thread, and the fetch is
        // later compared with it. Without a needed fetch, this step stays empty.
        fetch = [this, fetched, mainThread = std::this_thread::get_id()] {
          ++fetches;
          if (std::this_thread::get_id() != mainThread) ++fetchesOffTheMainThread;
          fetched->store(true);
          return !fetchFails;
        };
      }
      completion(Outcome<CaptureSnapshotPixels>::success(CaptureSnapshotPixels::deferred(
          [this, bitmap, fetched]() -> std::optional<Bitmap> {
            ++conversionsStarted;
            // The order is looked at before the sleep; a fetch that arrives during the conversion
            // is still counted as too late.
            if (needsFetch && !fetched->load()) ++conversionsBeforeTheirFetch;
            std::this_thread::sleep_for(conversionTime);
            // Finished conversions are counted even when they then fail, so the counter tells
            // whether the worker has left the slow part, not whether it succeeded.
            ++conversionsFinished;
            if (conversionFails) return std::nullopt;
            // The pixels are moved out, so a conversion can be run only once for each snapshot.
            return std::move(*bitmap);
          },
          std::move(fetch))));
    });
  }
};

// The conversion uses the web view through a captured pointer. If the stitch ended earlier, the
// caller could destroy the view while the worker was still using it.
TEST(CaptureStitcherTileWorker, CancellationEndsTheStitchOnlyAfterTheWorkerHasFinished) {
  FakePageOptions options;
  options.height = 5000;
  SlowConvertingWebView webView(options);
  webView.conversionTime = std::chrono::milliseconds(300);
  std::optional<Outcome<CaptureStitchedImage>> result;
  // Starting at −1 keeps a stitch that never ended apart from one that ended with 0 conversions
  // finished.
  int finishedWhenTheStitchEnded = -1;
  auto cancellation =
      CaptureStitcher::captureStitched(webView, 1280, 900, 5000, 1, instantTiming(), 1280, true)
          .start([&](Outcome<CaptureStitchedImage> o) {
            finishedWhenTheStitchEnded = webView.conversionsFinished.load();
            result = std::move(o);
          });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (webView.conversionsStarted.load() == 0 && std::chrono::steady_clock::now() < deadline) {
    test::runFor(std::chrono::milliseconds(1));
  }
  // The conversion sleeps for 300 ms, so the cancellation below arrives while the worker is busy
  // with the first tile.
  ASSERT_EQ(webView.conversionsStarted.load(), 1);
  cancellation->cancel();
  while (!result && std::chrono::steady_clock::now() < deadline) {
    test::runFor(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(result);
  EXPECT_THROW(result->take(), CancellationError);
  EXPECT_EQ(finishedWhenTheStitchEnded, 1);
  EXPECT_EQ(webView.count("fullRestore"), 1u);
  EXPECT_EQ(webView.hiddenCount(), 0u);
}

// The conversion result must be known before another snapshot is asked for, or the page would go
// on being scrolled for an image that is already lost. The probe's bands do not pass through this
// conversion, which is why they succeed.
TEST(CaptureStitcherTileWorker, TileThatCannotBeConvertedFailsBeforeTheNextSnapshot) {
  FakePageOptions options;
  options.height = 5000;
  SlowConvertingWebView webView(options);
  webView.conversionFails = true;
  auto outcome = stitch(webView);
  ASSERT_TRUE(outcome);
  expectRenderError(*outcome);
  EXPECT_EQ(webView.snapshotCount, 4 + 1);  // the probe's four bands and the first tile
  EXPECT_EQ(webView.count("fullRestore"), 1u);
  EXPECT_EQ(webView.hiddenCount(), 0u);
}

// Pixels that must be fetched on the main thread are fetched there, once a tile, before their
// conversion, and give the image of pixels that need no fetch; a failed fetch fails the stitch.
TEST(CaptureStitcherTileWorker, PixelsAreFetchedOnTheMainThreadBeforeTheirConversion) {
  FakePageOptions options;
  options.height = 5000;
  // The same page is stitched without deferred pixels first, to give a reference image for the
  // case that fetches.
  FakeCaptureWebView plainView(options);
  auto plain = stitch(plainView);
  ASSERT_TRUE(plain && !plain->error);
  struct Case {
    const char* name;
    bool fetchFails;
  };
  for (const Case c : {Case{"fetched", false}, Case{"fetch fails", true}}) {
    SlowConvertingWebView webView(options);
    webView.needsFetch = true;
    webView.fetchFails = c.fetchFails;
    auto outcome = stitch(webView);
    ASSERT_TRUE(outcome) << c.name;
    EXPECT_EQ(webView.fetchesOffTheMainThread, 0) << c.name;
    EXPECT_EQ(webView.conversionsBeforeTheirFetch.load(), 0) << c.name;
    EXPECT_EQ(webView.hiddenCount(), 0u) << c.name;
    if (c.fetchFails) {
      expectRenderError(*outcome);
      // One fetch shows that the stitch stops at the first tile whose pixels cannot be fetched and
      // does not try again.
      EXPECT_EQ(webView.fetches, 1) << c.name;
      continue;
    }
    ASSERT_FALSE(outcome->error) << c.name;
    // Equal counts mean one fetch for each conversion, with none repeated or left out.
    EXPECT_EQ(webView.fetches, webView.conversionsStarted.load()) << c.name;
    EXPECT_TRUE(outcome->value->image == plain->value->image) << c.name;
  }
}

}  // namespace
}  // namespace kvn
