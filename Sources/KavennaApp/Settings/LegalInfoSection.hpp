#pragma once

#include <gtkmm/linkbutton.h>

#include "KavennaApp/Settings/SettingsFormSection.hpp"

namespace kvn {

// The section "法的情報": links to the privacy policy and the terms of use. A link hands its
// address to the desktop, which opens it in the default browser; the application loads nothing.
class LegalInfoSection : public SettingsFormSection {
 public:
  LegalInfoSection();
  ~LegalInfoSection() override;

  Gtk::LinkButton& privacyPolicyLink() { return privacyPolicyLink_; }
  Gtk::LinkButton& termsOfUseLink() { return termsOfUseLink_; }

 private:
  Gtk::LinkButton privacyPolicyLink_;
  Gtk::LinkButton termsOfUseLink_;
};

}  // namespace kvn
