#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include "KVNPlatform/Defaults/UserDefaults.hpp"

namespace kvn {

// The first-use hint under the capture bar: how to start capturing. It shows until its close
// button is pressed, which stores "KVNOnboardingHintDismissed" in the settings so that the hint
// never returns, also after a restart. Main thread only.
class OnboardingHint : public Gtk::Box {
 public:
  // Reads and writes the dismissal in `defaults`, which must outlive the hint.
  explicit OnboardingHint(UserDefaults& defaults);

  // Whether the hint was closed for good.
  static bool isDismissed(const UserDefaults& defaults);

  // The hint's text and its "閉じる" button.
  Gtk::Label& textLabel() { return text_; }
  Gtk::Button& closeButton() { return close_; }

 private:
  UserDefaults& defaults_;
  Gtk::Label text_;
  Gtk::Button close_;
};

}  // namespace kvn
