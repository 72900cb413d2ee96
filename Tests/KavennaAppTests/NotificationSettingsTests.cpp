/*
 * Checks that notifications turn on only after a notification service has been found on the
 * session bus, and that the manager, the settings switch and the stored flag follow that answer.
 * RegisteredApplication supplies the default application and bus connection, so the tests that use
 * one make it before the manager. The answer comes through the main loop: a test makes its
 * request, turns the loop until requestPending clears, then compares the results. The last two
 * tests are a pair, one running the other in a new process, as the default application is
 * process-wide.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <gio/gio.h>

#include "KavennaApp/Services/AppSettings.hpp"
#include "KavennaApp/Services/NotificationManager.hpp"
#include "KavennaApp/Settings/NotificationSettingsSection.hpp"
#include "SettingsTestSupport.hpp"
#include "Support/FreshProcess.hpp"

namespace kvn {
namespace {

// A name nobody owns on the private session bus: a notification service that is not there.
constexpr const char* absentServiceName = "com.tavimoro.Kavenna.Tests.AbsentNotifications";
// A name a test owns itself: a notification service that is there.
constexpr const char* presentServiceName = "com.tavimoro.Kavenna.Tests.Notifications";

// Turns the default main context until the condition holds or the time is up. The condition is
// tested before the deadline, so one that already holds succeeds even with a timeout of zero.
bool waitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // A blocking iteration could sleep past the deadline when no event comes. This one returns at
    // once, and the 1 ms sleep keeps an idle wait from spinning.
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return true;
}

// An application registered on the session bus, the default application of the process while
// it lives, and optionally the owner of the stand-in notification service's name.
class RegisteredApplication {
 public:
  explicit RegisteredApplication(bool ownsNotificationService) {
    application_ = g_application_new("com.tavimoro.Kavenna.SettingsTests", G_APPLICATION_NON_UNIQUE);
    GError* error = nullptr;
    registered_ = g_application_register(application_, nullptr, &error);
    g_clear_error(&error);
    GDBusConnection* connection = g_application_get_dbus_connection(application_);
    if (ownsNotificationService && connection) {
      // Owning a name is asynchronous: the callback sets owned_ in a later turn of the main loop,
      // hence the wait below. GLib keeps the address of owned_, so the object must stay where it
      // is while it owns the name.
      ownerID_ = g_bus_own_name_on_connection(
          connection, presentServiceName, G_BUS_NAME_OWNER_FLAGS_NONE,
          [](GDBusConnection*, const gchar*, gpointer owned) { *static_cast<bool*>(owned) = true; },
          nullptr, &owned_, nullptr);
      waitFor([this] { return owned_; });
    }
  }
  ~RegisteredApplication() {
    if (ownerID_) g_bus_unown_name(ownerID_);
    g_object_unref(application_);
  }
  // The constructor only records failures, so a test asserts this before anything else. A missing
  // bus, a failed registration, another default application or, with needsService, a name not
  // obtained in time gives false.
  bool ready(bool needsService) const {
    return registered_ && g_application_get_dbus_connection(application_) &&
           g_application_get_default() == application_ && (!needsService || owned_);
  }

 private:
  GApplication* application_ = nullptr;
  bool registered_ = false;
  bool owned_ = false;
  guint ownerID_ = 0;
};

class NotificationManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { test::initGtkOnce(); }
  test::TemporaryDirectory folder;
  UserDefaults defaults{folder / "defaults.json"};
  // Reads through a second UserDefaults on the same path, so a value held only by `defaults` does
  // not count. An absent entry gives nullopt, which is not equal to false: comparing with false
  // proves that off was written.
  std::optional<bool> storedFlag() {
    return UserDefaults(defaults.filePath()).boolean(AppSettings::notificationsEnabledKey);
  }
};

TEST_F(NotificationManagerTest, StartsFromTheStoredFlagOffWhenAbsent) {
  EXPECT_FALSE(NotificationManager::create(defaults, {})->notificationsEnabled());
  defaults.setBoolean(AppSettings::notificationsEnabledKey, true);
  EXPECT_TRUE(NotificationManager::create(defaults, {})->notificationsEnabled());
}

TEST_F(NotificationManagerTest, TurnsOnOnlyWhenAServiceIsOnTheBus) {
  RegisteredApplication application(true);
  ASSERT_TRUE(application.ready(true)) << "no session bus to register on";
  // The absent name comes first, so a candidate without an owner must not end the search.
  auto manager = NotificationManager::create(defaults, {absentServiceName, presentServiceName});
  int changes = 0;
  manager->signalChanged().connect([&] { ++changes; });
  manager->setNotificationsEnabled(true);
  EXPECT_TRUE(manager->requestPending());
  EXPECT_FALSE(manager->notificationsEnabled());
  // A second request while the first is pending changes nothing.
  manager->setNotificationsEnabled(true);
  ASSERT_TRUE(waitFor([&] { return !manager->requestPending(); }));
  EXPECT_TRUE(manager->notificationsEnabled());
  EXPECT_EQ(manager->settingsMessage(), std::nullopt);
  EXPECT_EQ(storedFlag(), true);
  EXPECT_EQ(changes, 1);
}

TEST_F(NotificationManagerTest, RefusalStoresOffAndExplainsUntilTurnedOff) {
  RegisteredApplication application(false);
  ASSERT_TRUE(application.ready(false)) << "no session bus to register on";
  auto manager = NotificationManager::create(defaults, {absentServiceName});
  manager->setNotificationsEnabled(true);
  ASSERT_TRUE(waitFor([&] { return !manager->requestPending(); }));
  EXPECT_FALSE(manager->notificationsEnabled());
  EXPECT_EQ(manager->settingsMessage(), NotificationManager::refusedMessage());
  EXPECT_EQ(storedFlag(), false);

  // The flag is already off here, yet turning off still has an effect: it clears the refusal
  // message.
  manager->setNotificationsEnabled(false);
  EXPECT_EQ(manager->settingsMessage(), std::nullopt);
  EXPECT_EQ(storedFlag(), false);
}

TEST_F(NotificationManagerTest, TurningOffWhileACheckIsPendingWins) {
  RegisteredApplication application(true);
  ASSERT_TRUE(application.ready(true)) << "no session bus to register on";
  auto manager = NotificationManager::create(defaults, {presentServiceName});
  manager->setNotificationsEnabled(true);
  manager->setNotificationsEnabled(false);
  EXPECT_FALSE(manager->requestPending());
  // The loop has not turned since the request, and the service exists, so the withdrawn check
  // could still answer yes. The 300 ms give such an answer time to arrive and show that it changes
  // nothing.
  test::runFor(std::chrono::milliseconds(300));
  EXPECT_FALSE(manager->notificationsEnabled());
  EXPECT_EQ(storedFlag(), false);
}

TEST_F(NotificationManagerTest, SwitchShowsTheManagersAnswerNotTheClick) {
  RegisteredApplication application(false);
  ASSERT_TRUE(application.ready(false)) << "no session bus to register on";
  auto manager = NotificationManager::create(defaults, {absentServiceName});
  NotificationSettingsSection section(manager);
  EXPECT_FALSE(section.messageRow().get_visible());
  section.enabledSwitch().set_active(true);
  ASSERT_TRUE(waitFor([&] { return !manager->requestPending(); }));
  // A GtkSwitch has two values: active is where the slider stands, state is the setting behind it.
  // A refusal has to take both back to off.
  EXPECT_FALSE(section.enabledSwitch().get_active());
  EXPECT_FALSE(section.enabledSwitch().get_state());
  EXPECT_TRUE(section.messageRow().get_visible());
  EXPECT_EQ(std::string(section.messageLabel().get_text()), NotificationManager::refusedMessage());
  EXPECT_EQ(storedFlag(), false);
}

TEST_F(NotificationManagerTest, SwitchTurnsOnOnceTheServiceAnswers) {
  RegisteredApplication application(true);
  ASSERT_TRUE(application.ready(true)) << "no session bus to register on";
  auto manager = NotificationManager::create(defaults, {presentServiceName});
  NotificationSettingsSection section(manager);
  section.enabledSwitch().set_active(true);
  // The slider has moved, but the state waits for the answer.
  EXPECT_FALSE(section.enabledSwitch().get_state());
  ASSERT_TRUE(waitFor([&] { return !manager->requestPending(); }));
  EXPECT_TRUE(section.enabledSwitch().get_state());
  EXPECT_TRUE(section.enabledSwitch().get_active());
  EXPECT_EQ(storedFlag(), true);
  section.enabledSwitch().set_active(false);
  EXPECT_FALSE(section.enabledSwitch().get_state());
  EXPECT_EQ(storedFlag(), false);
}

TEST(NotificationManagerWithoutApplication, ChildStoresOffAndSaysNotificationsAreUnavailable) {
  if (!test::FreshProcess::isChild()) GTEST_SKIP() << "runs in a fresh process";
  test::initGtkOnce();
  ASSERT_EQ(g_application_get_default(), nullptr);
  test::TemporaryDirectory folder;
  UserDefaults defaults(folder / "defaults.json");
  // Starts from a stored true, so the final false must have been written by the request.
  defaults.setBoolean(AppSettings::notificationsEnabledKey, true);
  auto manager = NotificationManager::create(defaults);
  manager->setNotificationsEnabled(true);
  // Without a default application the refusal comes within the call, so nothing is waited for.
  EXPECT_FALSE(manager->requestPending());
  EXPECT_FALSE(manager->notificationsEnabled());
  EXPECT_EQ(manager->settingsMessage(), NotificationManager::unavailableMessage());
  EXPECT_EQ(defaults.boolean(AppSettings::notificationsEnabledKey), false);
}

TEST(NotificationManagerWithoutApplication, StoresOffAndSaysNotificationsAreUnavailable) {
  if (test::FreshProcess::isChild()) GTEST_SKIP();
  // The suite and test name are given as a string, so renaming the child test means changing it
  // here too.
  const auto result = test::FreshProcess::run(
      "NotificationManagerWithoutApplication.ChildStoresOffAndSaysNotificationsAreUnavailable", {});
  EXPECT_TRUE(result.passed) << result.output;
}

}  // namespace
}  // namespace kvn
