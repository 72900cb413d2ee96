#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>

#include <gtkmm/application.h>

#include "AppTestSupport.hpp"
#include "KavennaApp/Shell/MainWindow.hpp"
#include "KavennaApp/Shell/MainWindowFrame.hpp"
#include "KavennaApp/Widgets/MonitorWorkarea.hpp"
#include "ProgramWindows.hpp"
#include "Support/GtkInit.hpp"
#include "Support/MainLoop.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace kvn {

void PrintTo(const MainWindowFrame& frame, std::ostream* out) {
  *out << frame.width << "x" << frame.height << (frame.maximized ? " maximised" : "");
}

namespace {

using namespace std::chrono_literals;

TEST(MainWindow, IsTitledKavennaAndAtLeastMinimumSize) {
  test::initGtk();
  test::TemporaryDirectory folder;
  UserDefaults defaults(folder / "defaults.json");
  const auto updates = test::unreachableUpdateManager(defaults);
  MainWindow window(*updates);
  EXPECT_EQ(window.get_title(), "Kavenna");
  int width = 0, height = 0;
  window.get_size_request(width, height);
  EXPECT_GE(width, 960);
  EXPECT_GE(height, 640);
}

std::string describe(const std::optional<UserDefaults::Value>& value) {
  if (!value) return "absent";
  return std::visit(
      [](const auto& held) -> std::string {
        using T = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<T, std::string>) return "\"" + held + "\"";
        if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>) {
          return std::to_string(held);
        }
        if constexpr (std::is_same_v<T, bool>) return held ? "true" : "false";
        if constexpr (std::is_same_v<T, UserDefaults::Bytes>) return "bytes";
        return "?";
      },
      *value);
}

TEST(MainWindowFrame, StoredSizeIsFittedBetweenTheMinimumAndTheWorkareaOrFallsBack) {
  using Value = UserDefaults::Value;
  const MainWindowFrame::Size minimum{960, 640};
  const MonitorWorkarea screen{1920, 1160};
  struct Case {
    MainWindowFrame::Stored stored;
    std::optional<MonitorWorkarea> workarea;
    MainWindowFrame expected;
  };
  const Case cases[] = {
      // Nothing stored: the default size, not maximised.
      {{}, screen, {960, 640, false}},
      // A size that fits comes back as it was, maximised or not.
      {{Value(std::int64_t{1200}), Value(std::int64_t{800}), Value(false)}, screen,
       {1200, 800, false}},
      {{Value(std::int64_t{1200}), Value(std::int64_t{800}), Value(true)}, screen,
       {1200, 800, true}},
      {{Value(std::int64_t{1920}), Value(std::int64_t{1160})}, screen, {1920, 1160, false}},
      // Larger than the work area: lowered to it, in each length alone.
      {{Value(std::int64_t{2560}), Value(std::int64_t{1440})}, screen, {1920, 1160, false}},
      {{Value(std::int64_t{2560}), Value(std::int64_t{700})}, screen, {1920, 700, false}},
      {{Value(std::int64_t{1000}), Value(std::int64_t{32767})}, screen, {1000, 1160, false}},
      // Smaller than the minimum: raised to it.
      {{Value(std::int64_t{400}), Value(std::int64_t{300})}, screen, {960, 640, false}},
      {{Value(std::int64_t{1}), Value(std::int64_t{900})}, screen, {960, 900, false}},
      // A work area smaller than the minimum: the minimum, which the window cannot go below.
      {{Value(std::int64_t{1200}), Value(std::int64_t{800})}, MonitorWorkarea{800, 600},
       {960, 640, false}},
      // No monitor known: the stored size within the plausible lengths.
      {{Value(std::int64_t{3000}), Value(std::int64_t{2000})}, std::nullopt, {3000, 2000, false}},
      // Zero, negative or huge lengths are damage: the default size, whatever the other is.
      {{Value(std::int64_t{0}), Value(std::int64_t{800})}, screen, {960, 640, false}},
      {{Value(std::int64_t{1200}), Value(std::int64_t{-800})}, screen, {960, 640, false}},
      {{Value(std::int64_t{32768}), Value(std::int64_t{800})}, screen, {960, 640, false}},
      {{Value(std::int64_t{INT64_MAX}), Value(std::int64_t{INT64_MAX})}, std::nullopt,
       {960, 640, false}},
      {{Value(std::int64_t{INT64_MIN}), Value(std::int64_t{800})}, screen, {960, 640, false}},
      // One length missing: the default size.
      {{Value(std::int64_t{1200}), std::nullopt}, screen, {960, 640, false}},
      // Values of another type: the default size, and not maximised.
      {{Value(std::string("1200")), Value(std::int64_t{800})}, screen, {960, 640, false}},
      {{Value(1200.0), Value(800.0)}, screen, {960, 640, false}},
      {{Value(true), Value(std::int64_t{800})}, screen, {960, 640, false}},
      {{Value(UserDefaults::Bytes{1, 2}), Value(std::int64_t{800})}, screen, {960, 640, false}},
      {{Value(std::int64_t{1200}), Value(std::int64_t{800}), Value(std::int64_t{1})}, screen,
       {1200, 800, false}},
      {{Value(std::int64_t{1200}), Value(std::int64_t{800}), Value(std::string("true"))}, screen,
       {1200, 800, false}},
      // Maximised comes back even when the size is damaged.
      {{Value(std::int64_t{-1}), Value(std::int64_t{-1}), Value(true)}, screen, {960, 640, true}},
  };
  for (const Case& c : cases) {
    const MainWindowFrame frame = MainWindowFrame::restored(c.stored, minimum, c.workarea);
    EXPECT_EQ(frame, c.expected)
        << describe(c.stored.width) << " x " << describe(c.stored.height) << " maximised "
        << describe(c.stored.maximized) << " on "
        << (c.workarea ? std::to_string(c.workarea->width) + "x" +
                             std::to_string(c.workarea->height)
                       : "no monitor")
        << " gives " << frame.width << "x" << frame.height << (frame.maximized ? " maximised" : "");
  }
}

TEST(MainWindowFrame, WritesChangedValuesOnlyAndKeepsTheSizeForAnUnsetOne) {
  test::TemporaryDirectory folder;
  UserDefaults defaults(folder / "defaults.json");
  int writes = 0;
  const auto observation = defaults.observeChanges([&](std::string_view) { ++writes; });

  MainWindowFrame{1200, 800, true}.write(defaults);
  EXPECT_EQ(writes, 3);
  // Read back by a new store, as at the next start.
  {
    UserDefaults next(folder / "defaults.json");
    EXPECT_EQ(MainWindowFrame::restored(MainWindowFrame::read(next), {960, 640},
                                        MonitorWorkarea{1920, 1200}),
              (MainWindowFrame{1200, 800, true}));
  }
  // Closing an unchanged window writes nothing.
  MainWindowFrame{1200, 800, true}.write(defaults);
  EXPECT_EQ(writes, 3);
  // A size the toolkit has not set keeps the stored one; the maximised state still changes.
  MainWindowFrame{0, -1, false}.write(defaults);
  EXPECT_EQ(defaults.integer(MainWindowFrame::widthKey), 1200);
  EXPECT_EQ(defaults.integer(MainWindowFrame::heightKey), 800);
  EXPECT_EQ(defaults.boolean(MainWindowFrame::maximizedKey), false);
  EXPECT_EQ(writes, 4);
}

// The library window made, closed and made again on one settings file, as at successive
// starts of the program, under the test display without a window manager.
class MainWindowKeptSizeTest : public ::testing::Test, public test::GtkInitialised {
 protected:
  test::TemporaryDirectory folder;
  std::filesystem::path settingsFile = folder / "defaults.json";
  std::unique_ptr<UserDefaults> defaults;
  std::unique_ptr<DirectDistributionManager> updates;
  std::unique_ptr<MainWindow> window;

  void TearDown() override { closeProgram(); }

  // Makes the program's window on the settings file, not shown yet.
  MainWindow& make() {
    defaults = std::make_unique<UserDefaults>(settingsFile);
    updates = test::unreachableUpdateManager(*defaults);
    window = std::make_unique<MainWindow>(*updates, defaults.get());
    return *window;
  }

  // Starts the program's window on the settings file and waits until it is on screen.
  MainWindow& start() {
    if (!window) make();
    window->present();
    EXPECT_TRUE(test::waitUntil([&] { return window->get_mapped() && window->get_width() > 0; }));
    return *window;
  }

  // The window and its services go, as when the program ends.
  void closeProgram() {
    if (updates) test::waitUntil([&] { return !updates->checking(); }, 20s);
    window.reset();
    updates.reset();
    defaults.reset();
    test::drainMainContext();
  }

  unsigned long windowID() const {
    return test::x11WindowOf(gtk_native_get_surface(GTK_NATIVE(window->gobj())));
  }

  bool hasSize(int width, int height) const {
    return window->get_width() == width && window->get_height() == height;
  }

  std::string shownSize() const {
    return std::to_string(window->get_width()) + "x" + std::to_string(window->get_height());
  }

  // Resizes the window as the user does, through the window manager.
  void resizeByUser(int width, int height) {
    ASSERT_TRUE(test::resizeFromOutside(windowID(), width, height));
    ASSERT_TRUE(test::waitUntil([&] { return hasSize(width, height); })) << shownSize();
  }

  // The frame in the settings store; absent values read as zero and false.
  static MainWindowFrame storedFrame(const UserDefaults& store) {
    return {
        .width = static_cast<int>(store.integer(MainWindowFrame::widthKey).value_or(0)),
        .height = static_cast<int>(store.integer(MainWindowFrame::heightKey).value_or(0)),
        .maximized = store.boolean(MainWindowFrame::maximizedKey).value_or(false),
    };
  }

  // Closes the window as the window manager's close button does; it hides.
  void closeFromOutside() {
    ASSERT_TRUE(test::askToClose(windowID()));
    ASSERT_TRUE(test::waitUntil([&] { return !window->get_visible(); }));
  }
};

TEST_F(MainWindowKeptSizeTest, WindowResizedByTheUserComesBackAtThatSizeAfterClosing) {
  start();
  ASSERT_TRUE(hasSize(MainWindow::minimumWidth, MainWindow::minimumHeight)) << shownSize();
  resizeByUser(1230, 870);
  closeFromOutside();
  EXPECT_EQ(storedFrame(*defaults), (MainWindowFrame{1230, 870, false}));
  closeProgram();

  start();
  EXPECT_TRUE(test::waitUntil([&] { return hasSize(1230, 870); })) << shownSize();
  EXPECT_FALSE(window->is_maximized());

  // Resized again and then taken away while shown, as when the program quits: kept too.
  resizeByUser(1100, 700);
  closeProgram();
  start();
  EXPECT_TRUE(test::waitUntil([&] { return hasSize(1100, 700); })) << shownSize();
}

TEST_F(MainWindowKeptSizeTest, MaximisedWindowComesBackMaximisedWithItsEarlierSizeKept) {
  start();
  resizeByUser(1150, 760);
  // Maximised by the window manager: marked so and given the work area.
  const std::optional<MonitorWorkarea> workarea = MonitorWorkarea::showing(window.get());
  ASSERT_TRUE(workarea);
  ASSERT_TRUE(test::maximizeFromOutside(windowID(), workarea->width, workarea->height));
  ASSERT_TRUE(test::waitUntil(
      [&] { return window->is_maximized() && hasSize(workarea->width, workarea->height); }))
      << shownSize();
  closeFromOutside();
  // The size it has when not maximised is kept, not the maximised one.
  EXPECT_EQ(storedFrame(*defaults), (MainWindowFrame{1150, 760, true}));
  closeProgram();

  // The next window asks to be maximised before it is shown; with no window manager to enlarge
  // it, the toolkit still takes the request as the window's state, and the window keeps the
  // earlier size to go back to.
  start();
  EXPECT_TRUE(test::waitUntil([&] { return window->is_maximized(); }));
  int width = 0, height = 0;
  window->get_default_size(width, height);
  EXPECT_EQ(width, 1150);
  EXPECT_EQ(height, 760);
  closeProgram();
  EXPECT_EQ(storedFrame(UserDefaults(settingsFile)), (MainWindowFrame{1150, 760, true}));
}

TEST_F(MainWindowKeptSizeTest, DamagedStoredValuesOpenTheWindowAtItsDefaultSize) {
  // Values of the wrong types and lengths no window has, as a damaged or hand-edited file holds.
  const char* const files[] = {
      R"({"KVNMainWindowWidth": "1200", "KVNMainWindowHeight": [800], "KVNMainWindowMaximized": "yes"})",
      R"({"KVNMainWindowWidth": -1200, "KVNMainWindowHeight": 0, "KVNMainWindowMaximized": 1})",
      R"({"KVNMainWindowWidth": 9223372036854775807, "KVNMainWindowHeight": 1e300})",
      R"({"KVNMainWindowWidth": 1200.5, "KVNMainWindowHeight": null, "KVNMainWindowMaximized": null})",
      // Not a settings file at all: the store starts empty.
      R"(KVNMainWindowWidth=1200)",
  };
  for (const char* content : files) {
    SCOPED_TRACE(content);
    std::filesystem::remove_all(folder.path());
    std::filesystem::create_directories(folder.path());
    std::ofstream(settingsFile) << content;
    start();
    EXPECT_TRUE(test::waitUntil(
        [&] { return hasSize(MainWindow::minimumWidth, MainWindow::minimumHeight); }))
        << shownSize();
    EXPECT_FALSE(window->is_maximized());
    closeProgram();
  }
}

TEST_F(MainWindowKeptSizeTest, StoredSizeLargerThanTheWorkareaIsFittedToIt) {
  {
    UserDefaults stored(settingsFile);
    MainWindowFrame{9000, 6000, false}.write(stored);
  }
  const std::optional<MonitorWorkarea> workarea = MonitorWorkarea::forNewWindow();
  ASSERT_TRUE(workarea);
  // The window asks for no more than the work area, before any toolkit or window manager rule.
  make();
  int width = 0, height = 0;
  window->get_default_size(width, height);
  EXPECT_EQ(width, workarea->width);
  EXPECT_EQ(height, workarea->height);
  start();
  EXPECT_TRUE(test::waitUntil([&] { return hasSize(workarea->width, workarea->height); }))
      << shownSize() << " on " << workarea->width << "x" << workarea->height;
}

}  // namespace
}  // namespace kvn
