#include "KavennaApp/Settings/SettingsWindowController.hpp"

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Settings/AppUpdateSettingsSection.hpp"
#include "KavennaApp/Settings/LibraryLocationSection.hpp"
#include "KavennaApp/Services/NotificationManager.hpp"
#include "KavennaApp/Settings/SettingsView.hpp"
#include "KavennaApp/Widgets/InitialWindowSize.hpp"
#include "KavennaApp/Widgets/MonitorWorkarea.hpp"
#include "KavennaApp/Widgets/WindowCloseKeys.hpp"

namespace kvn {

SettingsWindowController::SettingsWindowController(
    UserDefaults& defaults, DirectDistributionManager& updates,
    std::shared_ptr<NotificationManager> notifications)
    : defaults_(defaults), updates_(updates), notifications_(std::move(notifications)) {}

SettingsWindowController::~SettingsWindowController() { closeWindow(); }

void SettingsWindowController::closeWindow() {
  if (!window_) return;
  // The window is taken out here; its hiding on the way out has nothing left to do.
  hidden_.disconnect();
  if (auto application = window_->get_application()) application->remove_window(*window_);
  view_ = nullptr;
  window_.reset();
}

void SettingsWindowController::setLibraryLocationChangedHandler(
    std::function<void(const std::string&)> handler) {
  libraryLocationChanged_ = std::move(handler);
  if (view_) view_->libraryLocationSection().setLibraryLocationChangedHandler(libraryLocationChanged_);
}

void SettingsWindowController::setMissingDefaultLibraryHandler(std::function<bool()> handler) {
  makeMissingDefaultLibrary_ = std::move(handler);
  if (view_) view_->libraryLocationSection().setMissingDefaultLibraryHandler(makeMissingDefaultLibrary_);
}

void SettingsWindowController::show(Gtk::Application& application) {
  if (!window_) createWindow();
  // The window belongs to the application only while it is shown, so a hidden settings window
  // never keeps the application running after its last visible window closed.
  if (!window_->get_application()) application.add_window(*window_);
  window_->present();
}

void SettingsWindowController::prepare() {
  if (!window_) createWindow();
}

void SettingsWindowController::createWindow() {
  window_ = std::make_unique<Gtk::Window>();
  window_->set_title(KVNLocalization::text("設定"));
  window_->set_resizable(true);
  const InitialWindowSize size = InitialWindowSize::fitted({defaultWidth, defaultHeight},
                                                          MonitorWorkarea::forNewWindow());
  window_->set_default_size(size.width, size.height);
  // Closing only hides the window; it comes back as it was, its values read afresh.
  window_->set_hide_on_close(true);
  view_ = Gtk::make_managed<SettingsView>(notifications_, defaults_);
  view_->set_size_request(minimumWidth, minimumHeight);
  // The update section heads the general tab and shows the application's update check.
  view_->updateSectionSlot().append(*Gtk::make_managed<AppUpdateSettingsSection>(updates_));
  view_->updateSectionSlot().set_visible(true);
  // A library copied to a new location for the next launch makes the running one read-only.
  // The section keeps the handler itself, since a copy may end after the window has gone.
  view_->libraryLocationSection().setLibraryLocationChangedHandler(libraryLocationChanged_);
  view_->libraryLocationSection().setMissingDefaultLibraryHandler(makeMissingDefaultLibrary_);
  window_->set_child(*view_);
  // Escape and Ctrl+W close the window as they close other settings windows of the desktop.
  WindowCloseKeys::install(*window_, closeAccelerators);
  hidden_ = window_->signal_hide().connect([this] {
    if (auto application = window_->get_application()) application->remove_window(*window_);
  });
}

}  // namespace kvn
