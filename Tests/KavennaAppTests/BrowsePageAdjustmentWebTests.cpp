#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "KavennaApp/Browse/BrowseJavaScriptEvaluator.hpp"
#include "KavennaApp/Browse/BrowseModel.hpp"
#include "KavennaApp/Browse/BrowsePageAdjustmentScript.hpp"
#include "Support/BrowseModelFixture.hpp"
#include "Support/MainLoop.hpp"
#include "Support/RealPointer.hpp"

namespace kvn::test {
namespace {

using nlohmann::json;

const std::string adjustmentWorld(BrowsePageAdjustmentScript::contentWorld);
const std::string pageWorld;

// A sticky header with a title, a plain paragraph under it, and a record of the pointer and
// click events that reach the page's own listeners.
constexpr const char* headerPage =
    "<!doctype html><html><head><meta name=viewport content='width=device-width'><style>"
    "body{margin:0;font:16px sans-serif}"
    "#header{position:sticky;top:0;height:60px;background:#c33;color:#fff}"
    "#paragraph{margin:0;height:100px;background:#eee}"
    "</style></head><body>"
    "<header id=header><span id=title>Sticky header with a long title</span></header>"
    "<p id=paragraph>A plain paragraph</p><div style='height:3000px'>filler</div>"
    "<script>window.pageEvents=[];['pointerdown','click'].forEach(function(type){"
    "document.body.addEventListener(type,function(e){window.pageEvents.push(type);});});"
    "</script></body></html>";

// An element with its own important inline styles, one partly beyond the page's left edge, and
// a banner fixed to the bottom of the viewport, over a long page.
constexpr const char* edgePage =
    "<!doctype html><html><head><meta name=viewport content='width=device-width'><style>"
    "body{margin:0;font:16px sans-serif}div{height:50px}"
    "#banner{position:fixed;bottom:0;left:0;width:200px;background:#36c}"
    "</style></head><body>"
    "<div id=styled style='visibility:visible !important;opacity:0.5;background:#c33'>styled</div>"
    "<div id=offLeft style='position:relative;left:-100px;width:300px;background:#3c3'>off</div>"
    "<div style='height:5000px'>filler</div><div id=banner>banner</div></body></html>";

// Dispatches, as the page's own script, the events a user's click and Escape would cause.
constexpr const char* syntheticUserEvents =
    "var header=document.getElementById('header');var r=header.getBoundingClientRect();"
    "var o={bubbles:true,cancelable:true,composed:true,clientX:r.left+20,clientY:r.top+20,"
    "button:0,buttons:1,isPrimary:true,pointerType:'mouse'};"
    "header.dispatchEvent(new PointerEvent('pointermove',o));"
    "header.dispatchEvent(new PointerEvent('pointerdown',o));"
    "header.dispatchEvent(new PointerEvent('pointerup',o));"
    "header.dispatchEvent(new MouseEvent('click',o));"
    "document.dispatchEvent(new KeyboardEvent('keydown',"
    "{key:'Escape',code:'Escape',bubbles:true,cancelable:true}));"
    "return window.pageEvents.length;";

constexpr const char* isHidden =
    "var e=document.getElementById(%ID%);"
    "return !!e&&e.hasAttribute('data-kvn-adjust-hidden')&&getComputedStyle(e).opacity==='0';";

std::string hiddenScript(const std::string& id) {
  std::string script = isHidden;
  script.replace(script.find("%ID%"), 4, "'" + id + "'");
  return script;
}

class BrowsePageAdjustmentWebTest : public BrowseModelFixture {
 protected:
  void SetUp() override {
    BrowseModelFixture::SetUp();
    server_.route("/header", LoopbackResponse{.body = headerPage});
    server_.route("/edge", LoopbackResponse{.body = edgePage});
    server_.route("/slow", LoopbackResponse{.body = "<!doctype html><p>slow</p>",
                                            .delay = std::chrono::milliseconds(4000)});
    server_.route("/frame", LoopbackResponse{.body = "<!doctype html><p>frame</p>"});
    // The frame comes from another origin: the same server under another host name.
    server_.route(
        "/framed",
        LoopbackResponse{
            .body = "<!doctype html><body style='margin:0'><iframe src='http://localhost:" +
                    std::to_string(server_.port()) +
                    "/frame' style='display:block;border:0;width:300px;height:200px'></iframe>"
                    "<p>after the frame</p></body>"});
  }

  // The model with all three panes shown in a window, each showing `path`.
  BrowseModel& showPage(const std::string& path) {
    BrowseModel& model = makeModel(AppSettings::CaptureWidthMode::all);
    showPanes();
    installGuard();
    loadShownPanes(path);
    // The pages' first frames, so that real pointer events reach laid-out pages.
    runFor(std::chrono::milliseconds(300));
    return model;
  }

  WebKitScriptResult value(WebKitBrowsePane& pane, const std::string& script,
                           const std::string& world = pageWorld) {
    auto outcome = runUntilDone(BrowseJavaScriptEvaluator::evaluate(script, pane.view(), world),
                                std::chrono::seconds(8));
    if (!outcome || outcome->error) {
      ADD_FAILURE() << "the page did not answer: " << script;
      return std::nullopt;
    }
    return outcome->take();
  }

  // Whether `script` gives `expected` in the pane within a few seconds.
  bool becomes(WebKitBrowsePane& pane, const std::string& script, const json& expected,
               const std::string& world = pageWorld) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      if (value(pane, script, world) == expected) return true;
      runFor(std::chrono::milliseconds(50));
    }
    return false;
  }

  bool inAdjustmentMode(WebKitBrowsePane& pane) {
    return becomes(pane, "return document.documentElement.classList.contains('kvn-adjust-active');",
                   true);
  }

  // A real click of the user's primary button at (x, y) of the PC pane.
  void clickPC(double x, double y, int button = 1) {
    ASSERT_TRUE(RealPointer::click(model_->webPC().widget(), x, y, button))
        << "xdotool could not click";
  }

  bool pcCountBecomes(std::int64_t count) {
    return waitUntil([&] { return model_->state().adjustmentCounts.pc() == count; });
  }

  CaptureAdjustments prepare(std::chrono::milliseconds* took = nullptr) {
    const auto start = std::chrono::steady_clock::now();
    auto prepared =
        runUntilDone(model_->prepareAdjustmentsForCapture(), std::chrono::seconds(20));
    if (took) {
      *took = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - start);
    }
    if (!prepared) {
      ADD_FAILURE() << "capture preparation hung";
      return CaptureAdjustments();
    }
    return prepared->take();
  }
};

TEST_F(BrowsePageAdjustmentWebTest, ARealClickHidesTheStickyHeaderAndUndoShowsItAgain) {
  BrowseModel& model = showPage("/header");
  model.beginAdjustment(ResponsiveWidth::pc);
  EXPECT_TRUE(model.isAdjusting(ResponsiveWidth::pc));
  ASSERT_TRUE(inAdjustmentMode(model.webPC()));

  // A click on the title's text takes the whole bar, and the page never sees the click.
  clickPC(40, 30);
  ASSERT_TRUE(pcCountBecomes(1));
  EXPECT_TRUE(becomes(model.webPC(), hiddenScript("header"), true));
  EXPECT_EQ(value(model.webPC(), "return window.pageEvents.length;"), json(0));

  // The secondary button hides nothing and does not reach the page either.
  clickPC(40, 100, 3);
  runFor(std::chrono::milliseconds(400));
  EXPECT_EQ(value(model.webPC(), hiddenScript("paragraph")), json(false));
  EXPECT_EQ(value(model.webPC(), "return window.pageEvents.length;"), json(0));
  EXPECT_EQ(model.state().adjustmentCounts.pc(), 1);

  model.undoLastAdjustment();
  ASSERT_TRUE(pcCountBecomes(0));
  EXPECT_TRUE(becomes(model.webPC(), hiddenScript("header"), false));
  EXPECT_EQ(value(model.webPC(), "return getComputedStyle(document.getElementById('header'))"
                                 ".visibility;"),
            json("visible"));
  EXPECT_TRUE(model.isAdjusting(ResponsiveWidth::pc));

  // An element in the flow is taken as clicked; its region is where it lies on the page.
  clickPC(40, 100);
  ASSERT_TRUE(pcCountBecomes(1));
  EXPECT_TRUE(becomes(model.webPC(), hiddenScript("paragraph"), true));
  EXPECT_EQ(value(model.webPC(), hiddenScript("header")), json(false));

  auto prepared = runUntilDone(model.prepareAdjustmentsForCapture(), std::chrono::seconds(20));
  ASSERT_TRUE(prepared.has_value());
  const CaptureAdjustments adjustments = prepared->take();
  EXPECT_FALSE(model.state().activeAdjustmentWidth.has_value());
  EXPECT_EQ(model.state().adjustmentCounts, adjustments);
  EXPECT_EQ(adjustments.pc(), 1);
  EXPECT_EQ(adjustments.tablet(), 0);
  EXPECT_EQ(adjustments.sp(), 0);
  const auto regions = adjustments.regions(ResponsiveWidth::pc);
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_EQ(regions[0].x, 0);
  EXPECT_EQ(regions[0].y, 60);
  EXPECT_EQ(regions[0].height, 100);
  EXPECT_GT(regions[0].width, 500);
  // The page left adjustment mode; what it hid stays hidden for the capture.
  EXPECT_TRUE(becomes(model.webPC(),
                      "return document.documentElement.classList.contains('kvn-adjust-active');",
                      false));
  EXPECT_EQ(value(model.webPC(), hiddenScript("paragraph")), json(true));
}

TEST_F(BrowsePageAdjustmentWebTest, EscapeInThePageEndsAdjustmentModeInTheWindow) {
  BrowseModel& model = showPage("/header");
  model.beginAdjustment(ResponsiveWidth::pc);
  ASSERT_TRUE(inAdjustmentMode(model.webPC()));
  clickPC(40, 30);
  ASSERT_TRUE(pcCountBecomes(1));
  ASSERT_TRUE(RealPointer::key("Escape"));
  EXPECT_TRUE(waitUntil([&] { return !model.state().activeAdjustmentWidth.has_value(); }));
  EXPECT_EQ(model.state().adjustmentCounts.pc(), 1);
  EXPECT_EQ(value(model.webPC(), hiddenScript("header")), json(true));
}

TEST_F(BrowsePageAdjustmentWebTest, ThePagesOwnEventsHideNothingAndDoNotEndAdjustmentMode) {
  BrowseModel& model = showPage("/header");
  model.beginAdjustment(ResponsiveWidth::pc);
  ASSERT_TRUE(inAdjustmentMode(model.webPC()));

  // Events the page makes itself pass through to the page's listeners untouched.
  EXPECT_EQ(value(model.webPC(), syntheticUserEvents), json(2));
  // Nor can the page reach the eraser's interface or its message handler.
  EXPECT_EQ(value(model.webPC(), "return typeof window.__kvnPageAdjustment;"), json("undefined"));
  EXPECT_EQ(value(model.webPC(),
                  "try{window.webkit.messageHandlers.kvnAdjustment.postMessage("
                  "{active:false,count:7});return 'posted';}catch(e){return 'refused';}"),
            json("refused"));
  runFor(std::chrono::milliseconds(500));

  EXPECT_EQ(value(model.webPC(), hiddenScript("header")), json(false));
  EXPECT_EQ(value(model.webPC(), "return document.querySelectorAll('.kvn-adjust-hover').length;"),
            json(0));
  EXPECT_EQ(value(model.webPC(), "return window.__kvnPageAdjustment.count();", adjustmentWorld),
            json(0));
  EXPECT_TRUE(model.isAdjusting(ResponsiveWidth::pc));
  EXPECT_EQ(model.state().adjustmentCounts.pc(), 0);
  EXPECT_EQ(value(model.webPC(),
                  "return document.documentElement.classList.contains('kvn-adjust-active');"),
            json(true));

  // The user's own click still works.
  clickPC(40, 30);
  EXPECT_TRUE(pcCountBecomes(1));
}

TEST_F(BrowsePageAdjustmentWebTest, AnElementThePageRemovesIsForgotten) {
  BrowseModel& model = showPage("/header");
  model.beginAdjustment(ResponsiveWidth::pc);
  ASSERT_TRUE(inAdjustmentMode(model.webPC()));
  clickPC(40, 30);
  ASSERT_TRUE(pcCountBecomes(1));
  clickPC(40, 100);
  ASSERT_TRUE(pcCountBecomes(2));

  value(model.webPC(), "document.getElementById('paragraph').remove();return true;");
  // The next report no longer counts it, and undo takes the header, hidden before it.
  model.undoLastAdjustment();
  ASSERT_TRUE(pcCountBecomes(0));
  EXPECT_EQ(value(model.webPC(), hiddenScript("header")), json(false));
  EXPECT_EQ(value(model.webPC(), "return document.getElementById('paragraph');"), json(nullptr));
}

TEST_F(BrowsePageAdjustmentWebTest, AClickOverAnotherOriginsFrameHidesTheFrame) {
  BrowseModel& model = showPage("/framed");
  model.beginAdjustment(ResponsiveWidth::pc);
  ASSERT_TRUE(inAdjustmentMode(model.webPC()));
  // The frame takes no pointer events while the page is adjusted.
  EXPECT_EQ(value(model.webPC(), "return document.querySelector('iframe').style.pointerEvents;"),
            json("none"));

  clickPC(150, 100);
  ASSERT_TRUE(pcCountBecomes(1));
  EXPECT_EQ(value(model.webPC(),
                  "return document.querySelector('iframe').hasAttribute('data-kvn-adjust-hidden');"),
            json(true));

  model.endAdjustment();
  EXPECT_FALSE(model.state().activeAdjustmentWidth.has_value());
  EXPECT_TRUE(becomes(model.webPC(),
                      "return document.documentElement.classList.contains('kvn-adjust-active');",
                      false));
  // Still hidden after adjustment mode, and counted for the capture.
  EXPECT_EQ(value(model.webPC(),
                  "return getComputedStyle(document.querySelector('iframe')).visibility;"),
            json("hidden"));
  auto prepared = runUntilDone(model.prepareAdjustmentsForCapture(), std::chrono::seconds(20));
  ASSERT_TRUE(prepared.has_value());
  const auto regions = prepared->take().regions(ResponsiveWidth::pc);
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_EQ(regions[0],
            (CaptureAdjustmentRegion{.x = 0, .y = 0, .width = 300, .height = 200}));
}

TEST_F(BrowsePageAdjustmentWebTest, TwentyThousandHiddenElementsAreCutToTheMostACaptureKeeps) {
  BrowseModel& model = showPage("/header");
  model.beginAdjustment(ResponsiveWidth::pc);
  ASSERT_TRUE(inAdjustmentMode(model.webPC()));

  // A report of 20,000 is shown as the largest count a capture keeps.
  value(model.webPC(),
        "window.webkit.messageHandlers.kvnAdjustment.postMessage({active:true,count:20000});"
        "return true;",
        adjustmentWorld);
  EXPECT_TRUE(pcCountBecomes(CaptureAdjustments::maximumCount));

  // An answer with 20,000 regions keeps the first 500. How long the preparation takes and holds
  // up the main loop is measured by kvn-adjustment-bench.
  value(model.webPC(),
        "var regions=[];for(var i=0;i<20000;i++){regions.push({x:i%500,y:i,width:10,height:10});}"
        "window.__kvnPageAdjustment.prepareForCapture=function(){"
        "return {count:regions.length,regions:regions};};return true;",
        adjustmentWorld);
  auto prepared = runUntilDone(model.prepareAdjustmentsForCapture(), std::chrono::seconds(60));
  ASSERT_TRUE(prepared.has_value());
  const CaptureAdjustments adjustments = prepared->take();
  EXPECT_EQ(adjustments.pc(), static_cast<std::int64_t>(CaptureAdjustments::maximumRegionsPerWidth));
  const auto& regions = adjustments.regions(ResponsiveWidth::pc);
  ASSERT_EQ(regions.size(), CaptureAdjustments::maximumRegionsPerWidth);
  EXPECT_EQ(regions.front(), (CaptureAdjustmentRegion{.x = 0, .y = 0, .width = 10, .height = 10}));
  EXPECT_EQ(regions.back(), (CaptureAdjustmentRegion{.x = 499, .y = 499, .width = 10, .height = 10}));
}

TEST_F(BrowsePageAdjustmentWebTest, ANavigationDiscardsTheAdjustmentsOfEveryPane) {
  BrowseModel& model = showPage("/header");
  model.beginAdjustment(ResponsiveWidth::pc);
  ASSERT_TRUE(inAdjustmentMode(model.webPC()));
  clickPC(40, 30);
  ASSERT_TRUE(pcCountBecomes(1));

  // The next page is slow, so the panes still show this one while the navigation runs.
  model.load(server_.url("/slow"));
  EXPECT_FALSE(model.state().activeAdjustmentWidth.has_value());
  EXPECT_EQ(model.state().adjustmentCounts, CaptureAdjustments());
  EXPECT_TRUE(becomes(model.webPC(), hiddenScript("header"), false));
  EXPECT_EQ(value(model.webPC(),
                  "return document.documentElement.classList.contains('kvn-adjust-active');"),
            json(false));
  EXPECT_EQ(value(model.webPC(), "return window.__kvnPageAdjustment.count();", adjustmentWorld),
            json(0));
}

TEST_F(BrowsePageAdjustmentWebTest, SwitchingPanesIgnoresTheAnswerOfThePaneLeft) {
  BrowseModel& model = showPage("/header");
  // Adjustment mode is refused while the window is busy.
  model.setIsBusy(true);
  model.beginAdjustment(ResponsiveWidth::tablet);
  EXPECT_FALSE(model.state().activeAdjustmentWidth.has_value());
  model.setIsBusy(false);

  model.beginAdjustment(ResponsiveWidth::tablet);
  ASSERT_TRUE(inAdjustmentMode(model.webTablet()));
  ASSERT_TRUE(RealPointer::click(model.webTablet().widget(), 40, 30));
  ASSERT_TRUE(waitUntil([&] { return model.state().adjustmentCounts.tablet() == 1; }));

  model.beginAdjustment(ResponsiveWidth::pc);
  EXPECT_TRUE(model.isAdjusting(ResponsiveWidth::pc));
  ASSERT_TRUE(inAdjustmentMode(model.webPC()));
  EXPECT_TRUE(becomes(model.webTablet(),
                      "return document.documentElement.classList.contains('kvn-adjust-active');",
                      false));
  // The tablet's hidden header stays hidden and counted; the PC pane's answer counts for it.
  EXPECT_EQ(value(model.webTablet(), hiddenScript("header")), json(true));
  runFor(std::chrono::milliseconds(200));
  EXPECT_EQ(model.state().adjustmentCounts.tablet(), 1);
  EXPECT_EQ(model.state().adjustmentCounts.pc(), 0);
}

TEST_F(BrowsePageAdjustmentWebTest, RegionsAndRestoredStylesAreThoseThePageShowed) {
  BrowseModel& model = showPage("/edge");
  model.beginAdjustment(ResponsiveWidth::pc);
  ASSERT_TRUE(inAdjustmentMode(model.webPC()));

  // Reset puts the element's own inline styles back, with their priority.
  clickPC(40, 25);
  ASSERT_TRUE(pcCountBecomes(1));
  ASSERT_EQ(value(model.webPC(), hiddenScript("styled")), json(true));
  model.resetAdjustmentsInActivePane();
  ASSERT_TRUE(pcCountBecomes(0));
  EXPECT_EQ(value(model.webPC(),
                  "var s=document.getElementById('styled').style;"
                  "return [s.getPropertyValue('visibility'),s.getPropertyPriority('visibility'),"
                  "s.getPropertyValue('opacity'),s.getPropertyPriority('opacity'),"
                  "s.getPropertyValue('pointer-events'),"
                  "document.getElementById('styled').hasAttribute('inert')];"),
            json::array({"visible", "important", "0.5", "", "", false}));

  // Only the part of the element inside the page counts.
  clickPC(40, 75);
  ASSERT_TRUE(pcCountBecomes(1));
  // A fixed banner is recorded where it shows in the viewport, however far the page scrolled.
  value(model.webPC(), "window.scrollTo(0,3000);return true;");
  const auto viewportHeight = value(model.webPC(), "return window.innerHeight;");
  ASSERT_TRUE(viewportHeight && viewportHeight->is_number());
  const double bannerTop = viewportHeight->get<double>() - 50;
  runFor(std::chrono::milliseconds(200));
  clickPC(40, bannerTop + 25);
  ASSERT_TRUE(pcCountBecomes(2));

  // Running the script again in the same document sets nothing up twice.
  value(model.webPC(), "window.__kvnPageAdjustment.marker=1;return true;", adjustmentWorld);
  value(model.webPC(), BrowsePageAdjustmentScript::source(), adjustmentWorld);
  EXPECT_EQ(value(model.webPC(), "return window.__kvnPageAdjustment.marker;", adjustmentWorld),
            json(1));
  EXPECT_EQ(value(model.webPC(),
                  "return [document.querySelectorAll('#kvn-page-adjustment-style').length,"
                  "document.querySelectorAll('#kvn-page-adjustment-cursor').length];"),
            json::array({1, 1}));

  std::chrono::milliseconds took{};
  const CaptureAdjustments adjustments = prepare(&took);
  const auto regions = adjustments.regions(ResponsiveWidth::pc);
  ASSERT_EQ(regions.size(), 2u);
  EXPECT_EQ(regions[0], (CaptureAdjustmentRegion{.x = 0, .y = 50, .width = 200, .height = 50}));
  EXPECT_EQ(regions[1],
            (CaptureAdjustmentRegion{.x = 0, .y = bannerTop, .width = 200, .height = 50}));
  // The pages get time to repaint without the outline and the badge before any snapshot.
  EXPECT_GE(took, BrowseModel::adjustmentRepaint);
}

TEST_F(BrowsePageAdjustmentWebTest, CapturePreparationAsksThePanesACaptureTakes) {
  BrowseModel& model = showPage("/header");
  for (const auto width : {ResponsiveWidth::tablet, ResponsiveWidth::sp}) {
    model.beginAdjustment(width);
    WebKitBrowsePane& pane = width == ResponsiveWidth::tablet ? model.webTablet() : model.webSP();
    ASSERT_TRUE(inAdjustmentMode(pane));
    ASSERT_TRUE(RealPointer::click(pane.widget(), 40, 30));
    ASSERT_TRUE(waitUntil([&] { return model.state().adjustmentCounts.count(width) == 1; }));
  }
  model.endAdjustment();

  struct Case {
    AppSettings::CaptureWidthMode mode;
    std::int64_t tablet;
    std::int64_t sp;
  };
  // The tablet pane counts whenever the follower panes are shown, shown itself or not.
  const Case cases[] = {
      {AppSettings::CaptureWidthMode::all, 1, 1},
      {AppSettings::CaptureWidthMode::pcSp, 1, 1},
      {AppSettings::CaptureWidthMode::pc, 0, 0},
  };
  for (const auto& c : cases) {
    model.setPaneConfiguration(c.mode);
    const CaptureAdjustments adjustments = prepare();
    EXPECT_EQ(adjustments.pc(), 0);
    EXPECT_EQ(adjustments.tablet(), c.tablet);
    EXPECT_EQ(adjustments.sp(), c.sp);
    EXPECT_EQ(model.state().adjustmentCounts, adjustments);
  }
}

TEST_F(BrowsePageAdjustmentWebTest, APaneWithoutAPageCannotBeAdjusted) {
  BrowseModel& model = makeModel();
  model.beginAdjustment(ResponsiveWidth::pc);
  EXPECT_FALSE(model.state().activeAdjustmentWidth.has_value());
  // Nothing to end, undo or reset either; capture preparation finds nothing and does not wait.
  model.endAdjustment();
  model.undoLastAdjustment();
  model.resetAdjustmentsInActivePane();
  EXPECT_EQ(prepare(), CaptureAdjustments());
}

}  // namespace
}  // namespace kvn::test
