#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <gio/gio.h>

#include "KVNPlatform/Base/GLibPtr.hpp"
#include "KVNPlatform/Instance/RunningInstance.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace kvn {
namespace {

TEST(RunningInstance, ObjectPathFollowsGApplication) {
  struct Case {
    const char* applicationID;
    const char* path;
  };
  const Case cases[] = {
      {"com.tavimoro.Kavenna", "/com/tavimoro/Kavenna"},
      {"org.example.my-app", "/org/example/my_app"},
      {"a.b", "/a/b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunningInstance::objectPath(c.applicationID), c.path) << c.applicationID;
  }
}

// Sets an environment variable for the life of the object and puts back what it was.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value, /*overwrite=*/1);
  }
  ~ScopedEnvironment() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A private session bus of the test's own (a dbus-daemon that GLib starts and stops), so the test
// runs the same wherever it runs, with or without a desktop session.
class PrivateSessionBus {
 public:
  PrivateSessionBus() : bus_(g_test_dbus_new(G_TEST_DBUS_NONE)) { g_test_dbus_up(bus_.get()); }
  ~PrivateSessionBus() { g_test_dbus_down(bus_.get()); }
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

 private:
  GObjectPtr<GTestDBus> bus_;
};

TEST(RunningInstance, FindsTheOwnerOfTheNameAndNothingWithoutOne) {
  const std::string name = "org.example.KavennaTest.p" + std::to_string(::getpid());
  test::TemporaryDirectory folder;
  {
    // Without a session bus there is never another copy.
    const std::string nowhere = "unix:path=" + (folder / "no-bus").string();
    const ScopedEnvironment noBus("DBUS_SESSION_BUS_ADDRESS", nowhere.c_str());
    EXPECT_FALSE(RunningInstance::find(name));
  }

  const ScopedEnvironment keptAddress("DBUS_SESSION_BUS_ADDRESS", "");
  const PrivateSessionBus session;
  const GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  ASSERT_TRUE(bus) << "the private session bus did not start";
  // A bus on which nobody owns the name: no other copy.
  EXPECT_FALSE(RunningInstance::find(name));

  // This process owns the name: the bus names this process as its owner.
  GVariantPtr reply(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", name.c_str(), 0u), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
  ASSERT_TRUE(reply);
  const std::optional<RunningInstance> found = RunningInstance::find(name);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->pid(), ::getpid());
  // Nobody answers the application interface here, so activation reports failure.
  EXPECT_FALSE(found->activate());
}

}  // namespace
}  // namespace kvn
