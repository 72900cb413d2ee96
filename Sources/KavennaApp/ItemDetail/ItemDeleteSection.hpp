#pragma once

#include <functional>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

namespace kvn {

// The last section of the item detail pane: a folded row "アイテム全体の操作" that unfolds a
// note and the button that asks to delete the whole item. It starts folded for every item.
// Main thread only.
class ItemDeleteSection : public Gtk::Box {
 public:
  // `requestDeletion` runs when the user asks to delete the item.
  explicit ItemDeleteSection(std::function<void()> requestDeletion);

  bool isUnfolded() const { return unfolded_; }
  Gtk::Button& disclosureButton() { return disclosure_; }
  Gtk::Button& deleteButton() { return delete_; }

 private:
  void setUnfolded(bool unfolded);

  std::function<void()> requestDeletion_;
  bool unfolded_ = false;
  Gtk::Button disclosure_;
  Gtk::Image chevron_;
  Gtk::Box options_;
  Gtk::Label note_;
  Gtk::Button delete_;
};

}  // namespace kvn
