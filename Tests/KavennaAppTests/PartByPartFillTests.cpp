#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include "KavennaApp/Widgets/PartByPartFill.hpp"
#include "Support/GtkInit.hpp"
#include "Support/MainLoop.hpp"

namespace kvn {
namespace {

TEST(PartByPartFill, RunsAPartATurnUntilNoneIsLeftAndNoneAfterStopOrItsEnd) {
  test::initGtk();
  int parts = 0;
  int wanted = 5;
  auto fill = std::make_unique<PartByPartFill>([&] { return ++parts < wanted; });
  fill->start();
  fill->start();
  // Nothing runs before the main loop turns, and a second start adds no second source.
  EXPECT_EQ(parts, 0);
  ASSERT_TRUE(test::waitUntil([&] { return !fill->isDue(); }));
  EXPECT_EQ(parts, 5);

  // Stopped after its second part, a fill runs no further.
  parts = 0;
  wanted = 1000;
  fill->start();
  ASSERT_TRUE(test::waitUntil([&] { return parts == 2; }));
  fill->stop();
  test::drainMainContext();
  EXPECT_EQ(parts, 2);
  EXPECT_FALSE(fill->isDue());

  // A fill that ends while a part is due runs it never.
  fill->start();
  fill.reset();
  test::drainMainContext();
  EXPECT_EQ(parts, 2);
}

TEST(PartByPartFill, PacedByAWidgetItRunsAPartAFrameOnScreenAndGoesOnOffScreen) {
  test::initGtk();
  Gtk::Window window;
  Gtk::Label label("parts");
  window.set_child(label);
  window.present();
  ASSERT_TRUE(test::waitUntil([&] { return label.get_mapped(); }));

  // The frame the label is drawn in; none off screen.
  const auto frame = [&label]() -> gint64 {
    if (!label.get_mapped()) return -1;
    return gdk_frame_clock_get_frame_counter(gtk_widget_get_frame_clock(GTK_WIDGET(label.gobj())));
  };
  std::vector<gint64> frames;
  PartByPartFill fill(label, [&] {
    frames.push_back(frame());
    return frames.size() < 4;
  });
  fill.start();
  ASSERT_TRUE(test::waitUntil([&] { return frames.size() == 4; }));
  // Each part in a frame of its own.
  for (std::size_t index = 1; index < frames.size(); ++index) {
    EXPECT_GT(frames[index], frames[index - 1]) << index;
  }

  // A part waiting for a frame when the widget leaves the screen runs on idle turns, as do the
  // rest, although no frame comes.
  frames.clear();
  fill.start();
  ASSERT_TRUE(fill.isDue());
  window.set_visible(false);
  ASSERT_FALSE(label.get_mapped());
  ASSERT_TRUE(test::waitUntil([&] { return frames.size() == 4; }));
  EXPECT_EQ(frames, (std::vector<gint64>{-1, -1, -1, -1}));
  EXPECT_FALSE(fill.isDue());

  // Started off screen, it runs on idle turns too.
  frames.clear();
  fill.start();
  ASSERT_TRUE(test::waitUntil([&] { return frames.size() == 4; }));
}

TEST(PartByPartFill, TakingAllAtOnceOffScreenItFillsWithinStartThereAndAPartAFrameOnScreen) {
  test::initGtk();
  Gtk::Window window;
  Gtk::Label label("parts");
  window.set_child(label);
  const auto frame = [&label]() -> gint64 {
    if (!label.get_mapped()) return -1;
    return gdk_frame_clock_get_frame_counter(gtk_widget_get_frame_clock(GTK_WIDGET(label.gobj())));
  };
  std::vector<gint64> frames;
  PartByPartFill fill(
      label,
      [&] {
        frames.push_back(frame());
        return frames.size() % 4 != 0;
      },
      PartByPartFill::OffScreenStart::allAtOnce);

  // Off screen, the whole list is in when start returns.
  fill.start();
  EXPECT_EQ(frames, (std::vector<gint64>{-1, -1, -1, -1}));
  EXPECT_FALSE(fill.isDue());

  // On screen, a part a frame, none within start.
  window.present();
  ASSERT_TRUE(test::waitUntil([&] { return label.get_mapped(); }));
  frames.clear();
  fill.start();
  EXPECT_TRUE(frames.empty());
  ASSERT_TRUE(test::waitUntil([&] { return frames.size() == 4; }));
  for (std::size_t index = 1; index < frames.size(); ++index) {
    EXPECT_GT(frames[index], frames[index - 1]) << index;
  }
}

}  // namespace
}  // namespace kvn
