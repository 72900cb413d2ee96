#pragma once

#include <functional>
#include <optional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include "KVNCore/Records/ItemMetadata.hpp"
#include "KavennaApp/Widgets/WideOrStackedLayout.hpp"
#include "KavennaApp/Schedules/SchedulePresetEditor.hpp"

namespace kvn {

class LibraryViewModel;

// The body of the item detail's reminder block: the item's stored reminder (its rule with the
// zone, the next reminder, a waiting capture, the last notice and the missed runs) with the
// button that removes it, or a line saying there is none; then the picker row with the button
// that registers or changes the reminder, and a line explaining that reminders never capture
// by themselves.
//
// A stored rule that the reminder runner cannot read never reminds: the section says so in place
// of the reminder label, and the pickers start from daily 09:00 so that the button replaces it.
//
// The pickers load from the shown item's stored rule when the section comes on screen, when it
// shows another item and when the stored rule changes. A registration sent but not yet stored
// (the view model saves on its edit worker, and a failed save stores nothing) keeps the pickers
// as the user set them. Main thread only.
class ScheduleSectionView : public Gtk::Box {
 public:
  // Makes one labelled row of the stored reminder, owned by the container it is put in: the
  // host's information row, so the rows line up with the rest of the host.
  using MakeRow = std::function<Gtk::Widget&(const std::string& caption, Gtk::Widget& content)>;

  explicit ScheduleSectionView(MakeRow makeRow);

  // Shows `item`, whose reminder is changed through `viewModel` (which must outlive the
  // section).
  void show(LibraryViewModel& viewModel, const ItemMetadata& item);

  // The register/change button and the remove button.
  void registerPreset();
  void removeSchedule();

  // For tests and the screenshot tour.
  SchedulePresetEditor& editor() { return editor_; }
  Gtk::Button& registerButton() { return register_; }
  // "ごろ" after the pickers.
  Gtk::Label& approximateTimeLabel() { return about_; }
  Gtk::Button& removeButton() { return remove_; }
  Gtk::Box& reminderLabel() { return reminderLabel_; }
  // The warning that the stored rule is not valid and never reminds.
  Gtk::Box& invalidRuleWarning() { return invalidRule_; }
  Gtk::Label& noReminderText() { return noReminder_; }
  // The rows of the stored reminder, top to bottom, as caption and value.
  struct ShownRow {
    std::string caption;
    std::string value;
    bool orange = false;
  };
  const std::vector<ShownRow>& shownRows() const { return shownRows_; }
  const std::optional<std::string>& pendingRegisteredRule() const {
    return pendingRegisteredRule_;
  }

 private:
  void syncPickersFromSchedule();
  void showSchedule();
  void addRow(const std::string& caption, const std::string& value, bool orange,
              const char* help = nullptr, bool selectable = false);

  MakeRow makeRow_;
  LibraryViewModel* viewModel_ = nullptr;
  std::optional<ItemMetadata> item_;
  // The rule last sent for registration, until the stored rule changes or another item shows.
  std::optional<std::string> pendingRegisteredRule_;
  Gtk::Box reminderLabel_;
  Gtk::Box invalidRule_;
  Gtk::Label noReminder_;
  Gtk::Box rows_;
  std::vector<ShownRow> shownRows_;
  Gtk::Button remove_;
  SchedulePresetEditor editor_;
  Gtk::Label about_;
  Gtk::Button register_;
  // The pickers and "ごろ".
  Gtk::Box timeGroup_;
  // The pickers with "ごろ", then the button: one row, or two where the pane is narrow. It goes
  // before the children it lays out.
  WideOrStackedLayout editorRow_;
  Gtk::Box infoLine_;
};

}  // namespace kvn
