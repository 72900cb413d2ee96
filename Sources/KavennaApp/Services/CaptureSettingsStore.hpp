#pragma once

#include <sigc++/signal.h>

#include "KVNCaptureKit/Engine/CaptureSettings.hpp"
#include "KVNPlatform/Defaults/UserDefaults.hpp"

namespace kvn {

// The application's capture settings as one value, for whatever starts a capture. The user
// defaults stay the one place the settings are kept: the settings window writes them there, and
// the store reads the value again after every change of the defaults it was made with, within
// that change, so `current()` is what the next capture gets from the moment a choice is stored.
// A change of the value is announced. Main thread only, like every writer of a capture setting.
class CaptureSettingsStore {
 public:
  explicit CaptureSettingsStore(UserDefaults& defaults);
  CaptureSettingsStore(const CaptureSettingsStore&) = delete;
  CaptureSettingsStore& operator=(const CaptureSettingsStore&) = delete;

  // The settings the next capture is given.
  const CaptureSettings& current() const { return current_; }

  // Emitted with the new value whenever a change of the defaults changes it.
  sigc::signal<void(const CaptureSettings&)>& signalChanged() { return changed_; }

  // The capture settings stored in `defaults`, each read as AppSettings reads it. The
  // quantization is the stored palette quality in the light save mode and none for lossless.
  static CaptureSettings read(const UserDefaults& defaults);

 private:
  void reread();

  UserDefaults& defaults_;
  CaptureSettings current_;
  sigc::signal<void(const CaptureSettings&)> changed_;
  UserDefaults::ChangeObservation observation_;
};

}  // namespace kvn
