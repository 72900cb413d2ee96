#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/notebook.h>
#include <gtkmm/switch.h>

#include "KVNLocalization/Lookup/KVNAppLanguage.hpp"
#include "KVNPlatform/Defaults/UserDefaults.hpp"
#include "KavennaApp/Settings/SettingsFormSection.hpp"
#include "KavennaApp/Settings/SettingsPicker.hpp"

namespace kvn {

class CapturePageAppearanceSettingsSection;
class CaptureScaleSettingsSection;
class LegalInfoSection;
class LibraryLocationSection;
class NotificationManager;
class NotificationSettingsSection;
class VideoDefaultsSection;
class ViewportHeightSettingsSection;
class WidthSettingsSection;

// The content of the settings window: four tabs of settings sections. It owns the controls of
// six settings itself (display language, capture width mode, maximum page height, parallel
// width capture, seam correction, generations kept); the other sections are their own types,
// placed here. Every control shows the stored value when its tab comes on screen and writes
// through the settings store when the user changes it; the application's capture settings
// follow the store.
class SettingsView : public Gtk::Box {
 public:
  // The tabs, in order; the first is shown when the window is first opened.
  enum class Tab { general, capture, advanced, data };

  // The maximum page heights offered, in points; 0 is the capture engine's automatic limit.
  static constexpr std::int64_t automaticPageHeight = 0;

  // The view reads and writes `defaults`, which must outlive it, and shows the switch of
  // `notificationManager`.
  SettingsView(std::shared_ptr<NotificationManager> notificationManager, UserDefaults& defaults);
  ~SettingsView() override;

  SettingsView(const SettingsView&) = delete;
  SettingsView& operator=(const SettingsView&) = delete;

  Gtk::Notebook& notebook() { return notebook_; }
  void showTab(Tab tab);

  // Where the update section of the general tab goes, above the language section, and where
  // the library location section of the data tab goes, above the notification section. Each
  // is an empty box, hidden until a section is put into it.
  Gtk::Box& updateSectionSlot() { return updateSlot_; }
  Gtk::Box& libraryLocationSectionSlot() { return libraryLocationSlot_; }

  // The controls owned here.
  SettingsPicker<std::string>& languagePicker() { return *languagePicker_; }
  Gtk::Widget& languageRestartRow() { return *languageRestartRow_; }
  Gtk::Widget& languageHelp() { return *languageHelp_; }
  Gtk::Button& quitButton() { return *quitButton_; }
  SettingsPicker<std::string>& widthModePicker() { return *widthModePicker_; }
  SettingsPicker<std::int64_t>& pageHeightPicker() { return *pageHeightPicker_; }
  Gtk::Switch& parallelWidthCaptureSwitch() { return *parallelSwitch_; }
  Gtk::Switch& seamCorrectionSwitch() { return *seamSwitch_; }
  SettingsPicker<std::int64_t>& generationsPicker() { return *generationsPicker_; }

  // The sections placed here.
  CapturePageAppearanceSettingsSection& pageAppearanceSection() { return *pageAppearanceSection_; }
  CaptureScaleSettingsSection& captureScaleSection() { return *captureScaleSection_; }
  WidthSettingsSection& widthSection() { return *widthSection_; }
  ViewportHeightSettingsSection& viewportHeightSection() { return *viewportHeightSection_; }
  VideoDefaultsSection& videoDefaultsSection() { return *videoDefaultsSection_; }
  NotificationSettingsSection& notificationSection() { return *notificationSection_; }
  LegalInfoSection& legalSection() { return *legalSection_; }
  LibraryLocationSection& libraryLocationSection() { return *libraryLocationSection_; }

  // Whether the language picked differs from the one this process runs in, which only a
  // restart changes.
  bool languageChangeRequiresRestart() const;

 private:
  class OwnedSection;

  Gtk::Box& addTab(const std::string& title, const char* iconName);
  void buildGeneralTab();
  void buildCaptureTab();
  void buildAdvancedTab();
  void buildDataTab();
  void showLanguageState();
  // Shows the stored values in the controls owned here, reporting nothing.
  void reloadFromSettings();

  UserDefaults& defaults_;
  std::shared_ptr<NotificationManager> notificationManager_;
  Gtk::Notebook notebook_;
  Gtk::Box updateSlot_;
  Gtk::Box libraryLocationSlot_;

  std::unique_ptr<SettingsPicker<std::string>> languagePicker_;
  Gtk::Box* languageRestartRow_ = nullptr;
  Gtk::Label* languageHelp_ = nullptr;
  Gtk::Button* quitButton_ = nullptr;
  std::unique_ptr<SettingsPicker<std::string>> widthModePicker_;
  std::unique_ptr<SettingsPicker<std::int64_t>> pageHeightPicker_;
  std::unique_ptr<Gtk::Switch> parallelSwitch_;
  std::unique_ptr<Gtk::Switch> seamSwitch_;
  std::unique_ptr<SettingsPicker<std::int64_t>> generationsPicker_;

  std::unique_ptr<OwnedSection> languageSection_;
  std::unique_ptr<OwnedSection> widthModeSection_;
  std::unique_ptr<OwnedSection> pageHeightSection_;
  std::unique_ptr<OwnedSection> captureSpeedSection_;
  std::unique_ptr<OwnedSection> seamCorrectionSection_;
  std::unique_ptr<OwnedSection> generationsSection_;
  std::unique_ptr<CapturePageAppearanceSettingsSection> pageAppearanceSection_;
  std::unique_ptr<CaptureScaleSettingsSection> captureScaleSection_;
  std::unique_ptr<WidthSettingsSection> widthSection_;
  std::unique_ptr<ViewportHeightSettingsSection> viewportHeightSection_;
  std::unique_ptr<VideoDefaultsSection> videoDefaultsSection_;
  std::unique_ptr<NotificationSettingsSection> notificationSection_;
  std::unique_ptr<LegalInfoSection> legalSection_;
  std::unique_ptr<LibraryLocationSection> libraryLocationSection_;

  bool reloading_ = false;
  std::vector<sigc::connection> connections_;
};

}  // namespace kvn
