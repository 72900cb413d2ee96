#pragma once

#include <functional>
#include <string>

#include <glibmm/refptr.h>
#include <gtkmm/box.h>
#include <sigc++/connection.h>

#include "KavennaApp/MainWindow/SidebarEntry.hpp"
#include "KavennaApp/MainWindow/SidebarRow.hpp"

namespace kvn {

// The child of one cell of the sidebar's list, bound to one entry at a time. A fixed entry's
// widget is moved into the cell while the cell shows it (out of the cell that showed it before,
// if any); a tag is shown on the cell's own tag row, made the first time the cell shows a tag
// and kept from tag to tag. The row follows its entry's changes while bound; its clicks name the
// tag it shows at that moment. Main thread only.
class SidebarCell : public Gtk::Box {
 public:
  struct Actions {
    // A primary click on the tag row.
    std::function<void(const std::string& name)> clickTag;
    // A secondary click on the tag row: the tag's context menu.
    std::function<void(const std::string& name)> openTagMenu;
  };

  explicit SidebarCell(Actions actions);
  ~SidebarCell() override;

  void bind(const Glib::RefPtr<SidebarEntry>& entry);
  void unbind();

  // The entry shown; null while unbound.
  const Glib::RefPtr<SidebarEntry>& entry() const { return entry_; }
  // The row showing a tag; null unless the cell is bound to a tag's entry.
  SidebarRow* tagRow();

 private:
  void showTag();
  void place(Gtk::Widget& widget);
  // Takes `widget` out of the cell if the cell holds it.
  void release(Gtk::Widget& widget);
  SidebarRow& madeTagRow();

  Actions actions_;
  Glib::RefPtr<SidebarEntry> entry_;
  SidebarRow* tagRow_ = nullptr;
  Gtk::Widget* placed_ = nullptr;
  sigc::connection changed_;
};

}  // namespace kvn
