/*
 * Runs reminder passes against a library window and checks what the user gets to see: a desktop
 * notification, a launcher badge count and a warning banner. ReminderServices wires the view
 * model, notification manager, bridge and schedule runner together, and doubles on the session bus
 * record what leaves the process. A pass begins with the runner's start, which reports a count to
 * the notification manager; a click on the notification comes back through the bridge to the
 * window and the view model. The last two tests cover WakeMonitor alone, with and without a logind
 * to listen to. Results arrive through the main loop, so the tests wait for a condition before
 * they check values.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtkmm/application.h>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KVNPlatform/Session/WakeMonitor.hpp"
#include "KavennaApp/Library/ScheduleRunner.hpp"
#include "KavennaApp/Services/AppSettings.hpp"
#include "KavennaApp/Services/NotificationManager.hpp"
#include "KavennaApp/Shell/ReminderNotificationBridge.hpp"
#include "Support/JapaneseText.hpp"
#include "Support/LibraryWindowFixture.hpp"
#include "Support/LogRecorder.hpp"
#include "Support/MainLoop.hpp"
#include "Support/SessionBusDoubles.hpp"

namespace kvn {
namespace {

using std::chrono::days;
using test::dateAt;

// The test clock is 2023-11-14 22:13:20 UTC; a daily 09:00 UTC reminder whose stored next run,
// 09:00 that day, has passed.
ScheduleInfo dueDailyReminder() {
  return ScheduleInfo{.rule = "0 9 * * *", .timezone = "UTC", .nextRun = dateAt(1'699'952'400)};
}

// Two items with a due reminder and one without.
std::map<std::string, std::string> twoDueReminders(test::ViewModelLibrary& library) {
  // The keys are the names that window.id() takes later on. The plain item has no schedule, so a
  // pass over these three must report 2, not 3.
  return {
      {"first", library.add({.url = "https://a.example/", .schedule = dueDailyReminder()}).id},
      {"second", library.add({.url = "https://b.example/", .schedule = dueDailyReminder()}).id},
      {"plain", library.add({.url = "https://c.example/"}).id},
  };
}

// The library window with the reminder services of a held library, as the application starts
// them: the notification manager joined to the view model and the window, and the runner.
class ReminderServices {
 public:
  explicit ReminderServices(bool notificationsEnabled)
      : window_({.fill = twoDueReminders,
                 .prepare =
                     [notificationsEnabled](UserDefaults& defaults) {
                       defaults.setBoolean(AppSettings::notificationsEnabledKey,
                                           notificationsEnabled);
                     }}) {
    // An application id of its own each time: an earlier test's application may still be
    // exported on the bus.
    static int made = 0;
    // NON_UNIQUE lets the application register without claiming its id as the single running
    // instance. The counter gives ids ending in ReminderTests1, ReminderTests2 and so on within
    // one test process.
    application_ = Gtk::Application::create(
        "com.tavimoro.Kavenna.ReminderTests" + std::to_string(++made),
        Gio::Application::Flags::NON_UNIQUE);
    registered_ = application_->register_application();
    // GLib keeps the first application made as the default, so the default is set explicitly for
    // each fixture; registered() checks that it took effect.
    g_application_set_default(G_APPLICATION(application_->gobj()));
    notifications_ = NotificationManager::create(window_.defaults(), {});
    bridge_ = std::make_unique<ReminderNotificationBridge>(ReminderNotificationBridge::Services{
        .application = *application_,
        .viewModel = window_.viewModel(),
        .notifications = *notifications_,
        .mainWindow = [this]() -> Gtk::Window* { return &window_.window(); },
        .presentMainWindow =
            [this] {
              ++presented;
              window_.window().present();
            },
    });
    // The runner reads the library's clock at each call, so what is due depends on the fixed test
    // time and not on the day the test runs.
    runner_ = std::make_unique<ScheduleRunner>(ScheduleRunner::Services{
        .viewModel = window_.viewModel(),
        .clock = [this] { return window_.library().now; },
        .notifyCaptureReminders =
            [this](std::int64_t count) { notifications_->notifyCaptureReminders(count); },
    });
  }
  // The runner goes first because its callbacks use the notification manager and the window, then
  // the bridge, which was given references to the application and the view model. GLib's default
  // application is a plain pointer without a reference, so it is cleared while application_ is
  // still alive.
  ~ReminderServices() {
    runner_.reset();
    bridge_.reset();
    g_application_set_default(nullptr);
  }

  bool registered() const { return registered_ && 
        g_application_get_default() == G_APPLICATION(application_->gobj());
  }
  ScheduleRunner& runner() { return *runner_; }
  ReminderNotificationBridge& bridge() { return *bridge_; }
  test::LibraryWindowFixture& window() { return window_; }
  LibraryViewModel& viewModel() { return window_.viewModel(); }

  // Counts the bridge's requests to present the main window, which tells a click that was handled
  // from a window that merely happens to be visible.
  int presented = 0;

 private:
  // Declared first and so destroyed last: the members below are built from its defaults and view
  // model.
  test::LibraryWindowFixture window_;
  Glib::RefPtr<Gtk::Application> application_;
  bool registered_ = false;
  std::shared_ptr<NotificationManager> notifications_;
  std::unique_ptr<ReminderNotificationBridge> bridge_;
  std::unique_ptr<ScheduleRunner> runner_;
};

// The expected text takes the same localization lookup as the interface, so the comparison does
// not depend on the language the tests run in.
std::string notice(std::int64_t count) {
  return KVNLocalization::text("撮影待ちに %lld 件追加しました。", {count});
}

// Both the kind and the whole text must match; a banner with the same words but another kind does
// not count.
bool showsWarning(test::LibraryWindowFixture& window, const std::string& text) {
  for (const MessageBanners::ShownBanner& banner : window.content().banners().shownBanners()) {
    if (banner.kind == MessageBanners::Kind::warning && banner.text == text) return true;
  }
  return false;
}

TEST(ReminderNotifications, TwoDueRemindersAfterStartShowTheNoticeTheCountsOneNotificationAndTheBadge) {
  // Both recorders exist before the services, so the first badge update, sent while nothing waits,
  // is recorded too.
  test::RecordingNotificationServer server;
  test::LauncherEntryRecorder launcher;
  ASSERT_TRUE(server.ready() && launcher.ready()) << "needs a session bus (scripts/with-display)";
  ReminderServices services(true);
  ASSERT_TRUE(services.registered());
  test::LibraryWindowFixture& window = services.window();
  // The user closed the main window; the application runs on.
  window.window().set_visible(false);
  // Before the pass, nothing waits and the badge is hidden.
  ASSERT_TRUE(test::waitUntil([&] { return launcher.lastCount().has_value(); }));
  EXPECT_EQ(launcher.updates().back().count, 0);
  EXPECT_EQ(launcher.updates().back().countVisible, false);

  services.runner().start();
  ASSERT_TRUE(test::waitUntil([&] { return !server.notifications().empty(); }));
  ASSERT_TRUE(test::waitUntil([&] { return launcher.lastCount() == 2; }));
  // The waits above end at the first notification. The extra time gives a second one the chance to
  // arrive, so that the size check proves two reminders share one notification.
  window.settle();
  test::runFor(std::chrono::milliseconds(200));

  ASSERT_EQ(server.notifications().size(), 1u);
  const test::RecordingNotificationServer::Notification& notification = server.notifications()[0];
  EXPECT_EQ(notification.summary, KVNLocalization::text("撮影待ちがあります"));
  EXPECT_EQ(notification.body,
            KVNLocalization::text("%lld 件のページが撮影待ちに入りました。", {std::int64_t{2}}));
  ASSERT_FALSE(notification.actions.empty());
  // In the desktop notification protocol, "default" is the key of the action invoked by clicking
  // the notification itself.
  EXPECT_EQ(notification.actions[0], "default");
  const test::LauncherEntryRecorder::Update& badge = launcher.updates().back();
  EXPECT_EQ(badge.appURI, "application://com.tavimoro.Kavenna.desktop");
  EXPECT_EQ(badge.countVisible, true);

  // The click, while a site is shown: the window comes back with the waiting folder, and the
  // site scope is recorded.
  LibraryViewModel& model = services.viewModel();
  model.openSite("a.example");
  // Taken after openSite, so that whatever opening the site records is not counted as an effect of
  // the click.
  const std::size_t recorded = model.folderNavigationHistory().states.size();
  const FolderNavigationState siteScope = model.currentFolderNavigationState();
  server.clickDefaultAction(notification.id);
  ASSERT_TRUE(test::waitUntil([&] { return model.selectedFolder() == SmartFolder::captureWaiting; }));
  ASSERT_TRUE(test::waitUntil([&] { return window.window().get_mapped(); }));
  window.settle();
  EXPECT_EQ(services.presented, 1);
  EXPECT_TRUE(showsWarning(window, notice(2)));
  EXPECT_EQ(window.sidebar().smartFolderRow(SmartFolder::captureWaiting).countText(), "2");
  // Fields not named here keep their defaults, so equality also shows that nothing of the site
  // scope is left in the current state.
  EXPECT_EQ(model.currentFolderNavigationState(),
            FolderNavigationState{.selectedFolder = SmartFolder::captureWaiting});
  ASSERT_EQ(model.folderNavigationHistory().states.size(), recorded + 1);
  EXPECT_EQ(model.folderNavigationHistory().states.back(), siteScope);
  ItemGridPane& grid = window.content().gridPane().itemGrid();
  EXPECT_TRUE(grid.showsWaitingBar());
  EXPECT_EQ(std::string(grid.waitingCountLabel().get_text()),
            KVNLocalization::text("残り %lld 件", {std::int64_t{2}}));

  // A second click with the waiting folder shown records nothing.
  services.bridge().showCaptureWaitingFromNotification();
  EXPECT_EQ(services.presented, 2);
  EXPECT_EQ(model.folderNavigationHistory().states.size(), recorded + 1);

  // The badge follows the loaded items: one taken off the waiting list leaves one.
  model.setSelectedItemID(window.id("first"));
  model.dismissSelectedCaptureWaiting();
  ASSERT_TRUE(test::waitUntil([&] { return launcher.lastCount() == 1; }));
}

TEST(ReminderNotifications, WithNotificationsOffOrTheWindowInFrontOnlyTheBadgeAndTheNoticeTell) {
  struct Case {
    const char* name;
    bool notificationsEnabled;
    bool windowShown;
  };
  // Each case leaves one reason for silence: the first hides the window, so only the setting can
  // hold the notification back; the second has notifications on, so only the active window can.
  const Case cases[] = {{"notifications off", false, false}, {"window in front", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::RecordingNotificationServer server;
    test::LauncherEntryRecorder launcher;
    ASSERT_TRUE(server.ready() && launcher.ready()) << "needs a session bus (scripts/with-display)";
    ReminderServices services(c.notificationsEnabled);
    ASSERT_TRUE(services.registered());
    Gtk::Window& window = services.window().window();
    if (c.windowShown) {
      // Being visible is not enough for this case; the window must have the focus, which the
      // display grants some time after it is shown.
      ASSERT_TRUE(test::waitUntil([&] { return window.is_active(); }))
          << "the display gave the window no focus";
    } else {
      window.set_visible(false);
    }
    services.runner().start();
    // The badge reaching 2 shows that the pass has run. Without this wait, the check for no
    // notifications could succeed before anything had happened.
    ASSERT_TRUE(test::waitUntil([&] { return launcher.lastCount() == 2; }));
    services.window().settle();
    EXPECT_TRUE(showsWarning(services.window(), notice(2)));
    // A notification sent would have reached the server by now.
    test::runFor(std::chrono::milliseconds(500));
    EXPECT_TRUE(server.notifications().empty());
  }
}

TEST(WakeMonitor, CallsOnceLogindAnnouncesTheWakeOnly) {
  const std::string address = test::sessionBusAddress();
  ASSERT_FALSE(address.empty()) << "needs a session bus (scripts/with-display)";
  test::StandInLogind logind;
  ASSERT_TRUE(logind.ready());
  int wakes = 0;
  // The monitor is given the session bus address, where the logind double answers, so the test
  // needs neither the system bus nor a real sleep.
  WakeMonitor monitor([&] { ++wakes; }, address);
  ASSERT_TRUE(test::waitUntil([&] { return monitor.isListening(); }));
  // The subscription's match rule reaches the bus with the next message on that connection.
  test::runFor(std::chrono::milliseconds(200));

  // logind sends PrepareForSleep with true before the machine sleeps and with false after it has
  // woken, so only the second announcement may raise the count.
  logind.announcePrepareForSleep(true);
  test::runFor(std::chrono::milliseconds(300));
  EXPECT_EQ(wakes, 0);
  logind.announcePrepareForSleep(false);
  EXPECT_TRUE(test::waitUntil([&] { return wakes == 1; }));
  // Time for a duplicate call to show up; the wait above ends as soon as the count is 1.
  test::runFor(std::chrono::milliseconds(200));
  EXPECT_EQ(wakes, 1);
}

// The line is logged at start-up on machines without logind or a system bus, below the
// localization: it is English whatever the interface language.
TEST(WakeMonitor, WithoutLogindOrABusItSaysSoOnceInEnglishAndNeverCalls) {
  struct Case {
    const char* name;
    std::string address;
  };
  // The two cases fail at different points: the first address leads to a bus on which this test
  // puts no logind, the second to a socket path that does not exist, so no connection is made.
  const Case cases[] = {
      {"a bus without logind", test::sessionBusAddress()},
      {"no bus", "unix:path=/nonexistent/kavenna-test-bus"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Recording starts before the monitor is made, so a line logged during its construction is
    // caught as well.
    test::LogRecorder log;
    int wakes = 0;
    auto monitor = std::make_unique<WakeMonitor>([&] { ++wakes; }, c.address);
    // Reads the log afresh at each call and keeps only the lines with this phrase, so other
    // messages do not disturb the count.
    const auto saidLines = [&] {
      std::vector<std::string> said;
      for (const std::string& line : log.lines()) {
        if (line.find("Wakes from sleep cannot be received") != std::string::npos) {
          said.push_back(line);
        }
      }
      return said;
    };
    EXPECT_TRUE(test::waitUntil([&] { return !saidLines().empty(); }));
    test::runFor(std::chrono::milliseconds(200));
    const std::vector<std::string> said = saidLines();
    // Stops the test unless there is exactly one line, which also makes said[0] valid below.
    ASSERT_EQ(said.size(), 1u);
    EXPECT_TRUE(said[0].starts_with("schedule: ")) << said[0];
    EXPECT_FALSE(test::containsJapanese(said[0])) << said[0];
    EXPECT_EQ(wakes, 0);
  }
}

}  // namespace
}  // namespace kvn
