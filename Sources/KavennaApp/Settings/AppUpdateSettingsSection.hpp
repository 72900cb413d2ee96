#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include "KavennaApp/Updates/DirectUpdateLink.hpp"
#include "KavennaApp/Settings/SettingsFormSection.hpp"

namespace kvn {

class DirectDistributionManager;

// The section "アプリの更新" at the top of the settings window's general tab: a button that
// starts a manual update check (disabled while any check runs), the link to an offered
// release, a note that updates are installed by hand, and the outcome text of the last manual
// check, selectable, while there is one. In a build without update checks the button stays
// disabled and the outcome row says that checks are not configured. It shows the manager's
// state and has none of its own.
class AppUpdateSettingsSection : public SettingsFormSection {
 public:
  explicit AppUpdateSettingsSection(DirectDistributionManager& access);
  ~AppUpdateSettingsSection() override;

  Gtk::Button& checkButton() { return checkButton_; }
  // Its row is shown only while a release is on offer.
  DirectUpdateLink& updateLink() { return link_; }
  Gtk::Widget& updateLinkRow() { return linkRow_; }
  Gtk::Label& noteLabel() { return *note_; }
  // Shown only while the manager's status is not empty, or while checks are not configured.
  Gtk::Label& statusLabel() { return status_; }

 private:
  void showState();

  DirectDistributionManager& access_;
  Gtk::Box buttonRow_;
  Gtk::Button checkButton_;
  Gtk::Box linkRow_;
  DirectUpdateLink link_;
  Gtk::Label* note_ = nullptr;
  Gtk::Label status_;
};

}  // namespace kvn
