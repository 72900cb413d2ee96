#include "KavennaApp/Settings/SettingsWindowController.hpp"

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Settings/AppUpdateSettingsSection.hpp"
#include "KavennaApp/Updates/DirectDistributionManager.hpp"
#include "KavennaApp/Settings/LibraryLocationSection.hpp"
#include "KavennaApp/Services/NotificationManager.hpp"
#include "KavennaApp/Settings/SettingsView.hpp"

namespace kvn {

SettingsWindowController& SettingsWindowController::shared() {
  // Deliberately never destroyed: the window must not be torn down after GTK at exit.
  static auto* controller = new SettingsWindowController();
  return *controller;
}

void SettingsWindowController::setNotificationManager(std::shared_ptr<NotificationManager> manager) {
  notificationManager_ = std::move(manager);
}

NotificationManager& SettingsWindowController::notificationManager() {
  if (!notificationManager_) notificationManager_ = NotificationManager::create();
  return *notificationManager_;
}

void SettingsWindowController::show(Gtk::Application& application) {
  if (!window_) createWindow(application);
  // The window belongs to the application only while it is shown, so a hidden settings window
  // never keeps the application running after its last visible window closed.
  if (!window_->get_application()) application.add_window(*window_);
  window_->present();
}

void SettingsWindowController::createWindow(Gtk::Application& application) {
  notificationManager();
  window_ = std::make_unique<Gtk::Window>();
  window_->set_title(KVNLocalization::text("設定"));
  window_->set_resizable(true);
  window_->set_default_size(defaultWidth, defaultHeight);
  // Closing only hides the window; it comes back as it was, its values read afresh.
  window_->set_hide_on_close(true);
  view_ = Gtk::make_managed<SettingsView>(notificationManager_);
  view_->set_size_request(minimumWidth, minimumHeight);
  // The update section heads the general tab and shows the process-wide update check.
  view_->updateSectionSlot().append(
      *Gtk::make_managed<AppUpdateSettingsSection>(DirectDistributionManager::shared()));
  view_->updateSectionSlot().set_visible(true);
  // A library copied to a new location for the next launch makes the running one read-only.
  view_->libraryLocationSection().setLibraryCopiedHandler([this](const std::string& message) {
    if (libraryCopied_) libraryCopied_(message);
  });
  window_->set_child(*view_);
  window_->signal_hide().connect([this] {
    if (auto application = window_->get_application()) application->remove_window(*window_);
  });
}

}  // namespace kvn
