/*
 * Asks the session bus daemon, with blocking calls, which process owns an application's name, and
 * can then send that owner an Activate call. find() needs two answers in turn, whether the name
 * has an owner and then the owner's process id, and gives up at the first that fails. activate()
 * gets the bus anew and derives the object path from the stored id, so an instance holds no
 * connection.
 */
#include "KVNPlatform/Instance/RunningInstance.hpp"

#include <gio/gio.h>

#include "KVNPlatform/Base/GLibPtr.hpp"

namespace kvn {

namespace {

// A bus call that gets no answer within this time is treated as no answer at all: a hung bus
// must not keep the launch from going on.
constexpr int callTimeoutMilliseconds = 2000;

GObjectPtr<GDBusConnection> sessionBus() {
  return GObjectPtr<GDBusConnection>(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
}

// Calls a method of the bus daemon itself with one text argument.
GVariantPtr callBusDaemon(GDBusConnection* bus, const char* method, const std::string& name,
                          const GVariantType* replyType) {
  return GVariantPtr(g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", method,
                                     g_variant_new("(s)", name.c_str()), replyType,
                                     G_DBUS_CALL_FLAGS_NONE, callTimeoutMilliseconds, nullptr,
                                     nullptr));
}

}  // namespace

std::optional<RunningInstance> RunningInstance::find(const std::string& applicationID) {
  const GObjectPtr<GDBusConnection> bus = sessionBus();
  if (!bus) return std::nullopt;
  const GVariantPtr owned =
      callBusDaemon(bus.get(), "NameHasOwner", applicationID, G_VARIANT_TYPE("(b)"));
  if (!owned) return std::nullopt;
  gboolean hasOwner = FALSE;
  g_variant_get(owned.get(), "(b)", &hasOwner);
  if (!hasOwner) return std::nullopt;
  // The owner can quit between the two calls; the bus then answers with an error, the reply is
  // null and the result is the same as for no owner.
  const GVariantPtr pid = callBusDaemon(bus.get(), "GetConnectionUnixProcessID", applicationID,
                                        G_VARIANT_TYPE("(u)"));
  if (!pid) return std::nullopt;
  guint32 value = 0;
  g_variant_get(pid.get(), "(u)", &value);
  // The id arrives unsigned but is stored as a signed 32-bit number: above 2147483647 the cast
  // would turn negative, and 0 names no process.
  if (value == 0 || value > G_MAXINT32) return std::nullopt;
  return RunningInstance(applicationID, static_cast<std::int32_t>(value));
}

bool RunningInstance::activate() const {
  const GObjectPtr<GDBusConnection> bus = sessionBus();
  if (!bus) return false;
  const std::string path = objectPath(applicationID_);
  GVariantBuilder platformData;
  g_variant_builder_init(&platformData, G_VARIANT_TYPE("a{sv}"));
  const GVariantPtr reply(g_dbus_connection_call_sync(
      bus.get(), applicationID_.c_str(), path.c_str(), "org.freedesktop.Application", "Activate",
      g_variant_new("(a{sv})", &platformData), nullptr, G_DBUS_CALL_FLAGS_NONE,
      callTimeoutMilliseconds, nullptr, nullptr));
  // The reply's content is ignored; an error or a timeout leaves it null.
  return reply != nullptr;
}

std::string RunningInstance::objectPath(const std::string& applicationID) {
  std::string path = "/" + applicationID;
  // For example, "org.example.my-app" gives "/org/example/my_app".
  for (char& c : path) {
    if (c == '.') c = '/';
    if (c == '-') c = '_';
  }
  return path;
}

}  // namespace kvn
