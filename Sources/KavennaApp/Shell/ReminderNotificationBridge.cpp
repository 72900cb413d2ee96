/*
 * Keeps no count or window of its own: the badge number is taken afresh from the view model
 * whenever its items change, and the window is looked up each time the manager asks whether it is
 * in front. The constructor adds the action and sets the first count before it starts the manager.
 */
#include "KavennaApp/Shell/ReminderNotificationBridge.hpp"

#include <utility>

namespace kvn {

ReminderNotificationBridge::ReminderNotificationBridge(Services services)
    : services_(std::move(services)) {
  services_.application.add_action(NotificationManager::showCaptureWaitingActionName,
                                   [this] { showCaptureWaitingFromNotification(); });
  // The signal connected below reports only later changes, so the items already loaded are counted
  // here.
  services_.notifications.setCaptureWaitingCount(
      static_cast<std::int64_t>(services_.viewModel.captureWaitingItems()->size()));
  services_.notifications.start([this] { return isFrontmost(); });
  itemsChanged_ = services_.viewModel.signalPropertyChanged().connect(
      [this](LibraryViewModel::Property property) {
        if (property == LibraryViewModel::Property::items) updateBadge();
      });
}

ReminderNotificationBridge::~ReminderNotificationBridge() {
  itemsChanged_.disconnect();
  services_.application.remove_action(NotificationManager::showCaptureWaitingActionName);
}

void ReminderNotificationBridge::showCaptureWaitingFromNotification() {
  if (services_.presentMainWindow) services_.presentMainWindow();
  services_.viewModel.navigate(FolderNavigationState{.selectedFolder = SmartFolder::captureWaiting});
}

bool ReminderNotificationBridge::isFrontmost() const {
  // A missing function, no window, a hidden window and an inactive one all give false, so none of
  // them holds a reminder back.
  Gtk::Window* window = services_.mainWindow ? services_.mainWindow() : nullptr;
  return window && window->get_visible() && window->is_active();
}

void ReminderNotificationBridge::updateBadge() {
  services_.notifications.setCaptureWaitingCount(
      static_cast<std::int64_t>(services_.viewModel.captureWaitingItems()->size()));
}

}  // namespace kvn
