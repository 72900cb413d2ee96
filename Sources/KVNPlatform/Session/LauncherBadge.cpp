/*
 * Broadcasts the launcher count as a D-Bus signal once an asynchronous bus lookup has delivered a
 * connection. The constructor's callback and setCount() both end in State::send(), which compares
 * the wanted count with the last one sent, so either may come first. The badge holds the lasting
 * strong reference to the state and the callback only a weak one, so a pending lookup does not
 * keep the state alive.
 */
#include "KVNPlatform/Session/LauncherBadge.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include <gio/gio.h>

#include "KVNPlatform/Base/GLibPtr.hpp"

namespace kvn {

struct LauncherBadge::State {
  std::string appURI;
  GCancellable* cancellable = g_cancellable_new();
  GDBusConnection* connection = nullptr;
  // The count to show, and the count the listeners were last sent.
  std::int64_t count = 0;
  std::optional<std::int64_t> sent;

  ~State() {
    g_cancellable_cancel(cancellable);
    g_object_unref(cancellable);
    if (connection) g_object_unref(connection);
  }

  void send() {
    // An empty `sent` equals no count, so the first send goes out even for 0, with count-visible
    // false.
    if (!connection || sent == count) return;
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "count",
                          g_variant_new_int64(static_cast<gint64>(count)));
    g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(count > 0));
    GError* error = nullptr;
    g_dbus_connection_emit_signal(connection, nullptr, objectPath, interfaceName, signalName,
                                  g_variant_new("(sa{sv})", appURI.c_str(), &properties), &error);
    const GErrorPtr failure(error);
    // A signal that could not be sent is tried again at the next count.
    if (!error) sent = count;
  }
};

LauncherBadge::LauncherBadge(std::string appURI) : state_(std::make_shared<State>()) {
  state_->appURI = std::move(appURI);
  g_bus_get(
      G_BUS_TYPE_SESSION, state_->cancellable,
      [](GObject*, GAsyncResult* result, gpointer data) {
        // Frees the heap-allocated weak reference on every return path, a cancelled lookup
        // included.
        std::unique_ptr<std::weak_ptr<State>> weak(static_cast<std::weak_ptr<State>*>(data));
        GError* error = nullptr;
        GDBusConnection* connection = g_bus_get_finish(result, &error);
        const GErrorPtr failure(error);
        const std::shared_ptr<State> state = weak->lock();
        if (!connection) return;
        // The finish call returned a reference of its own, dropped here because no state is left
        // to take it over.
        if (!state) {
          g_object_unref(connection);
          return;
        }
        state->connection = connection;
        state->send();
      },
      new std::weak_ptr<State>(state_));
}

LauncherBadge::~LauncherBadge() = default;

void LauncherBadge::setCount(std::int64_t count) {
  state_->count = std::max<std::int64_t>(count, 0);
  state_->send();
}

}  // namespace kvn
