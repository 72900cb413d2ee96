#pragma once

#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/frame.h>
#include <gtkmm/label.h>

#include "KavennaApp/ItemDetail/ItemDetailSection.hpp"
#include "KavennaApp/ItemDetail/ItemDetailServices.hpp"

namespace kvn {

// The block "撮影リマインダー" of the detail pane: in a group box, the item's reminder as it is
// stored (its cron rule, its next run, whether it is due) and the button that opens the
// reminder editor, which is a window of its own: without it the button is shown off. Main
// thread only.
class ReminderSection : public ItemDetailSection {
 public:
  explicit ReminderSection(const ItemDetailServices& services);

  void update(const ItemDetailContext& context) override;

  // For tests.
  Gtk::Label& summary() { return summary_; }
  Gtk::Label& rule() { return rule_; }
  Gtk::Button& editButton() { return edit_; }

 private:
  ItemDetailServices services_;
  std::string itemID_;
  Gtk::Label heading_;
  Gtk::Frame group_;
  Gtk::Box content_;
  Gtk::Label summary_;
  Gtk::Label rule_;
  Gtk::Button edit_;
};

}  // namespace kvn
