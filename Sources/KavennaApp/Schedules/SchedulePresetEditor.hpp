#pragma once

#include <string>

#include <gtkmm/box.h>
#include <gtkmm/dropdown.h>
#include <gtkmm/stringlist.h>
#include <sigc++/signal.h>

#include "KavennaApp/Schedules/SchedulePreset.hpp"

namespace kvn {

// The picker row of the reminder editors: the frequency, the weekday (weekly only), the day of
// the month (monthly only), the hour and the minute, 6 pixels apart, each a drop-down of a fixed
// width. It holds a SchedulePreset: a picker shows the entry of its value, or no entry when a
// loaded rule gave a value none carries (the value is kept all the same), and a hidden picker
// keeps its value for when its kind comes back. Main thread only.
class SchedulePresetEditor : public Gtk::Box {
 public:
  // The pickers' widths in pixels.
  struct Widths {
    int kind;
    int weekday;
    int day;
    int hour;
    int minute;
  };
  // The item's reminder section and the two reminder sheets.
  static constexpr Widths sectionWidths{76, 76, 76, 76, 76};
  static constexpr Widths sheetWidths{84, 80, 80, 84, 84};

  explicit SchedulePresetEditor(Widths widths);

  const SchedulePreset& preset() const { return preset_; }
  // Shows `preset`; emits no change.
  void setPreset(const SchedulePreset& preset);

  // Emitted after the user changed a picker.
  sigc::signal<void()>& signalChanged() { return changed_; }

  // The entry texts, as the pickers show them: "月曜", "15 日", "09 時", "05 分".
  static std::string weekdayEntry(int weekday);
  static std::string dayEntry(int day);
  static std::string hourEntry(int hour);
  static std::string minuteEntry(int minute);

  // The minutes the minute picker offers: 0, 5 … 55.
  static constexpr int minuteStep = 5;

  // For tests and the screenshot tour.
  Gtk::DropDown& kindPicker() { return kind_; }
  Gtk::DropDown& weekdayPicker() { return weekday_; }
  Gtk::DropDown& dayPicker() { return day_; }
  Gtk::DropDown& hourPicker() { return hour_; }
  Gtk::DropDown& minutePicker() { return minute_; }
  // The text of the picker's chosen entry, empty when none is chosen.
  static std::string shownEntry(Gtk::DropDown& picker);

 private:
  void showPreset();
  void pickerChanged();

  SchedulePreset preset_;
  Gtk::DropDown kind_;
  Gtk::DropDown weekday_;
  Gtk::DropDown day_;
  Gtk::DropDown hour_;
  Gtk::DropDown minute_;
  // Set while the pickers are being set from the preset, whose notifications are not the user's.
  bool showing_ = false;
  sigc::signal<void()> changed_;
};

}  // namespace kvn
