#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/spinner.h>

namespace kvn {

class BrowseModel;

// The top row of the browse-and-capture window: back, forward and reload for every shown pane,
// the address field bound to the model's URL text, a spinner while the panes load, settle or
// scroll to the bottom, "移動", and "元のURLに戻る" while the shown page is not the one the
// window was opened for. While a capture runs, nothing here starts a navigation. Main thread
// only; the model must outlive the row.
class BrowseNavigationRow : public Gtk::Box {
 public:
  explicit BrowseNavigationRow(BrowseModel& model);

  Gtk::Button& backButton() { return back_; }
  Gtk::Button& forwardButton() { return forward_; }
  Gtk::Button& reloadButton() { return reload_; }
  Gtk::Entry& addressField() { return address_; }
  Gtk::Spinner& spinner() { return spinner_; }
  Gtk::Button& goButton() { return go_; }
  Gtk::Button& returnToStartButton() { return returnToStart_; }

 private:
  void refresh();
  // Loads the address field's text; a password typed into it leaves the field.
  void loadTypedText();

  BrowseModel& model_;
  Gtk::Button back_;
  Gtk::Button forward_;
  Gtk::Button reload_;
  Gtk::Entry address_;
  Gtk::Spinner spinner_;
  Gtk::Button go_;
  Gtk::Button returnToStart_;
  bool updatingAddress_ = false;
};

}  // namespace kvn
