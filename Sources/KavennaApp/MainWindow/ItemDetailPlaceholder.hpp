#pragma once

#include <string>

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include "KavennaApp/Library/LibraryItemList.hpp"

namespace kvn {

// The detail of one item until the item detail pane exists: its title and its URL. One is made
// per item: the detail pane makes a new one when another item is chosen and updates this one
// when the same item changes. Main thread only.
class ItemDetailPlaceholder : public Gtk::Box {
 public:
  explicit ItemDetailPlaceholder(LibraryItem item);

  // The id of the item shown; fixed for the life of the view.
  const std::string& itemID() const { return itemID_; }
  // Shows a newer record of the same item.
  void update(const LibraryItem& item);

  Gtk::Label& titleLabel() { return title_; }
  Gtk::Label& urlLabel() { return url_; }

 private:
  std::string itemID_;
  Gtk::Label title_;
  Gtk::Label url_;
};

}  // namespace kvn
