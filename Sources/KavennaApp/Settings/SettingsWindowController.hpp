#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

#include <gtkmm/application.h>
#include <gtkmm/window.h>
#include <sigc++/connection.h>

#include "KVNPlatform/Defaults/UserDefaults.hpp"

namespace kvn {

class DirectDistributionManager;
class NotificationManager;
class SettingsView;

// The controller of the settings window, owned by the application, which hands it the settings
// store and the services the window shows. It creates the window the first time it is shown
// and keeps it while it lives: closing the window only hides it, and showing it again brings
// back the same window with the values read afresh.
class SettingsWindowController {
 public:
  // The initial size of the window's content, and the smallest size it can be made.
  static constexpr int defaultWidth = 520;
  static constexpr int defaultHeight = 640;
  static constexpr int minimumWidth = 480;
  static constexpr int minimumHeight = 360;
  // The keys that close the window.
  static constexpr std::array<const char*, 2> closeAccelerators = {"Escape", "<Control>w"};

  // The window reads and writes `defaults`, shows and runs `updates` in its update section and
  // shows the switch of `notifications`; the controller must not outlive `defaults` or
  // `updates`.
  SettingsWindowController(UserDefaults& defaults, DirectDistributionManager& updates,
                           std::shared_ptr<NotificationManager> notifications);
  ~SettingsWindowController();

  SettingsWindowController(const SettingsWindowController&) = delete;
  SettingsWindowController& operator=(const SettingsWindowController&) = delete;

  // Shows the settings window of `application`, creating it on first use, and brings it to the
  // front. The application's preferences action calls this.
  void show(Gtk::Application& application);
  // Makes the window ahead of its first showing, hidden and outside the application, so the
  // first `show` only puts it on screen.
  void prepare();
  // Takes the window out of its application and destroys it; the next `show` makes a new one.
  // The application calls this at its shutdown, so no window keeps it alive.
  void closeWindow();

  // Called with the message for the user once another library location was stored for the
  // next launch; the application makes the running library read-only then.
  void setLibraryLocationChangedHandler(std::function<void(const std::string&)> handler);
  // Makes a new library in the missing default folder at once; see LibraryLocationSection.
  void setMissingDefaultLibraryHandler(std::function<bool()> handler);

  // The window and its content once shown, null before. For tests and screenshots.
  Gtk::Window* window() const { return window_.get(); }
  SettingsView* view() const { return view_; }

 private:
  void createWindow();

  UserDefaults& defaults_;
  DirectDistributionManager& updates_;
  std::shared_ptr<NotificationManager> notifications_;
  std::unique_ptr<Gtk::Window> window_;
  SettingsView* view_ = nullptr;
  sigc::connection hidden_;
  std::function<void(const std::string&)> libraryLocationChanged_;
  std::function<bool()> makeMissingDefaultLibrary_;
};

}  // namespace kvn
