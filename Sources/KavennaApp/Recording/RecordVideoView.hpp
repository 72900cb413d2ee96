#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include <gtkmm.h>

#include "KavennaApp/Recording/RecordVideoModel.hpp"
#include "KavennaApp/Widgets/CapturePageAppearancePicker.hpp"

namespace kvn {

// The content of the recording window, top to bottom: the address bar, the motion settings, the
// action row with the status line, and the live page at exactly the recording width × viewport
// height inside a scrolled area (a page wider or taller than the window scrolls), with the
// progress overlay while a recording runs. Controls follow the model: the address bar is off
// while recording, the settings while recording or previewing, and the preview and record
// buttons are on only when the model can record the page shown. Every 0.4 seconds the model
// refreshes the URL it shows. Main thread only; the model outlives the view.
class RecordVideoView : public Gtk::Box {
 public:
  struct Actions {
    std::function<void()> preview;
    std::function<void()> record;
    std::function<void()> cancel;
  };

  RecordVideoView(RecordVideoModel& model, Actions actions);
  ~RecordVideoView() override;

  // The controls, for tests and the screenshot tour.
  Gtk::Entry& addressField() { return address_; }
  Gtk::Button& backButton() { return back_; }
  Gtk::Button& goButton() { return go_; }
  Gtk::Box& addressBar() { return addressBar_; }
  Gtk::Box& settingsRow() { return settingsRow_; }
  Gtk::DropDown& widthPicker() { return widthPicker_; }
  Gtk::DropDown& fpsPicker() { return fpsPicker_; }
  Gtk::SpinButton& initialHoldField() { return *fields_[0]; }
  Gtk::SpinButton& scrollStepField() { return *fields_[1]; }
  Gtk::SpinButton& dwellField() { return *fields_[2]; }
  Gtk::SpinButton& endHoldField() { return *fields_[3]; }
  Gtk::Button& previewButton() { return preview_; }
  Gtk::CheckButton& reloadCheck() { return reloadCheck_; }
  CapturePageAppearancePicker& appearancePicker() { return appearance_; }
  Gtk::Label& warningLabel() { return warning_; }
  Gtk::Button& returnButton() { return returnButton_; }
  Gtk::Button& recordButton() { return record_; }
  Gtk::Label& statusLabel() { return status_; }
  Gtk::Label& hintLabel() { return hint_; }
  Gtk::Box& progressOverlay() { return overlayBox_; }
  Gtk::ProgressBar& progressBar() { return progressBar_; }
  Gtk::Label& progressLabel() { return progressLabel_; }
  Gtk::Button& cancelButton() { return cancel_; }
  Gtk::Widget& pageWidget() { return *page_; }
  Gtk::ScrolledWindow& pageArea() { return pageArea_; }

  // The choices of the fps picker.
  static constexpr std::array<std::int64_t, 3> fpsChoices{24, 30, 60};

 private:
  void buildAddressBar();
  void buildSettingsRow();
  void buildActionRow();
  void buildPageArea();
  Gtk::SpinButton& numberField(Gtk::Box& row, const char* title, double lower, double upper,
                               double step, int digits, const char* unit);
  void refresh();
  void showValues();

  RecordVideoModel& model_;
  Actions actions_;
  bool updating_ = false;

  Gtk::Box addressBar_;
  Gtk::Button back_;
  Gtk::Button forward_;
  Gtk::Button reload_;
  Gtk::Entry address_;
  Gtk::Button go_;

  Gtk::Box settingsRow_;
  Gtk::DropDown widthPicker_;
  std::array<std::int64_t, 3> widthChoices_{};
  Gtk::Label heightLabel_;
  std::array<Gtk::SpinButton*, 4> fields_{};
  Gtk::DropDown fpsPicker_;

  Gtk::Box actionRow_;
  Gtk::Button preview_;
  Gtk::Label previewTitle_;
  Gtk::CheckButton reloadCheck_;
  CapturePageAppearancePicker appearance_;
  Gtk::Label warning_;
  Gtk::Button returnButton_;
  Gtk::Button record_;
  Gtk::Label recordTitle_;
  Gtk::Label status_;
  Gtk::Label hint_;

  Gtk::Overlay pageOverlay_;
  Gtk::ScrolledWindow pageArea_;
  Gtk::Box pageFrame_;
  Gtk::Widget* page_ = nullptr;
  Gtk::Box overlayBox_;
  Gtk::ProgressBar progressBar_;
  Gtk::Label progressLabel_;
  Gtk::Button cancel_;

  sigc::connection changed_;
  sigc::connection urlTimer_;
};

}  // namespace kvn
