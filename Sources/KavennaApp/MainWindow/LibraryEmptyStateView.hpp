#pragma once

#include <functional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/separator.h>

#include "KVNPlatform/Defaults/UserDefaults.hpp"

namespace kvn {

// What the item grid shows while the library holds no item at all: what the application does,
// the two ways of adding pages (capture one page after checking it, or register many pages of a
// site), a summary of the capture settings now in effect with a way to the settings window, and,
// on the very first launch, the way to adopt a library folder made by an earlier version. It
// reads nothing of the library itself; its caller supplies the actions. Main thread only.
class LibraryEmptyStateView : public Gtk::Box {
 public:
  struct Actions {
    std::function<void()> ingest;
    std::function<void()> bulkRegister;
    std::function<void()> chooseLegacyFolder;
    std::function<void()> openSettings;
  };

  // `defaults` holds the capture settings and must outlive the view.
  LibraryEmptyStateView(const UserDefaults& defaults, Actions actions);

  // Reads the settings summary again and shows or hides the adoption section.
  void show(bool showLegacyImport);

  // The capture settings in one line: widths, save format, quality and height limit. A height
  // limit of 0 is the automatic limit and is named as the settings window names it.
  static std::string currentSettingsSummary(const UserDefaults& defaults);

  // ---- Accessors for tests and the screenshot tour ----
  Gtk::Label& titleLabel() { return title_; }
  Gtk::Label& summaryLabel() { return summary_; }
  Gtk::Button& ingestButton() { return ingest_; }
  Gtk::Button& bulkRegisterButton() { return bulkRegister_; }
  Gtk::Button& settingsButton() { return settings_; }
  bool showsLegacyImport() const { return legacySection_.get_visible(); }
  Gtk::Button& chooseLegacyFolderButton() { return chooseLegacyFolder_; }

 private:
  void buildActions();
  void buildSettingsCard();
  void buildLegacySection();

  const UserDefaults& defaults_;
  Actions actions_;
  Gtk::Label title_;
  Gtk::Button ingest_;
  Gtk::Button bulkRegister_;
  Gtk::Label summary_;
  Gtk::Button settings_;
  Gtk::Box legacySection_;
  Gtk::Button chooseLegacyFolder_;
};

}  // namespace kvn
