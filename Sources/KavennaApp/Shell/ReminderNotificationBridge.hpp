#pragma once

#include <functional>

#include <giomm/application.h>
#include <gtkmm/window.h>
#include <sigc++/connection.h>

#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/Services/NotificationManager.hpp"

namespace kvn {

// Joins the notification manager to the library view model and the application: the launcher
// badge follows the number of loaded items waiting for capture, a reminder notification is held
// back while the main window is active, and a click on one brings the main window to the front
// showing the capture-waiting folder (the application action the notification names).
//
// Made once the library is held and loaded, so the badge never counts the items of a library
// the program does not hold. Main thread only.
class ReminderNotificationBridge {
 public:
  struct Services {
    Gio::Application& application;
    LibraryViewModel& viewModel;
    NotificationManager& notifications;
    // The main window, or null while there is none.
    std::function<Gtk::Window*()> mainWindow;
    // Creates the main window when there is none and brings it to the front.
    std::function<void()> presentMainWindow;
  };

  // Adds the application action, starts the manager and sets the badge from the items.
  explicit ReminderNotificationBridge(Services services);
  // Removes the action and stops following the items.
  ~ReminderNotificationBridge();
  ReminderNotificationBridge(const ReminderNotificationBridge&) = delete;
  ReminderNotificationBridge& operator=(const ReminderNotificationBridge&) = delete;

  // What a click on a reminder notification does: the main window comes to the front, and the
  // library pane moves to the capture-waiting folder without site, tag or untagged filter,
  // recording the scope it leaves; nothing is recorded when that scope is shown already.
  void showCaptureWaitingFromNotification();

 private:
  bool isFrontmost() const;
  void updateBadge();

  Services services_;
  sigc::connection itemsChanged_;
};

}  // namespace kvn
