/*
 * Keeps five drop-downs and one SchedulePreset in step. setPreset stores a preset and showPreset
 * selects the matching entries; a user's choice goes the other way through pickerChanged, which
 * reads the pickers back into the preset, shows it again and emits changed_. The showing_ flag
 * separates the two directions, since selecting an entry in code raises the same notification as a
 * click. Positions and values are tied by a first value and a step, which must agree between the
 * constructor's lists, showPreset and pickerChanged.
 */
#include "KavennaApp/Schedules/SchedulePresetEditor.hpp"

#include <fmt/format.h>
#include <gtk/gtk.h>

#include <vector>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"

namespace kvn {

namespace {

using KVNLocalization::text;

constexpr int spacing = 6;

Glib::RefPtr<Gtk::StringList> entries(const std::vector<Glib::ustring>& texts) {
  return Gtk::StringList::create(texts);
}

// The position of a value among entries first, first + step, …; none when no entry carries it.
guint positionOf(std::int64_t value, std::int64_t first, std::int64_t count, std::int64_t step = 1) {
  const std::int64_t offset = value - first;
  // For the minutes, 35 gives position 7; 7 leaves a remainder and 60 gives position 12, past the
  // last of 12 entries, so both select nothing.
  if (offset < 0 || offset % step != 0 || offset / step >= count) return GTK_INVALID_LIST_POSITION;
  return static_cast<guint>(offset / step);
}

void place(Gtk::DropDown& picker, int width, const Glib::RefPtr<Gtk::StringList>& model) {
  picker.set_model(model);
  picker.set_size_request(width, -1);
}

}  // namespace

std::string SchedulePresetEditor::weekdayEntry(int weekday) {
  const std::vector<std::string> names = SchedulePreset::weekdayNames();
  // A weekday outside 0 to 6 is written as its number, which keeps the index within the seven
  // names.
  const std::string name = weekday >= 0 && weekday < 7 ? names[weekday] : std::to_string(weekday);
  return text("%@曜", {name});
}

std::string SchedulePresetEditor::dayEntry(int day) {
  return text("%lld 日", {static_cast<std::int64_t>(day)});
}

std::string SchedulePresetEditor::hourEntry(int hour) {
  return text("%@ 時", {fmt::format("{:02d}", hour)});
}

std::string SchedulePresetEditor::minuteEntry(int minute) {
  return text("%@ 分", {fmt::format("{:02d}", minute)});
}

SchedulePresetEditor::SchedulePresetEditor(Widths widths)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, spacing) {
  set_valign(Gtk::Align::CENTER);
  std::vector<Glib::ustring> kinds, weekdays, days, hours, minutes;
  for (SchedulePreset::Kind kind : SchedulePreset::allKinds()) {
    kinds.push_back(SchedulePreset::label(kind));
  }
  for (int weekday = 0; weekday < 7; ++weekday) weekdays.push_back(weekdayEntry(weekday));
  for (int day = 1; day <= 31; ++day) days.push_back(dayEntry(day));
  for (int hour = 0; hour < 24; ++hour) hours.push_back(hourEntry(hour));
  for (int minute = 0; minute < 60; minute += minuteStep) minutes.push_back(minuteEntry(minute));
  place(kind_, widths.kind, entries(kinds));
  place(weekday_, widths.weekday, entries(weekdays));
  place(day_, widths.day, entries(days));
  place(hour_, widths.hour, entries(hours));
  place(minute_, widths.minute, entries(minutes));
  for (Gtk::DropDown* picker : {&kind_, &weekday_, &day_, &hour_, &minute_}) {
    append(*picker);
    // Connected only after place has set the models, so filling the lists does not reach
    // pickerChanged.
    picker->property_selected().signal_changed().connect([this] { pickerChanged(); });
  }
  showPreset();
}

void SchedulePresetEditor::setPreset(const SchedulePreset& preset) {
  preset_ = preset;
  showPreset();
}

void SchedulePresetEditor::showPreset() {
  // set_selected notifies at once. Without the flag, pickerChanged would run while later pickers
  // still show the former preset and would write their old values into preset_.
  showing_ = true;
  const auto& kinds = SchedulePreset::allKinds();
  std::int64_t kindIndex = 0;
  while (kinds[kindIndex] != preset_.kind) ++kindIndex;
  kind_.set_selected(static_cast<guint>(kindIndex));
  weekday_.set_selected(positionOf(preset_.weekday, 0, 7));
  day_.set_selected(positionOf(preset_.day, 1, 31));
  hour_.set_selected(positionOf(preset_.hour, 0, 24));
  minute_.set_selected(positionOf(preset_.minute, 0, 60 / minuteStep, minuteStep));
  weekday_.set_visible(preset_.kind == SchedulePreset::Kind::weekly);
  day_.set_visible(preset_.kind == SchedulePreset::Kind::monthly);
  showing_ = false;
}

void SchedulePresetEditor::pickerChanged() {
  if (showing_) return;
  // Only a picker with a chosen entry gives a value; one showing no entry keeps the loaded one.
  const auto chosen = [](Gtk::DropDown& picker, std::int64_t& value, std::int64_t first,
                         std::int64_t step) {
    const guint position = picker.get_selected();
    // The inverse of positionOf: minute position 7 gives 0 + 5 * 7 = 35, and day position 14 gives
    // 1 + 14 = 15.
    if (position != GTK_INVALID_LIST_POSITION) value = first + step * position;
  };
  if (const guint kind = kind_.get_selected(); kind != GTK_INVALID_LIST_POSITION) {
    preset_.kind = SchedulePreset::allKinds().at(kind);
  }
  // The hidden pickers are read as well; showPreset set them from preset_, so they give back the
  // value already held.
  chosen(weekday_, preset_.weekday, 0, 1);
  chosen(day_, preset_.day, 1, 1);
  chosen(hour_, preset_.hour, 0, 1);
  chosen(minute_, preset_.minute, 0, minuteStep);
  // A change of kind swaps the weekday and day pickers here, before listeners are told.
  showPreset();
  changed_.emit();
}

std::string SchedulePresetEditor::shownEntry(Gtk::DropDown& picker) {
  auto list = std::dynamic_pointer_cast<Gtk::StringList>(picker.get_model());
  const guint position = picker.get_selected();
  if (!list || position == GTK_INVALID_LIST_POSITION) return {};
  return list->get_string(position);
}

}  // namespace kvn
