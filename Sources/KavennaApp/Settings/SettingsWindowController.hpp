#pragma once

#include <functional>
#include <memory>
#include <string>

#include <gtkmm/application.h>
#include <gtkmm/window.h>

namespace kvn {

class NotificationManager;
class SettingsView;

// The single process-wide controller of the settings window. It creates the window the first
// time it is shown and keeps it for the rest of the process: closing the window only hides it,
// and showing it again brings back the same window with the values read afresh.
class SettingsWindowController {
 public:
  // The initial size of the window's content, and the smallest size it can be made.
  static constexpr int defaultWidth = 520;
  static constexpr int defaultHeight = 640;
  static constexpr int minimumWidth = 480;
  static constexpr int minimumHeight = 360;

  // The one controller of the process. It is never destroyed, so the window outlives every
  // static object that might still refer to it at exit.
  static SettingsWindowController& shared();

  // Shows the settings window of `application`, creating it on first use, and brings it to the
  // front. The application's preferences action calls this.
  void show(Gtk::Application& application);

  // The notification manager whose switch the window shows. The library view model hands its
  // own manager over when it starts; until then the controller makes one on first use.
  void setNotificationManager(std::shared_ptr<NotificationManager> manager);
  NotificationManager& notificationManager();

  // Called with the message for the user once the library has been copied to a new location
  // for the next launch; the application makes the running library read-only then.
  void setLibraryCopiedHandler(std::function<void(const std::string&)> handler) {
    libraryCopied_ = std::move(handler);
  }

  // The window and its content once shown, null before. For tests and screenshots.
  Gtk::Window* window() const { return window_.get(); }
  SettingsView* view() const { return view_; }

 private:
  SettingsWindowController() = default;
  void createWindow(Gtk::Application& application);

  std::unique_ptr<Gtk::Window> window_;
  SettingsView* view_ = nullptr;
  std::shared_ptr<NotificationManager> notificationManager_;
  std::function<void(const std::string&)> libraryCopied_;
};

}  // namespace kvn
