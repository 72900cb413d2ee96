/*
 * Connects to a bus asynchronously, subscribes to logind's sleep signal and calls didWake when the
 * signal says that sleep is over. The constructor starts one of two connection calls, both of
 * which lead to onConnected(); that stores the connection in the shared state, subscribes, and
 * asks the bus whether logind is there, which onLogindOwner() uses for logging alone. The pending
 * calls hold weak references, so destroying the monitor destroys the state, which cancels them and
 * unsubscribes.
 */
#include "KVNPlatform/Session/WakeMonitor.hpp"

#include <utility>

#include <fmt/format.h>
#include <gio/gio.h>

#include "KVNPlatform/Base/GLibPtr.hpp"
#include "KVNPlatform/Base/Logger.hpp"

namespace kvn {

struct WakeMonitor::State {
  std::function<void()> didWake;
  GCancellable* cancellable = g_cancellable_new();
  GDBusConnection* connection = nullptr;
  guint subscription = 0;

  ~State() {
    g_cancellable_cancel(cancellable);
    g_object_unref(cancellable);
    if (connection) {
      // The bus connection is shared and can outlive this state, so dropping the reference would
      // not end the subscription, whose data is a raw pointer to the state. An id of 0 means that
      // none was made.
      if (subscription) g_dbus_connection_signal_unsubscribe(connection, subscription);
      g_object_unref(connection);
    }
  }
};

namespace {

using WeakState = std::weak_ptr<WakeMonitor::State>;

// Said once per monitor, at notice level: the program then checks reminders on its timer only.
void logNoWakes(const std::string& reason) {
  Logger::schedule().notice(fmt::format(
      "Wakes from sleep cannot be received ({}); capture reminders run on the periodic check only.",
      reason));
}

void onPrepareForSleep(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                       GVariant* parameters, gpointer data) {
  // The format string below must match the signal's type, so a signal with other parameters is
  // ignored.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
  gboolean goingToSleep = TRUE;
  g_variant_get(parameters, "(b)", &goingToSleep);
  if (goingToSleep) return;
  // The subscription ends with the state, so the state is alive here.
  auto* state = static_cast<WakeMonitor::State*>(data);
  if (state->didWake) state->didWake();
}

void onLogindOwner(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<WeakState> weak(static_cast<WeakState*>(data));
  GError* error = nullptr;
  const GVariantPtr reply(
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
  const GErrorPtr failure(error);
  // A destroyed monitor must not log, and a cancelled call says nothing about logind.
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) || !weak->lock()) return;
  // Stays FALSE when the call failed, so a failed question is logged like a missing owner.
  gboolean owned = FALSE;
  if (reply) g_variant_get(reply.get(), "(b)", &owned);
  if (!owned) logNoWakes("logind is not running");
}

void onConnected(GObject*, GAsyncResult* result, gpointer data, bool fromAddress) {
  std::unique_ptr<WeakState> weak(static_cast<WeakState*>(data));
  GError* error = nullptr;
  // Each way of connecting has its own finish function, and the result must go to the one that
  // matches the call that started it.
  GDBusConnection* connection = fromAddress ? g_dbus_connection_new_for_address_finish(result, &error)
                                            : g_bus_get_finish(result, &error);
  const GErrorPtr failure(error);
  const std::shared_ptr<WakeMonitor::State> state = weak->lock();
  if (!connection) {
    if (state && !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      logNoWakes(fmt::format("no connection to the system bus: {}", error ? error->message : ""));
    }
    return;
  }
  if (!state) {
    g_object_unref(connection);
    return;
  }
  state->connection = connection;
  // The callback gets the plain state pointer, as a strong reference held here would keep the
  // state from ever being destroyed.
  state->subscription = g_dbus_connection_signal_subscribe(
      connection, WakeMonitor::logindName, WakeMonitor::managerInterface,
      WakeMonitor::prepareForSleepSignal, WakeMonitor::logindPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, onPrepareForSleep, state.get(), nullptr);
  // The answer only decides whether a line is logged; the subscription stays in place either way.
  g_dbus_connection_call(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", "NameHasOwner",
                         g_variant_new("(s)", WakeMonitor::logindName), G_VARIANT_TYPE("(b)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, state->cancellable, onLogindOwner,
                         new WeakState(state));
}

}  // namespace

WakeMonitor::WakeMonitor(std::function<void()> didWake, std::optional<std::string> busAddress)
    : state_(std::make_shared<State>()) {
  state_->didWake = std::move(didWake);
  if (busAddress) {
    // A connection made by address does not register with a bus by itself: the message-bus flag
    // makes GDBus send the Hello call that gives it a unique name.
    g_dbus_connection_new_for_address(
        busAddress->c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, state_->cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          onConnected(source, result, data, true);
        },
        new WeakState(state_));
  } else {
    g_bus_get(
        G_BUS_TYPE_SYSTEM, state_->cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          onConnected(source, result, data, false);
        },
        new WeakState(state_));
  }
}

WakeMonitor::~WakeMonitor() = default;

// Stays false while the connection is pending and after it failed, since only onConnected() sets
// the id.
bool WakeMonitor::isListening() const { return state_->subscription != 0; }

}  // namespace kvn
