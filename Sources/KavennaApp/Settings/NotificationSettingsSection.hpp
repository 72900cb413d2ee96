#pragma once

#include <memory>

#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/switch.h>

#include "KavennaApp/Services/NotificationManager.hpp"
#include "KavennaApp/Settings/SettingsFormSection.hpp"

namespace kvn {

// The section "通知": the switch of capture-reminder notifications. The switch is a view of the
// notification manager: it shows what the manager publishes and hands every change of the
// user to it, so turning it on shows "on" only once the manager has stored it as on. The
// manager's notice, when it has one, shows under the switch in orange.
class NotificationSettingsSection : public SettingsFormSection {
 public:
  explicit NotificationSettingsSection(std::shared_ptr<NotificationManager> manager);
  ~NotificationSettingsSection() override;

  Gtk::Switch& enabledSwitch() { return switch_; }
  // The row of the manager's notice, shown while it has one.
  Gtk::Widget& messageRow() { return messageRow_; }
  const Gtk::Label& messageLabel() const { return messageLabel_; }

 private:
  // Shows the manager's state, reporting nothing back to it.
  void showManagerState();

  std::shared_ptr<NotificationManager> manager_;
  Gtk::Switch switch_;
  Gtk::Box messageRow_;
  Gtk::Image messageIcon_;
  Gtk::Label messageLabel_;
  bool showingState_ = false;
};

}  // namespace kvn
