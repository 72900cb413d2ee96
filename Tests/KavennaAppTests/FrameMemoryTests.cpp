#include <gtest/gtest.h>
#include <gsk/gsk.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "KavennaApp/Widgets/FrameMemory.hpp"
#include "Support/GtkInit.hpp"
#include "Support/MainLoop.hpp"

namespace kvn {
namespace {

// The System V shared memory segments this process has mapped, by id (the inode field of the
// list of mappings).
std::set<std::string> sharedSegments() {
  std::ifstream maps("/proc/self/maps");
  std::set<std::string> segments;
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::string range, permissions, offset, device, inode, path;
    fields >> range >> permissions >> offset >> device >> inode >> path;
    if (path.starts_with("/SYSV")) segments.insert(inode);
  }
  return segments;
}

class FrameMemoryTest : public ::testing::Test {
 protected:
  // Each suite runs in a process of its own: its windows draw with the software renderer, whose
  // frames go to the server through cairo's shared memory.
  static void SetUpTestSuite() { g_setenv("GSK_RENDERER", "cairo", TRUE); }
};

// Frames that repaint the whole window go through memory already mapped, frame after frame,
// where cairo on its own maps a new segment for nearly every one.
TEST_F(FrameMemoryTest, WholeWindowFramesReuseTheSameSharedMemory) {
  test::initGtk();
  Gtk::Window window;
  Gtk::DrawingArea area;
  bool red = false;
  area.set_draw_func([&red](const Cairo::RefPtr<Cairo::Context>& cairo, int, int) {
    cairo->set_source_rgb(red ? 1 : 0, 0, red ? 0 : 1);
    cairo->paint();
  });
  window.set_child(area);
  window.set_default_size(600, 400);
  keepFrameMemoryInPlace(window);
  window.present();
  ASSERT_TRUE(test::waitUntil([&] { return area.get_mapped() && area.get_width() > 0; }));
  if (!GSK_IS_CAIRO_RENDERER(gtk_native_get_renderer(window.get_native()->gobj()))) {
    GTEST_SKIP() << "the window does not draw with cairo";
  }

  int painted = 0;
  GdkFrameClock* frames = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
  const gulong watch = g_signal_connect(
      frames, "after-paint",
      G_CALLBACK(+[](GdkFrameClock*, gpointer count) { ++*static_cast<int*>(count); }), &painted);
  // Each frame paints the whole area in another colour; what the frame queued is run before the
  // segments are listed.
  std::vector<std::set<std::string>> segmentsAfter;
  for (int frame = 0; frame < 12; ++frame) {
    red = !red;
    const int before = painted;
    area.queue_draw();
    ASSERT_TRUE(test::waitUntil([&] { return painted > before; }));
    test::drainMainContext();
    segmentsAfter.push_back(sharedSegments());
  }
  g_signal_handler_disconnect(frames, watch);

  // The first frames may map the memory that is then kept; the last half maps none anew.
  const std::set<std::string>& kept = segmentsAfter[segmentsAfter.size() / 2];
  EXPECT_FALSE(kept.empty());
  for (std::size_t frame = segmentsAfter.size() / 2; frame < segmentsAfter.size(); ++frame) {
    EXPECT_EQ(segmentsAfter[frame], kept) << "frame " << frame;
  }
}

// A window's first frame goes to the server through memory made before the window was shown,
// rather than through a segment it maps and faults in while the user waits for the frame.
TEST_F(FrameMemoryTest, AWindowsFirstFrameGoesThroughMemoryMadeBeforeItIsShown) {
  test::initGtk();
  Gtk::Window window;
  Gtk::DrawingArea area;
  area.set_draw_func([](const Cairo::RefPtr<Cairo::Context>& cairo, int, int) {
    cairo->set_source_rgb(0, 0, 1);
    cairo->paint();
  });
  window.set_child(area);
  window.set_default_size(640, 480);
  keepFrameMemoryInPlace(window);
  // After the window's own handlers of its realizing: the window is not on screen yet.
  std::set<std::string> beforeShown;
  window.signal_realize().connect([&beforeShown] { beforeShown = sharedSegments(); }, true);
  int painted = 0;
  window.signal_realize().connect(
      [&window, &painted] {
        g_signal_connect(gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj())), "after-paint",
                         G_CALLBACK(+[](GdkFrameClock*, gpointer count) {
                           ++*static_cast<int*>(count);
                         }),
                         &painted);
      },
      true);
  window.present();
  ASSERT_TRUE(test::waitUntil([&] { return painted > 0; }));
  if (!GSK_IS_CAIRO_RENDERER(gtk_native_get_renderer(window.get_native()->gobj()))) {
    GTEST_SKIP() << "the window does not draw with cairo";
  }
  test::drainMainContext();
  // A segment of an earlier window's size may go once this window's is made; none comes.
  const std::set<std::string> afterFirstFrame = sharedSegments();
  EXPECT_FALSE(afterFirstFrame.empty());
  EXPECT_TRUE(std::includes(beforeShown.begin(), beforeShown.end(), afterFirstFrame.begin(),
                            afterFirstFrame.end()))
      << afterFirstFrame.size() << " segments after the first frame, " << beforeShown.size()
      << " before the window was shown";
}

}  // namespace
}  // namespace kvn
