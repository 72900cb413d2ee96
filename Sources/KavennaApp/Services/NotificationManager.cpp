/*
 * Switches reminder notifications on and off, posts them and keeps the launcher badge's count.
 * Switching on asks the session bus which names are running and, if none matches, which can be
 * started; the replies arrive later, pass through namesListed() and end in finishCheck(). While
 * such a check runs, cancellable_ is non-null, which makes it both the pending mark and the means
 * to drop the check. Each outcome is stored in the defaults first and then announced through
 * publish().
 */
#include "KavennaApp/Services/NotificationManager.hpp"

#include <algorithm>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KVNPlatform/Base/GLibPtr.hpp"
#include "KVNPlatform/Base/Logger.hpp"
#include "KavennaApp/Services/AppSettings.hpp"

namespace kvn {

namespace {

// namesListed() tells the first round from the second by comparing pointers, not text, so calls
// must pass these constants themselves.
constexpr const char* listNamesMethod = "ListNames";
constexpr const char* listActivatableNamesMethod = "ListActivatableNames";

// What a bus call in flight needs when it answers: the manager, unless it is gone, and the
// connection it asked, for the next call.
struct PendingCall {
  std::weak_ptr<NotificationManager> manager;
  // Carries a reference taken in listNames() and given back at the end of the reply callback.
  GDBusConnection* connection;
  const char* method;
};

}  // namespace

std::vector<std::string> NotificationManager::standardServiceNames() {
  return {"org.gtk.Notifications", "org.freedesktop.Notifications", "org.freedesktop.portal.Desktop"};
}

std::shared_ptr<NotificationManager> NotificationManager::create(
    UserDefaults& defaults, std::vector<std::string> serviceNames) {
  // The constructor is private, which rules out std::make_shared; shared ownership is needed
  // because listNames() calls weak_from_this().
  return std::shared_ptr<NotificationManager>(
      new NotificationManager(defaults, std::move(serviceNames)));
}

// A stored true is taken over as it stands; the bus is asked only when
// setNotificationsEnabled(true) is called.
NotificationManager::NotificationManager(UserDefaults& defaults,
                                         std::vector<std::string> serviceNames)
    : defaults_(defaults),
      serviceNames_(std::move(serviceNames)),
      notificationsEnabled_(defaults.boolean(AppSettings::notificationsEnabledKey)
                                .value_or(AppSettings::defaultNotificationsEnabled)) {}

NotificationManager::~NotificationManager() {
  // GIO still calls back for a cancelled call. The weak pointer no longer locks by then, so the
  // callback only frees its PendingCall and the connection reference.
  if (cancellable_) {
    g_cancellable_cancel(cancellable_);
    g_clear_object(&cancellable_);
  }
}

std::string NotificationManager::refusedMessage() {
  return KVNLocalization::text(
      "通知が許可されていません。「デスクトップの設定 > "
      "通知」でこのアプリの通知を許可してから、もう一度オンにしてください。");
}

std::string NotificationManager::unavailableMessage() {
  return KVNLocalization::text(
      "アプリケーション ID なしで起動しているため、通知を使えません。ランチャーアイコンの撮影待ち"
      "件数バッジは表示されます。");
}

void NotificationManager::setNotificationsEnabled(bool enabled) {
  if (!enabled) {
    // Cleared before publish(), so handlers of the signal already see requestPending() as false.
    if (cancellable_) {
      g_cancellable_cancel(cancellable_);
      g_clear_object(&cancellable_);
    }
    defaults_.setBoolean(AppSettings::notificationsEnabledKey, false);
    publish(false, std::nullopt);
    return;
  }
  if (cancellable_) return;

  GApplication* application = g_application_get_default();
  GDBusConnection* connection = nullptr;
  // GApplication allows its connection to be asked for only after registration, hence the order of
  // these tests. The result can still be null, which is treated like a missing application.
  if (application && g_application_get_application_id(application) &&
      g_application_get_is_registered(application)) {
    connection = g_application_get_dbus_connection(application);
  }
  if (!connection) {
    defaults_.setBoolean(AppSettings::notificationsEnabledKey, false);
    publish(false, unavailableMessage());
    return;
  }
  startCheck(connection);
}

void NotificationManager::startCheck(GDBusConnection* connection) {
  cancellable_ = g_cancellable_new();
  listNames(connection, listNamesMethod);
}

void NotificationManager::listNames(GDBusConnection* connection, const char* method) {
  auto* call = new PendingCall{weak_from_this(), connection, method};
  // Held until the callback is done with the connection, including the second call that
  // namesListed() may start on it.
  g_object_ref(connection);
  g_dbus_connection_call(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
      nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, busCallTimeoutMilliseconds,
      cancellable_,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Taking ownership first frees the PendingCall on every path, also after a cancel or when
        // the manager is gone.
        std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
        GError* error = nullptr;
        const GVariantPtr reply(
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
        // A cancelled call must change nothing, since the switch-off has already stored and
        // announced its result. Any other failure, such as a timeout, goes on with a null reply
        // and ends as not available. Read before g_clear_error() resets the error.
        const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        g_clear_error(&error);
        if (auto manager = call->manager.lock(); manager && !cancelled) {
          manager->namesListed(call->connection, call->method, reply.get());
        }
        g_object_unref(call->connection);
      },
      call);
}

void NotificationManager::namesListed(GDBusConnection* connection, const char* method,
                                      GVariant* reply) {
  bool found = false;
  if (reply) {
    GVariantIter* names = nullptr;
    g_variant_get(reply, "(as)", &names);
    const gchar* name = nullptr;
    // "&s" lends a pointer into the reply's own data, so the name is not freed and is valid only
    // while the reply lives.
    while (!found && g_variant_iter_next(names, "&s", &name)) {
      found = std::find(serviceNames_.begin(), serviceNames_.end(), name) != serviceNames_.end();
    }
    g_variant_iter_free(names);
  }
  // A service that is not running may still be started by the bus when a notification is sent.
  if (!found && reply && method == listNamesMethod) {
    // The second round runs under the same cancellable_, so one cancel stops either. For example,
    // if org.freedesktop.Notifications is only startable, the first round finds nothing, the
    // second finds it, and finishCheck(true) follows. The second method never leads back here, so
    // there are at most two calls.
    listNames(connection, listActivatableNamesMethod);
    return;
  }
  finishCheck(found);
}

void NotificationManager::finishCheck(bool available) {
  // Ends the pending state before the signal, so a handler may start a new check at once.
  g_clear_object(&cancellable_);
  defaults_.setBoolean(AppSettings::notificationsEnabledKey, available);
  publish(available, available ? std::nullopt : std::optional(refusedMessage()));
}

// Emits even when neither value differs, as when switching off twice. Storing the setting is left
// to the callers.
void NotificationManager::publish(bool enabled, std::optional<std::string> message) {
  notificationsEnabled_ = enabled;
  settingsMessage_ = std::move(message);
  changed_.emit();
}

// ---- Capture reminders and the launcher badge ----

void NotificationManager::start(std::function<bool()> isFrontmost) {
  if (badge_) return;
  isFrontmost_ = std::move(isFrontmost);
  badge_ = std::make_unique<LauncherBadge>(launcherEntryURI);
  // Shows a count that came in before the start: after setCaptureWaitingCount(3) without a badge,
  // the 3 was only kept and appears now.
  badge_->setCount(captureWaitingCount_);
}

void NotificationManager::setCaptureWaitingCount(std::int64_t count) {
  captureWaitingCount_ = count;
  if (badge_) badge_->setCount(count);
}

void NotificationManager::notifyCaptureReminders(std::int64_t count) {
  // This count is the number of newly waiting pages and leaves captureWaitingCount_ and the badge
  // untouched.
  if (count < 1 || !notificationsEnabled_) return;
  GApplication* application = g_application_get_default();
  if (!application || !g_application_get_application_id(application) ||
      !g_application_get_is_registered(application) ||
      !g_application_get_dbus_connection(application)) {
    return;
  }
  // The main window's notice says the same; a notification would only repeat it.
  if (isFrontmost_ && isFrontmost_()) return;
  const GObjectPtr<GNotification> notification(
      g_notification_new(KVNLocalization::text("撮影待ちがあります").c_str()));
  g_notification_set_body(
      notification.get(),
      KVNLocalization::text("%lld 件のページが撮影待ちに入りました。", {count}).c_str());
  // GNotification accepts only application-wide actions, which are named with the "app." prefix.
  const std::string action = std::string("app.") + showCaptureWaitingActionName;
  g_notification_set_default_action(notification.get(), action.c_str());
  const GCharPtr uuid(g_uuid_string_random());
  const std::string identifier = std::string("capture-reminder-") + uuid.get();
  g_application_send_notification(application, identifier.c_str(), notification.get());
  // Sending reports no result, so this line records the hand-over, not that the notification was
  // displayed.
  Logger::schedule().info(KVNLocalization::text("撮影待ちの通知を送りました"));
}

}  // namespace kvn
