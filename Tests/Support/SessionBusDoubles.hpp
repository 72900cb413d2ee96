#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gio/gio.h>

#include "Support/MainLoop.hpp"

// Stand-ins for desktop services on the private session bus that scripts/with-display gives the
// display tests: each has a connection of its own, so the program under test reaches it through
// the bus as it would reach the real service. Main thread only; their calls are answered while
// the test runs the main loop.
namespace kvn::test {

// A new connection to the session bus, or null without one.
inline GDBusConnection* newSessionBusConnection() {
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!address) return nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  g_free(address);
  return connection;
}

// The session bus's address, empty without one.
inline std::string sessionBusAddress() {
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  std::string text = address ? address : "";
  g_free(address);
  return text;
}

// Owns a well-known name on a connection of its own and exports one object; released on
// destruction.
class OwnedBusObject {
 public:
  OwnedBusObject(const char* name, const char* path, const char* introspection,
                 GDBusInterfaceMethodCallFunc onCall, void* data)
      : path_(path) {
    connection_ = newSessionBusConnection();
    if (!connection_) return;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, nullptr);
    static const GDBusInterfaceVTable vtable = {};
    GDBusInterfaceVTable* table = new GDBusInterfaceVTable(vtable);
    table->method_call = onCall;
    vtable_ = table;
    registration_ = g_dbus_connection_register_object(connection_, path, node->interfaces[0], table,
                                                      data, nullptr, nullptr);
    interface_ = node->interfaces[0]->name;
    g_dbus_node_info_unref(node);
    ownerID_ = g_bus_own_name_on_connection(
        connection_, name, G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer owned) { *static_cast<bool*>(owned) = true; },
        nullptr, &owned_, nullptr);
    waitUntil([this] { return owned_; });
  }
  ~OwnedBusObject() {
    if (ownerID_) g_bus_unown_name(ownerID_);
    if (registration_) g_dbus_connection_unregister_object(connection_, registration_);
    if (connection_) {
      g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
    delete vtable_;
  }
  OwnedBusObject(const OwnedBusObject&) = delete;
  OwnedBusObject& operator=(const OwnedBusObject&) = delete;

  bool ready() const { return owned_; }

  // Emits a signal of the object's interface; `parameters` is consumed.
  void emit(const char* signal, GVariant* parameters) {
    g_dbus_connection_emit_signal(connection_, nullptr, path_.c_str(), interface_.c_str(), signal,
                                  parameters, nullptr);
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
  }

 private:
  std::string path_;
  std::string interface_;
  GDBusConnection* connection_ = nullptr;
  GDBusInterfaceVTable* vtable_ = nullptr;
  guint registration_ = 0;
  guint ownerID_ = 0;
  bool owned_ = false;
};

// A freedesktop notification server that shows nothing and records every notification.
class RecordingNotificationServer {
 public:
  struct Notification {
    std::uint32_t id;
    std::string appName;
    std::string summary;
    std::string body;
    // Action keys and labels, alternating, as sent.
    std::vector<std::string> actions;
  };

  RecordingNotificationServer()
      : object_("org.freedesktop.Notifications", "/org/freedesktop/Notifications", introspection,
                onCall, this) {}

  bool ready() const { return object_.ready(); }
  const std::vector<Notification>& notifications() const { return notifications_; }

  // The user clicks the notification: its default action.
  void clickDefaultAction(std::uint32_t id) {
    object_.emit("ActionInvoked", g_variant_new("(us)", id, "default"));
  }

 private:
  static constexpr const char* introspection = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>)";

  static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                     const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                     gpointer data) {
    auto* server = static_cast<RecordingNotificationServer*>(data);
    const std::string name = method;
    if (name == "GetCapabilities") {
      const gchar* capabilities[] = {"actions", "body", nullptr};
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(^as)", capabilities));
    } else if (name == "Notify") {
      const gchar *appName = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
      guint32 replaces = 0;
      GVariantIter* actions = nullptr;
      GVariantIter* hints = nullptr;
      gint32 timeout = 0;
      g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &appName, &replaces, &icon, &summary,
                    &body, &actions, &hints, &timeout);
      Notification notification{.id = static_cast<std::uint32_t>(server->notifications_.size() + 1),
                                .appName = appName,
                                .summary = summary,
                                .body = body,
                                .actions = {}};
      const gchar* action = nullptr;
      while (g_variant_iter_next(actions, "&s", &action)) notification.actions.push_back(action);
      g_variant_iter_free(actions);
      g_variant_iter_free(hints);
      server->notifications_.push_back(notification);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", notification.id));
    } else if (name == "CloseNotification") {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(ssss)", "Recorder", "Kavenna tests", "1", "1.2"));
    }
  }

  std::vector<Notification> notifications_;
  OwnedBusObject object_;
};

// A freedesktop file manager that shows nothing and records the items it was asked to show.
class RecordingFileManager {
 public:
  RecordingFileManager()
      : object_("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", introspection,
                onCall, this) {}
  bool ready() const { return object_.ready(); }
  // The URIs of every ShowItems call, in order.
  const std::vector<std::vector<std::string>>& shownItems() const { return shown_; }

 private:
  static constexpr const char* introspection = R"(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>)";
  static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* manager = static_cast<RecordingFileManager*>(data);
    GVariantIter* uris = nullptr;
    const gchar* startup = nullptr;
    g_variant_get(parameters, "(as&s)", &uris, &startup);
    std::vector<std::string> shown;
    const gchar* uri = nullptr;
    while (g_variant_iter_next(uris, "&s", &uri)) shown.push_back(uri);
    g_variant_iter_free(uris);
    manager->shown_.push_back(std::move(shown));
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  std::vector<std::vector<std::string>> shown_;
  OwnedBusObject object_;
};

// logind's manager object, as far as its sleep announcement goes.
class StandInLogind {
 public:
  StandInLogind()
      : object_("org.freedesktop.login1", "/org/freedesktop/login1", introspection, onCall,
                nullptr) {}
  bool ready() const { return object_.ready(); }
  // The announcement before sleep (true) and after waking (false).
  void announcePrepareForSleep(bool goingToSleep) {
    object_.emit("PrepareForSleep", g_variant_new("(b)", goingToSleep));
  }

 private:
  static constexpr const char* introspection = R"(<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="CanSuspend"><arg type="s" direction="out"/></method>
    <signal name="PrepareForSleep"><arg type="b"/></signal>
  </interface>
</node>)";
  static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                     GVariant*, GDBusMethodInvocation* invocation, gpointer) {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", "no"));
  }

  OwnedBusObject object_;
};

// Records the launcher-entry signals on the session bus, as a dock would see them.
class LauncherEntryRecorder {
 public:
  struct Update {
    std::string appURI;
    std::optional<std::int64_t> count;
    std::optional<bool> countVisible;
  };

  LauncherEntryRecorder() {
    connection_ = newSessionBusConnection();
    if (!connection_) return;
    subscription_ = g_dbus_connection_signal_subscribe(
        connection_, nullptr, "com.canonical.Unity.LauncherEntry", "Update", nullptr, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, onSignal, this, nullptr);
    // The match rule is in place once the bus has answered a call made after it.
    g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  }
  ~LauncherEntryRecorder() {
    if (!connection_) return;
    g_dbus_connection_signal_unsubscribe(connection_, subscription_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  LauncherEntryRecorder(const LauncherEntryRecorder&) = delete;
  LauncherEntryRecorder& operator=(const LauncherEntryRecorder&) = delete;

  bool ready() const { return connection_ != nullptr; }
  const std::vector<Update>& updates() const { return updates_; }
  // The count of the last update, none before the first.
  std::optional<std::int64_t> lastCount() const {
    return updates_.empty() ? std::nullopt : updates_.back().count;
  }

 private:
  static void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                       GVariant* parameters, gpointer data) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv})"))) return;
    const gchar* uri = nullptr;
    GVariant* properties = nullptr;
    g_variant_get(parameters, "(&s@a{sv})", &uri, &properties);
    Update update{.appURI = uri, .count = std::nullopt, .countVisible = std::nullopt};
    gint64 count = 0;
    if (g_variant_lookup(properties, "count", "x", &count)) update.count = count;
    gboolean visible = FALSE;
    if (g_variant_lookup(properties, "count-visible", "b", &visible)) update.countVisible = visible;
    g_variant_unref(properties);
    static_cast<LauncherEntryRecorder*>(data)->updates_.push_back(update);
  }

  GDBusConnection* connection_ = nullptr;
  guint subscription_ = 0;
  std::vector<Update> updates_;
};

}  // namespace kvn::test
