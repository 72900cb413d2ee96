#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

namespace kvn {

// One clickable row of the sidebar: a symbol and a one-line title, then the count, shown also
// when 0 once it is known. The whole row is the click target; a selected row lies on the
// selection colour. A click does not move the keyboard focus, which stays with the library.
// Main thread only.
class SidebarRow : public Gtk::Button {
 public:
  SidebarRow(const std::string& title, const char* iconName);

  void setCount(std::int64_t count);
  // Shows no count: the count is not known yet.
  void clearCount();
  void setSelected(bool selected);
  void setIconName(const char* iconName);
  // Draws the symbol in the accent colour (a tag in the filter).
  void setSymbolAccented(bool accented);

  const std::string& title() const { return title_; }
  std::string countText() const { return count_.get_text(); }
  bool isSelected() const { return selected_; }
  std::string iconName() const { return symbol_.get_icon_name(); }

 private:
  std::string title_;
  bool selected_ = false;
  Gtk::Box content_;
  Gtk::Image symbol_;
  Gtk::Label label_;
  Gtk::Label count_;
};

}  // namespace kvn
