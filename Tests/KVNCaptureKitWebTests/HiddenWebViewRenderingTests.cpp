#include <charconv>
#include <string>

#include "WebTestSupport.hpp"

namespace kvn::test {
namespace {

// A page that counts its animation frames and writes the count and its visibility state into its
// own text ten times a second.
const char* countingPage =
    "<!doctype html><html><head><title>Counting</title></head><body>"
    "<div id='frames'>0</div><div id='state'></div><script>var frames=0;"
    "function tick(){frames++;requestAnimationFrame(tick);}requestAnimationFrame(tick);"
    "setInterval(function(){document.getElementById('frames').textContent=String(frames);"
    "document.getElementById('state').textContent=document.visibilityState;},100);"
    "</script></body></html>";

int frameCount(CaptureWebView& view) {
  const ScriptValue text = evaluate(view, "document.getElementById('frames').textContent");
  if (!text || !text->is_string()) return -1;
  const std::string s = text->get<std::string>();
  int count = -1;
  std::from_chars(s.data(), s.data() + s.size(), count);
  return count;
}

// A hidden view's page gets a rendering update for every frame of the display, not only when a
// snapshot forces one, and sees itself as visible.
TEST(HiddenWebViewRenderingTest, PageGetsAnimationFramesAndIsVisible) {
  LoopbackServer server;
  server.route("/counting", LoopbackResponse{.body = countingPage});
  LoadedPage page(server, "/counting");
  ASSERT_TRUE(page.view);
  const int before = frameCount(*page.view);
  runFor(std::chrono::milliseconds(2000));
  const int after = frameCount(*page.view);
  // About 120 frames at 60 per second; a loaded machine may drop many, a stalled view gets
  // one or two.
  EXPECT_GE(after - before, 20) << "from " << before << " to " << after;
  const ScriptValue state = evaluate(*page.view, "document.getElementById('state').textContent");
  EXPECT_EQ(state, ScriptValue("visible"));
}

}  // namespace
}  // namespace kvn::test
