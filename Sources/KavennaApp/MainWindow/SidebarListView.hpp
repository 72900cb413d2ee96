#pragma once

#include <gtkmm/listview.h>

namespace kvn {

// The sidebar's list: rows of any height, made only for the entries around the scroll position
// (this toolkit's list view makes rows for the 200 entries from there) and recycled as the list
// scrolls. (The toolkit's grid view makes fewer, but it fits 30 rows to its height, stretching
// one-line rows apart in a tall window.)
//
// Tab and Shift+Tab move the keyboard focus from row to row through the whole list, as through
// a column of buttons; the list scrolls to the row that takes it. Main thread only.
class SidebarListView : public Gtk::ListView {
 public:
  SidebarListView();

 private:
  // Moves the keyboard focus as Tab (or Shift+Tab, `forward` false) does; whether it moved.
  bool moveFocus(bool forward);
};

}  // namespace kvn
