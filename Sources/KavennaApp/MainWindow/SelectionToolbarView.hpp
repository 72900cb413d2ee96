#pragma once

#include <set>
#include <string>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/separator.h>
#include <sigc++/connection.h>

#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/MainWindow/CoalescedRefresh.hpp"
#include "KavennaApp/MainWindow/LibraryCommandSignals.hpp"
#include "KavennaApp/Widgets/WideOrStackedLayout.hpp"

namespace kvn {

// The thin row above the item grid. Outside selection mode it holds one button that turns
// multi-selection on. In selection mode it says how many items are selected and offers the bulk
// actions: select the shown items or clear the selection, set or remove capture reminders for
// the selection, and delete it (the main window asks first). It reads the view model and asks
// for the commands the view model carries out. Where the pane is too narrow for one row, the
// parts stack in rows (the mode and the count, the hint, the reminders, the deletion), so no button is
// cut. Main thread only.
class SelectionToolbarView : public Gtk::Box {
 public:
  // Both must outlive the toolbar.
  SelectionToolbarView(LibraryViewModel& viewModel, LibraryCommandSignals& commands);
  ~SelectionToolbarView() override;

  // Whether the items the grid shows (the first 300 displayed) are not none and all selected.
  static bool allDisplayedSelected(const std::vector<LibraryItem>& displayed,
                                   const std::set<std::string>& selected);

  // ---- Accessors for tests and the screenshot tour ----
  Gtk::Button& modeButton() { return modeButton_; }
  Gtk::Label& modeLabel() { return modeLabel_; }
  // Whether the selection part of the row is shown.
  bool showsSelectionControls() const { return count_.get_visible(); }
  Gtk::Label& countLabel() { return count_; }
  Gtk::Button& selectAllButton() { return selectAll_; }
  Gtk::Button& setReminderButton() { return setReminder_; }
  Gtk::Button& removeReminderButton() { return removeReminder_; }
  Gtk::Label& hintLabel() { return hint_; }
  // Whether the hint is seen; it keeps its place, unseen, while cards are selected.
  bool showsHint() const { return hint_.get_visible() && hint_.get_opacity() > 0.0; }
  Gtk::Button& deleteButton() { return delete_; }

 private:
  void refresh();
  void onSelectAll();

  LibraryViewModel& viewModel_;
  LibraryCommandSignals& commands_;
  Gtk::Button modeButton_;
  Gtk::Image modeSymbol_;
  Gtk::Label modeLabel_;
  Gtk::Separator countDivider_;
  Gtk::Label count_;
  Gtk::Button selectAll_;
  Gtk::Separator reminderDivider_;
  Gtk::Button setReminder_;
  Gtk::Button removeReminder_;
  Gtk::Label hint_;
  Gtk::Box deleteSpace_;
  Gtk::Separator deleteDivider_;
  Gtk::Label deleteCaption_;
  Gtk::Button delete_;
  Gtk::Box trailingSpace_;
  // Holds the parts above; goes before them.
  WideOrStackedLayout layout_;
  CoalescedRefresh refresh_;
  sigc::connection propertyChanged_;
};

}  // namespace kvn
