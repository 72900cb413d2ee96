#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include <gio/gio.h>

#include "KVNPlatform/Base/GLibPtr.hpp"
#include "KVNPlatform/Instance/RunningInstance.hpp"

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

TEST(RunningInstance, FindsTheOwnerOfTheNameAndNothingWithoutOne) {
  const GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  const std::string name = "org.example.KavennaTest.p" + std::to_string(::getpid());
  // Without a session bus there is never another copy.
  EXPECT_FALSE(RunningInstance::find(name));
  if (!bus) GTEST_SKIP() << "needs a session bus";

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
