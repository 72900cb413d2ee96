#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtkmm/window.h>

#include "KVNPlatform/Defaults/UserDefaults.hpp"
#include "KavennaApp/BodyText/BodyTextWindowController.hpp"
#include "KavennaApp/Services/NotificationManager.hpp"
#include "KavennaApp/Settings/SettingsWindowController.hpp"
#include "KavennaApp/Updates/DirectDistributionManager.hpp"
#include "KavennaApp/Widgets/InitialWindowSize.hpp"
#include "KavennaApp/Widgets/MonitorWorkarea.hpp"
#include "Support/GtkInit.hpp"
#include "Support/MainLoop.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/UnreachableUpdates.hpp"
#include "Support/WindowFrame.hpp"

namespace kvn {
namespace {

namespace WindowFrame = test::WindowFrame;

// Under a window manager, a window opened at its first size lies inside the work area with its
// frame (title bar and borders) whole.
void expectFramedWithinTheWorkarea(Gtk::Window& window) {
  ASSERT_TRUE(test::waitUntil([&] { return window.get_mapped(); }));
  const std::optional<WindowFrame::Rect> area = WindowFrame::workarea();
  ASSERT_TRUE(area.has_value()) << "needs a window manager that publishes its work area";
  std::optional<WindowFrame::Rect> frame;
  ASSERT_TRUE(test::waitUntil([&] {
    frame = WindowFrame::frameOf(window.gobj());
    return frame.has_value();
  })) << "the window manager did not frame the window";
  EXPECT_GE(frame->x, area->x);
  EXPECT_GE(frame->y, area->y);
  EXPECT_LE(frame->right(), area->right()) << "frame " << frame->width << " wide";
  EXPECT_LE(frame->bottom(), area->bottom())
      << "frame " << frame->height << " high at " << frame->y;
}

TEST(WindowFirstSize, AFirstSizeLeavesRoomForTheFrameInTheWorkarea) {
  using Size = InitialWindowSize;
  struct Case {
    const char* name;
    Size wanted;
    std::optional<MonitorWorkarea> workarea;
    Size expected;
  };
  const Case cases[] = {
      {"fits", {800, 600}, MonitorWorkarea{1920, 1200}, {800, 600}},
      {"the whole work area", {1920, 1200}, MonitorWorkarea{1920, 1200},
       {1920 - Size::frameAllowanceWidth, 1200 - Size::frameAllowanceHeight}},
      {"taller only", {900, 1190}, MonitorWorkarea{1920, 1200},
       {900, 1200 - Size::frameAllowanceHeight}},
      {"just fits", {1904, 1152}, MonitorWorkarea{1920, 1200}, {1904, 1152}},
      {"no work area known", {3000, 2000}, std::nullopt, {3000, 2000}},
      {"a tiny work area", {400, 300}, MonitorWorkarea{10, 20}, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(InitialWindowSize::fitted(c.wanted, c.workarea), c.expected);
  }
  // A share of the work area is fitted as well.
  EXPECT_EQ(InitialWindowSize::of(MonitorWorkarea{1000, 800},
                                  {.widthShare = 1, .heightShare = 1, .leastWidth = 0,
                                   .leastHeight = 0}),
            (Size{1000 - Size::frameAllowanceWidth, 800 - Size::frameAllowanceHeight}));
}

TEST(WindowFirstSize, TheBodyTextWindowOpensWhole) {
  test::initGtk();
  BodyTextWindowController controller;
  controller.open("A page", std::string(20000, 'x'));
  ASSERT_NE(controller.window(), nullptr);
  expectFramedWithinTheWorkarea(*controller.window());
  controller.closeWindow();
}

TEST(WindowFirstSize, TheSettingsWindowOpensWhole) {
  test::initGtk();
  test::TemporaryDirectory folder;
  UserDefaults defaults(folder / "defaults.json");
  const auto updates = test::unreachableUpdateManager(defaults);
  SettingsWindowController controller(defaults, *updates, NotificationManager::create(defaults, {}));
  controller.prepare();
  ASSERT_NE(controller.window(), nullptr);
  controller.window()->present();
  expectFramedWithinTheWorkarea(*controller.window());
  controller.window()->set_visible(false);
  test::drainMainContext();
}

}  // namespace
}  // namespace kvn
