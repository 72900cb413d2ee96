#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gio/gio.h>
#include <sigc++/signal.h>

#include "KVNPlatform/Defaults/UserDefaults.hpp"
#include "KVNPlatform/Session/LauncherBadge.hpp"

namespace kvn {

// The capture-reminder notification setting and whether notifications can be shown. Reminder
// notifications go out as GNotification through the running application; they can be shown
// when the application is registered on the session bus under its application id and a
// notification service is there (running or startable). Turning notifications on checks that
// asynchronously, the way the request for permission is made elsewhere; the setting is stored
// as on only when the check succeeds.
//
// Main thread only. Made through create(), since a check in flight holds a weak reference.
class NotificationManager : public std::enable_shared_from_this<NotificationManager> {
 public:
  // The session-bus names through which GNotification reaches a notification service: GTK's
  // own service, the freedesktop notification server, and the desktop portal.
  static std::vector<std::string> standardServiceNames();

  // How long the bus may take to list its names before the check counts as failed.
  static constexpr int busCallTimeoutMilliseconds = 5000;

  // A manager storing its setting in `defaults`, which must outlive it, that counts
  // notifications as available when one of `serviceNames` is on the session bus; tests name
  // services that are there or not to fix the answer.
  static std::shared_ptr<NotificationManager> create(
      UserDefaults& defaults, std::vector<std::string> serviceNames = standardServiceNames());

  ~NotificationManager();
  NotificationManager(const NotificationManager&) = delete;
  NotificationManager& operator=(const NotificationManager&) = delete;

  // True when reminder notifications are on; initially the stored setting, off when absent.
  bool notificationsEnabled() const { return notificationsEnabled_; }
  // A notice for the notification setting's row: set when notifications cannot be shown,
  // cleared when they are turned on successfully or turned off.
  const std::optional<std::string>& settingsMessage() const { return settingsMessage_; }
  // A check started by turning notifications on has not answered yet.
  bool requestPending() const { return cancellable_ != nullptr; }

  // Off: stores off, clears the notice and drops a check in flight, whose answer then changes
  // nothing. On: ignored while a check is in flight; without a registered application, stores
  // off and says why; otherwise starts the check, after which the setting is stored as on, or
  // as off with the refusal notice.
  void setNotificationsEnabled(bool enabled);

  // Emitted after notificationsEnabled() or settingsMessage() changed.
  sigc::signal<void()>& signalChanged() { return changed_; }

  // The notice when no notification service answers.
  static std::string refusedMessage();
  // The notice when the application runs without an application id or session bus.
  static std::string unavailableMessage();

  // ---- Capture reminders and the launcher badge ----

  // The application action a reminder notification runs when clicked; the application shows
  // the capture-waiting folder in its main window.
  static constexpr const char* showCaptureWaitingActionName =
      "show-capture-waiting-from-notification";
  // The launcher entry that carries the badge: the application's desktop file.
  static constexpr const char* launcherEntryURI = "application://com.tavimoro.Kavenna.desktop";

  // Begins keeping the launcher badge, from the count last given to setCaptureWaitingCount.
  // `isFrontmost` tells whether the user is working in the program now; a reminder is then not
  // shown as a notification, since the main window shows its notice. Later calls do nothing.
  void start(std::function<bool()> isFrontmost);
  bool isStarted() const { return badge_ != nullptr; }

  // The number of loaded items waiting for capture. Once started, the launcher badge shows it,
  // and no badge at 0.
  void setCaptureWaitingCount(std::int64_t count);

  // Posts one notification that `count` pages entered the capture-waiting list, with a new
  // identifier each time so that none replaces another. Nothing for a count below 1, with
  // notifications off, without a registered application, or while the program is in front.
  // Clicking it runs the application action showCaptureWaitingActionName.
  void notifyCaptureReminders(std::int64_t count);

 private:
  NotificationManager(UserDefaults& defaults, std::vector<std::string> serviceNames);

  void startCheck(GDBusConnection* connection);
  void listNames(GDBusConnection* connection, const char* method);
  void namesListed(GDBusConnection* connection, const char* method, GVariant* reply);
  void finishCheck(bool available);
  void publish(bool enabled, std::optional<std::string> message);

  UserDefaults& defaults_;
  std::vector<std::string> serviceNames_;
  bool notificationsEnabled_;
  std::optional<std::string> settingsMessage_;
  GCancellable* cancellable_ = nullptr;
  sigc::signal<void()> changed_;
  std::unique_ptr<LauncherBadge> badge_;
  std::int64_t captureWaitingCount_ = 0;
  std::function<bool()> isFrontmost_;
};

}  // namespace kvn
