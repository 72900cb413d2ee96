/*
 * Shows the notification manager's on/off state and its optional notice, and passes the user's
 * clicks to the manager. A click only sends a request. The manager's change signal then leads to
 * showManagerState(), which alone moves the switch's state.
 */
#include "KavennaApp/Settings/NotificationSettingsSection.hpp"

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KavennaApp/Widgets/AppTheme.hpp"

namespace kvn {

using KVNLocalization::text;

NotificationSettingsSection::NotificationSettingsSection(std::shared_ptr<NotificationManager> manager)
    : SettingsFormSection(text("通知")),
      manager_(std::move(manager)),
      messageRow_(Gtk::Orientation::HORIZONTAL, 6) {
  appendLabeledRow(text("撮影リマインダーの通知を出す"), switch_);

  messageIcon_.set_from_icon_name("dialog-warning-symbolic");
  messageIcon_.set_valign(Gtk::Align::START);
  messageLabel_.set_xalign(0);
  messageLabel_.set_wrap(true);
  messageLabel_.set_hexpand(true);
  messageIcon_.add_css_class(AppTheme::warningTextClass);
  messageLabel_.add_css_class(AppTheme::warningTextClass);
  messageRow_.append(messageIcon_);
  messageRow_.append(messageLabel_);
  appendRow(messageRow_);

  appendHelp(text(
      "既定はオフです。オンにすると、撮影リマインダーの時刻を過ぎたときに件数だけ通知します。ページ"
      "のタイトル・URL は通知に含めません。ランチャーアイコンの撮影待ち件数バッジは、通知のオン / "
      "オフによらず表示されます。"));

  // The switch never takes the user's click as its state by itself; the manager's answer sets
  // it. GTK shows a switch whose position and state differ as a request in progress.
  keep(switch_.signal_state_set().connect(
      [this](bool requested) {
        // set_active() in showManagerState() emits this signal too; the flag keeps the manager's
        // own state from going back to it as a request.
        if (!showingState_) manager_->setNotificationsEnabled(requested);
        // Returning true, in a handler connected before the default one, stops GTK from setting
        // the state to match the position.
        return true;
      },
      false));
  keep(manager_->signalChanged().connect([this] { showManagerState(); }));
  showManagerState();
}

// The manager is shared and may outlive the section, so its signal must be disconnected here.
NotificationSettingsSection::~NotificationSettingsSection() { disconnectHandlers(); }

void NotificationSettingsSection::showManagerState() {
  showingState_ = true;
  const bool enabled = manager_->notificationsEnabled();
  switch_.set_active(enabled);
  switch_.set_state(enabled);
  showingState_ = false;
  const auto& message = manager_->settingsMessage();
  messageLabel_.set_text(message.value_or(""));
  messageRow_.set_visible(message.has_value());
}

}  // namespace kvn
