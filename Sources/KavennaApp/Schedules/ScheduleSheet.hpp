#pragma once

#include <functional>
#include <memory>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>

#include "KavennaApp/Schedules/ModalSheet.hpp"
#include "KavennaApp/Schedules/SchedulePresetEditor.hpp"

namespace kvn {

// The frame of the two reminder sheets (a selection's and a site's): a column 480 pixels wide
// holding the title, the description, the picker row, the line "cron: " with the rule of the
// pickers, and the buttons "閉じる" and the sheet's apply button, which Return presses. Every
// opening starts at daily 09:00 and reads no stored reminder.
//
// Applying hands the rule to the sheet's `apply`, which runs the view model's command; the
// library edit runs on the edit worker, so the sheet shows a spinner and takes no second press
// until `apply` reports that the command has ended, and then closes. Closing it meanwhile
// leaves the command running. Main thread only.
class ScheduleSheet : public ModalSheet {
 public:
  // Starts the command with the rule; `ended` is called on the main thread when it has ended
  // (at once when it refused the rule).
  using Apply = std::function<void(const std::string& rule, std::function<void()> ended)>;

  static constexpr int sheetWidth = 480;

  ScheduleSheet(Gtk::Window* parent, const std::string& description,
                const std::string& applyTitle, Apply applyCommand,
                std::function<void()> onDismiss);
  ~ScheduleSheet() override;

  void setTitleText(const std::string& title);

  // The rule of the pickers.
  std::string rule() const { return editor_.preset().rule(); }
  // Runs the apply button's command.
  void apply();
  bool isApplying() const { return applying_; }

  // For tests and the screenshot tour.
  Gtk::Label& titleLabel() { return title_; }
  Gtk::Label& descriptionLabel() { return description_; }
  SchedulePresetEditor& editor() { return editor_; }
  Gtk::Label& ruleLine() { return ruleLine_; }
  Gtk::Button& closeButton() { return close_; }
  Gtk::Button& applyButton() { return apply_; }

 private:
  void showRule();

  Apply applyCommand_;
  Gtk::Box column_;
  Gtk::Label title_;
  Gtk::Label description_;
  SchedulePresetEditor editor_;
  Gtk::Label ruleLine_;
  Gtk::Box buttons_;
  Gtk::Spinner spinner_;
  Gtk::Button close_;
  Gtk::Button apply_;
  bool applying_ = false;
  // Tells a command that ends after the sheet went that there is nothing left to close.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kvn
